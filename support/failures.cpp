// The failure record that standard output and every byte file share, the
// check that turns a recorded failure into the run-time error stop, and the
// stop's report.

#include "support/layer_internals.hpp"
#include "support/tool_support.hpp"

namespace {

int failure_code = 0;

}  // namespace

void record_failure(int code)
{
    if (code != 0) failure_code = code;
}

void clear_failure() { failure_code = 0; }

int recorded_failure() { return failure_code; }

int take_recorded_failure()
{
    int code = failure_code;
    failure_code = 0;
    return code;
}

void check(ErrorPlace place)
{
    if (failure_code != 0) runtime_error_stop(failure_code, place);
}

void runtime_error_stop(int code, ErrorPlace place)
{
    hold_break();  // the report is written whole
    hand_over_standard_output();
    char report[] = "Runtime error NNN at SSSS:OOOO.\r\n";
    constexpr char hex_digits[] = "0123456789ABCDEF";
    auto code_digits = static_cast<unsigned>(code) % 1000;
    for (int i = 0; i < 3; ++i, code_digits /= 10) report[16 - i] = static_cast<char>('0' + code_digits % 10);
    for (int i = 0; i < 4; ++i) {
        report[24 - i] = hex_digits[(place.segment >> (4 * i)) & 0xF];
        report[29 - i] = hex_digits[(place.offset >> (4 * i)) & 0xF];
    }
    // Character by character, as the console output of the platform takes it.
    for (std::size_t i = 0; i + 1 < sizeof report; ++i) {
        std::size_t put = 0;
        platform.write(standard_output_handle, &report[i], 1, &put);
    }
    end_process(code);
}
