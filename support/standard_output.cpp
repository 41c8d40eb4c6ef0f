// Standard output: a buffer of 128 bytes handed to the platform when full,
// and after every line when it leads to a device; lines and the result line.

#include "support/layer_internals.hpp"
#include "support/tool_support.hpp"

namespace {

constexpr std::size_t stdout_capacity = 128;
unsigned char stdout_buffer[stdout_capacity];
std::size_t stdout_used = 0;
bool stdout_is_device = false;
// A result line sits in the buffer and has not reached the platform yet.
bool result_line_held = false;

void put_stdout_bytes(std::string_view bytes)
{
    for (char c : bytes) {
        if (recorded_failure() != 0) return;
        stdout_buffer[stdout_used++] = static_cast<unsigned char>(c);
        if (stdout_used == stdout_capacity) hand_over_standard_output();
    }
}

// The text as the console shows it, a piece at a time.
void put_stdout(std::string_view text)
{
    while (!text.empty()) {
        char shown[64];
        std::size_t taken = 0;
        std::size_t made = platform.shown_form(text, shown, sizeof shown, &taken);
        put_stdout_bytes({shown, made});
        if (taken == 0) return;  // no host makes one character this long
        text.remove_prefix(taken);
    }
}

// Digits of a number in decimal, with "-" before a negative one.
struct DecimalText {
    char digits[24];
    std::size_t length;
    std::string_view text() const { return {digits, length}; }
};

DecimalText decimal(std::int64_t value)
{
    char reversed[24];
    std::size_t count = 0;
    // Negative values are taken apart as negative, so that the smallest fits.
    std::int64_t rest = value;
    do {
        std::int64_t digit = rest % 10;
        reversed[count++] = static_cast<char>('0' + (digit < 0 ? -digit : digit));
        rest /= 10;
    } while (rest != 0);
    DecimalText result{{}, 0};
    if (value < 0) result.digits[result.length++] = '-';
    while (count > 0) result.digits[result.length++] = reversed[--count];
    return result;
}

}  // namespace

void start_standard_output()
{
    stdout_used = 0;
    result_line_held = false;
    stdout_is_device = platform.is_device(standard_output_handle);
}

int hand_over_standard_output()
{
    if (stdout_used == 0) return 0;
    std::size_t put = 0;
    int code = platform.write(standard_output_handle, stdout_buffer, stdout_used, &put);
    if (code == 0 && put < stdout_used && !stdout_is_device) code = error_code::short_write;
    stdout_used = 0;
    if (code == 0) result_line_held = false;
    record_failure(code);
    return code;
}

bool result_line_waiting() { return result_line_held; }

void hand_over_standard_output_at_break()
{
    std::size_t put = 0;
    if (stdout_used != 0) platform.write(standard_output_handle, stdout_buffer, stdout_used, &put);
}

void write_line(std::initializer_list<std::string_view> parts)
{
    hold_break();
    for (std::string_view part : parts) put_stdout(part);
    put_stdout("\r\n");
    if (stdout_is_device) hand_over_standard_output();
    release_break();
}

void write_result_line(std::string_view name, std::int64_t value, ErrorPlace place)
{
    write_line({"SET ", name, "=", decimal(value).text()});
    if (recorded_failure() == 0 && stdout_used != 0) result_line_held = true;
    check(place);
}
