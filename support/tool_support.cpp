#include "support/tool_support.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

int failure_code = 0;

void record_failure(int code)
{
    if (code != 0) failure_code = code;
}

// ---- Keyboard break -------------------------------------------------------

// The platform reports a break from a signal handler or from a thread of its
// own. While standard output's buffer is being changed the break is held, so
// that it hands over only whole lines and never a line twice; a held break
// ends the run as soon as the change is done.
enum BreakState : int { break_free, break_held, break_held_pending, breaking };
std::atomic<int> break_state{break_free};
static_assert(std::atomic<int>::is_always_lock_free, "the break handler may only use lock-free state");

void hold_break()
{
    int state = break_free;
    while (!break_state.compare_exchange_weak(state, break_held)) {
        // A break being carried out on another thread ends the process soon.
        if (state == breaking) std::this_thread::yield();
        state = break_free;
    }
}

void end_by_break();

void release_break()
{
    int state = break_held;
    if (break_state.compare_exchange_strong(state, break_free)) return;
    break_state.store(breaking);  // a break came while the buffer was changed
    end_by_break();
}

void on_keyboard_break()
{
    int state = break_state.load();
    for (;;) {
        if (state == break_free) {
            if (break_state.compare_exchange_weak(state, breaking)) end_by_break();
        } else if (state == break_held) {
            if (break_state.compare_exchange_weak(state, break_held_pending)) return;
        } else {
            return;  // already on its way, or the tool is ending anyway
        }
    }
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

char command_tail[command_tail_capacity];
std::string_view kept_arguments[kept_argument_limit];
int arguments_found = 0;

// ---- Byte files and the process end ---------------------------------------

AccessMode open_mode = AccessMode::read_write;

[[noreturn]] void end_process(int status)
{
    platform.terminate(status);
    std::abort();  // a platform's terminate never comes back
}

void end_by_break()
{
    // May run in a signal handler: only the platform's write and end are used.
    std::size_t put = 0;
    if (stdout_used != 0) platform.write(standard_output_handle, stdout_buffer, stdout_used, &put);
    end_process(255);
}

bool not_open(const ByteFile& file)
{
    if (file.is_open) return false;
    record_failure(error_code::file_not_open);
    return true;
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

// ---- Start and end --------------------------------------------------------

void start_tool(int argc, char** argv)
{
    // Everything as a new process has it, also for a tool run again in one
    // process (the fuzz targets do).
    failure_code = 0;
    break_state.store(break_free);
    stdout_used = 0;
    result_line_waiting = false;
    open_mode = AccessMode::read_write;
    std::size_t tail_length = platform.command_tail(argc, argv, command_tail, command_tail_capacity);
    arguments_found = split_command_tail({command_tail, tail_length}, kept_arguments, kept_argument_limit);
    // Each kept word ends where a separator stood (or at the tail's end): a
    // NUL there makes it a name to open.
    for (int i = 0; i < std::min(arguments_found, kept_argument_limit); ++i) {
        std::string_view word = kept_arguments[i];
        command_tail[static_cast<std::size_t>(word.data() - command_tail) + word.size()] = '\0';
    }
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
    hold_break();  // the tool is ending anyway; a break now changes nothing
    bool result_line_at_risk = result_line_waiting;
    int code = hand_over_stdout();
    if (code != 0 && result_line_at_risk && status == 0) status = code;
    end_process(status);
}

void runtime_error_stop(int code, ErrorPlace place)
{
    hold_break();  // the report is written whole
    hand_over_stdout();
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

void check(ErrorPlace place)
{
    if (failure_code != 0) runtime_error_stop(failure_code, place);
}

int recorded_failure() { return failure_code; }

// ---- Command line ---------------------------------------------------------

int split_command_tail(std::string_view tail, std::string_view* words, int capacity)
{
    int count = 0;
    auto is_separator = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    std::size_t i = 0;
    while (i < tail.size()) {
        while (i < tail.size() && is_separator(tail[i])) ++i;
        std::size_t start = i;
        while (i < tail.size() && !is_separator(tail[i])) ++i;
        if (i == start) break;
        if (count < capacity) words[count] = tail.substr(start, i - start);
        ++count;
    }
    return count;
}

int argument_count() { return arguments_found; }

const char* argument(int n)
{
    if (n < 1 || n > std::min(arguments_found, kept_argument_limit)) return "";
    return kept_arguments[n - 1].data();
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
    hold_break();
    for (std::string_view part : parts) put_stdout(part);
    put_stdout("\r\n");
    if (stdout_is_device) hand_over_stdout();
    release_break();
}

void write_result_line(std::string_view name, std::int64_t value, ErrorPlace place)
{
    write_line({"SET ", name, "=", decimal(value).text()});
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
    std::int64_t size = platform.size(file.handle);
    if (size >= 0) return size;
    // A size the host cannot tell must not reach a count of bytes to copy.
    record_failure(error_code::general_failure);
    return 0;
}

void seek_file(ByteFile& file, std::int64_t position)
{
    if (not_open(file)) return;
    record_failure(platform.seek(file.handle, position));
}

void reserve_room(ByteFile& file, std::int64_t offset, std::int64_t length)
{
    if (not_open(file) || length <= 0) return;
    record_failure(platform.reserve(file.handle, offset, length));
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

void flush_file(ByteFile& file)
{
    if (not_open(file)) return;
    record_failure(platform.flush(file.handle));
}

void close_file(ByteFile& file)
{
    if (not_open(file)) return;
    file.is_open = false;
    record_failure(platform.close(file.handle));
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
