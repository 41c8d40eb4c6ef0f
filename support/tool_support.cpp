#include "support/tool_support.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int failure_code = 0;

void record_failure(int code)
{
    if (code != 0) failure_code = code;
}

// ---- Standard output ------------------------------------------------------

constexpr std::size_t stdout_capacity = 128;
unsigned char stdout_buffer[stdout_capacity];
std::size_t stdout_used = 0;
bool stdout_is_device = false;
// A result line sits in the buffer and has not reached the platform yet.
bool result_line_waiting = false;

// Returns the code of this hand-over's failure (0 if none), and records it.
int hand_over_stdout()
{
    if (stdout_used == 0) return 0;
    std::size_t put = 0;
    int code = platform.write(standard_output_handle, stdout_buffer, stdout_used, &put);
    if (code == 0 && put < stdout_used && !stdout_is_device) code = error_code::short_write;
    stdout_used = 0;
    if (code == 0) result_line_waiting = false;
    record_failure(code);
    return code;
}

void put_stdout(std::string_view text)
{
    for (char c : text) {
        if (failure_code != 0) return;
        stdout_buffer[stdout_used++] = static_cast<unsigned char>(c);
        if (stdout_used == stdout_capacity) hand_over_stdout();
    }
}

// ---- Command line ---------------------------------------------------------

std::vector<std::string> arguments;

// ---- Byte files and the process end ---------------------------------------

AccessMode open_mode = AccessMode::read_write;

void on_keyboard_break()
{
    // Runs in the signal handler: only the platform's write and end are used.
    std::size_t put = 0;
    if (stdout_used != 0) platform.write(standard_output_handle, stdout_buffer, stdout_used, &put);
    platform.terminate(255);
}

[[noreturn]] void end_process(int status)
{
    platform.terminate(status);
    std::abort();  // a platform's terminate never comes back
}

bool not_open(const ByteFile& file)
{
    if (file.is_open) return false;
    record_failure(error_code::file_not_open);
    return true;
}

}  // namespace

// ---- Start and end --------------------------------------------------------

void start_tool(int argc, char** argv)
{
    // The host hands over separate arguments; a DOS program sees one command
    // tail, so they are joined with blanks and split again by its rule.
    std::string command_tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) command_tail += ' ';
        command_tail += argv[i];
    }
    for (std::string_view word : split_command_tail(command_tail)) arguments.emplace_back(word);
    stdout_is_device = platform.is_device(standard_output_handle);
    platform.install_handlers(on_keyboard_break);
}

int run_tool(int argc, char** argv, void (*main_routine)())
{
    start_tool(argc, argv);
    main_routine();
    end_process(0);  // main routines end through exit_tool(); this is never reached
}

void exit_tool(int status)
{
    bool result_line_at_risk = result_line_waiting;
    int code = hand_over_stdout();
    if (code != 0 && result_line_at_risk && status == 0) status = code;
    end_process(status);
}

void runtime_error_stop(int code, ErrorPlace place)
{
    hand_over_stdout();
    char report[40];
    int length = std::snprintf(report, sizeof report, "Runtime error %03d at %04X:%04X.\r\n", code,
                               static_cast<unsigned>(place.segment), static_cast<unsigned>(place.offset));
    // Character by character, as the console output of the platform takes it.
    for (int i = 0; i < length; ++i) {
        std::size_t put = 0;
        platform.write(standard_output_handle, &report[i], 1, &put);
    }
    end_process(code);
}

void check(ErrorPlace place)
{
    if (failure_code != 0) runtime_error_stop(failure_code, place);
}

int recorded_failure() { return failure_code; }

// ---- Command line ---------------------------------------------------------

std::vector<std::string_view> split_command_tail(std::string_view tail)
{
    std::vector<std::string_view> words;
    auto is_separator = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    std::size_t i = 0;
    while (i < tail.size()) {
        while (i < tail.size() && is_separator(tail[i])) ++i;
        std::size_t start = i;
        while (i < tail.size() && !is_separator(tail[i])) ++i;
        if (i > start) words.push_back(tail.substr(start, i - start));
    }
    return words;
}

int argument_count() { return static_cast<int>(arguments.size()); }

const char* argument(int n)
{
    if (n < 1 || n > argument_count()) return "";
    return arguments[static_cast<std::size_t>(n - 1)].c_str();
}

std::int32_t parse_number(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hexadecimal = i < text.size() && text[i] == '$';
    if (hexadecimal) ++i;
    if (i == text.size()) return 0;  // no digit at all

    std::uint32_t value = 0;  // the arithmetic is 32-bit, wrapping
    for (; i < text.size(); ++i) {
        char c = text[i];
        std::uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (hexadecimal && c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else if (hexadecimal && c >= 'a' && c <= 'f')
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else
            return 0;
        if (hexadecimal) {
            if ((value & 0xF0000000u) != 0) return 0;  // a set bit would be shifted out
            value = (value << 4) | digit;
        } else {
            if (value >= 268435456u) return 0;
            value = value * 10 + digit;
        }
    }
    if (hexadecimal) return static_cast<std::int32_t>(negative ? 0u - value : value);
    if (value == 0) return 0;
    auto result = static_cast<std::int32_t>(negative ? 0u - value : value);
    if ((result < 0) != negative) return 0;  // out of the signed 32-bit range
    return result;
}

// ---- Message line ---------------------------------------------------------

MessageLine make_message_line(std::size_t capacity, bool appends_line_end, std::string_view banner)
{
    MessageLine line{std::min(capacity, message_line_limit), appends_line_end, 0, {}};
    line.length = std::min(banner.size(), line.capacity);
    std::memcpy(line.text, banner.data(), line.length);
    return line;
}

std::string_view message_text(const MessageLine& line) { return {line.text, line.length}; }

void write_message(MessageLine& line, std::initializer_list<std::string_view> parts)
{
    // Built aside first, since a part may be the line's own text.
    char stored[message_line_limit];
    std::size_t length = 0;
    auto store = [&](std::string_view part) {
        std::size_t taken = std::min(part.size(), line.capacity - length);
        std::memcpy(stored + length, part.data(), taken);
        length += taken;
    };
    for (std::string_view part : parts) store(part);
    if (line.appends_line_end) store("\r\n");
    std::memcpy(line.text, stored, length);
    line.length = length;
    std::size_t put = 0;
    platform.write(standard_error_handle, line.text, line.length, &put);
}

// ---- Standard output ------------------------------------------------------

void write_line(std::initializer_list<std::string_view> parts)
{
    for (std::string_view part : parts) put_stdout(part);
    put_stdout("\r\n");
    if (stdout_is_device) hand_over_stdout();
}

void write_result_line(std::string_view name, std::int64_t value, ErrorPlace place)
{
    std::string number = std::to_string(value);
    write_line({"SET ", name, "=", number});
    if (failure_code == 0 && stdout_used != 0) result_line_waiting = true;
    check(place);
}

// ---- Byte files -----------------------------------------------------------

void set_open_mode(AccessMode mode) { open_mode = mode; }

int open_file(ByteFile& file, const char* name)
{
    file.is_open = false;
    int code = platform.open_existing(name, open_mode, &file.handle);
    file.is_open = code == 0;
    failure_code = 0;  // testing the outcome of an open clears the record
    return code;
}

std::int64_t file_size(ByteFile& file)
{
    if (not_open(file)) return 0;
    return platform.size(file.handle);
}

void seek_file(ByteFile& file, std::int64_t position)
{
    if (not_open(file)) return;
    record_failure(platform.seek(file.handle, position));
}

void read_exact(ByteFile& file, void* buffer, std::size_t count)
{
    if (not_open(file) || count == 0) return;
    std::size_t got = 0;
    int code = platform.read(file.handle, buffer, count, &got);
    record_failure(code != 0 ? code : got < count ? error_code::read_past_end : 0);
}

void write_exact(ByteFile& file, const void* buffer, std::size_t count)
{
    if (not_open(file) || count == 0) return;
    std::size_t put = 0;
    int code = platform.write(file.handle, buffer, count, &put);
    record_failure(code != 0 ? code : put < count ? error_code::short_write : 0);
}

void close_file(ByteFile& file)
{
    if (not_open(file)) return;
    file.is_open = false;
    if (file.handle > last_standard_handle) record_failure(platform.close(file.handle));
}

bool same_file(const ByteFile& first, const ByteFile& second)
{
    return first.is_open && second.is_open && platform.same_file(first.handle, second.handle);
}

// ---- Memory ---------------------------------------------------------------

unsigned char* obtain_buffer(std::size_t size, ErrorPlace place)
{
    void* block = platform.allocate(size);
    if (block == nullptr) runtime_error_stop(error_code::out_of_memory, place);
    return static_cast<unsigned char*>(block);
}
