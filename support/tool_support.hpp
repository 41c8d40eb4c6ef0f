#pragma once
// What the three tools share: the message line on the error handle, the
// buffered standard output with its result line, the command line and its
// number syntax, byte files, and the two ways a tool ends.
//
// Failures of byte files and standard output are not returned: they go into
// one process-wide failure record, and the tool calls check() where it wants a
// recorded failure to end the run through the run-time error stop.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "support/platform.hpp"

// The block in which the tools read and write files, and the size of every
// buffer they obtain for one: 64512 bytes.
constexpr std::size_t file_block_size = 64512;

// ---- Start and end --------------------------------------------------------

// Takes the command tail, learns whether standard output is a device and
// installs the break handler. Call once, first. Nothing here or later asks
// the heap for memory but obtain_buffer().
void start_tool(int argc, char** argv);

// A program's whole main(): start_tool(), then the tool's main routine,
// which ends the process.
int run_tool(int argc, char** argv, void (*main_routine)());

// Hands standard output over and ends with the status. When a result line is
// still waiting in the buffer and cannot be delivered, the status becomes the
// failure's code, so that a script never takes a lost answer for success.
[[noreturn]] void exit_tool(int status);

// Where a failure was detected: printed in the run-time error report as
// SSSS:OOOO (segment: the program unit, offset: the place within it).
struct ErrorPlace {
    std::uint16_t segment;
    std::uint16_t offset;
};

// Hands standard output over, writes "Runtime error NNN at SSSS:OOOO." on
// standard output and ends with the code as exit status.
[[noreturn]] void runtime_error_stop(int code, ErrorPlace place);

// Ends the run through the run-time error stop when a failure is recorded.
void check(ErrorPlace place);

// The failure record: 0, or the code of the latest failure.
int recorded_failure();
// The same, and the record cleared: for work that must still be done after
// a failure (pach putting a file back) before the failure ends the run.
int take_recorded_failure();

// ---- Command line ---------------------------------------------------------

// The arguments as the host split them (platform.hpp tells their form);
// argument_count() is -1 for a command line longer than the host layer holds,
// which no tool takes.
int argument_count();
// Argument n, counted from 1; "" for one that is not there.
const char* argument(int n);

// Decimal within the signed 64-bit range, or hexadecimal after "$" of at
// most eight significant digits read as a signed 32-bit pattern, with an
// optional sign; 0 for any other text.
std::int64_t parse_number(std::string_view text);

// ---- Message line ---------------------------------------------------------

constexpr std::size_t message_line_limit = 127;

struct MessageLine {
    std::size_t capacity;
    bool appends_line_end;
    std::size_t length;
    char text[message_line_limit];
};

MessageLine make_message_line(std::size_t capacity, bool appends_line_end, std::string_view banner);
std::string_view message_text(const MessageLine& line);

// Stores the parts into the line in the console's form (names shown as the
// console shows them), cut to its capacity in whole characters (CR LF
// appended and cut again where the line appends it), and writes it to the
// error handle in one write whose outcome is ignored. A part may be the
// line's own text.
void write_message(MessageLine& line, std::initializer_list<std::string_view> parts);

// Writes the parts, in the console's form, and CR LF to the error handle,
// whole, whatever their length; the outcome is ignored.
void write_error_line(std::initializer_list<std::string_view> parts);

// ---- Standard output ------------------------------------------------------

// Writes the parts, in the console's form, and CR LF as one line; dropped
// while a failure is recorded.
void write_line(std::initializer_list<std::string_view> parts);

// Writes "SET <name>=<value>" as a line and checks.
void write_result_line(std::string_view name, std::int64_t value, ErrorPlace place);

// ---- Byte files -----------------------------------------------------------

struct ByteFile {
    PlatformHandle handle = -1;
    bool is_open = false;
    const char* name = nullptr;  // as opened
};

// Every later open uses this mode; read-and-write until set.
void set_open_mode(AccessMode mode);

// Opens an existing file by its whole name. Returns 0 or the error code, and
// leaves the failure record clear either way.
int open_file(ByteFile& file, const char* name);
// A size the host cannot tell records code 162 and gives 0.
std::int64_t file_size(ByteFile& file);
void seek_file(ByteFile& file, std::int64_t position);
// Refuses, before the first of them is written, length bytes from offset on
// (and a new file of extra bytes beside the file) that plainly have no room:
// code 101, and the file stays as it was. Where no way of the host can tell,
// the room is taken to be there.
void reserve_room(ByteFile& file, std::int64_t offset, std::int64_t length, std::int64_t extra);
// Fewer bytes than asked (the end of the file included) record code 100.
void read_exact(ByteFile& file, void* buffer, std::size_t count);
// Fewer bytes stored than asked record code 101. A count of 0 touches nothing.
void write_exact(ByteFile& file, const void* buffer, std::size_t count);
// Puts what was written to the file on the medium (bytes and size), so that a
// crash of the machine after it loses none of it.
void flush_file(ByteFile& file);
// Starts putting the stretch's bytes on the medium without waiting (a hint,
// which never fails), so that the flush that must follow waits less.
void begin_flushing(ByteFile& file, std::int64_t offset, std::int64_t length);
void close_file(ByteFile& file);

// What pach's journal needs; each records its failure as the calls above.
// A new file of the name, read and written as any other; never an old one.
void create_file(ByteFile& file, const char* name, const ByteFile& like);
void remove_file(const char* name);
// The entries of the folder that holds the named file, on the medium.
void flush_folder_of(const char* name);
// True where a journal of that name outlives a power cut as the file does.
bool lasts_as_long(const char* name, const ByteFile& file);
// Waits for the lock of that kind (an exclusive one: pach's, held alone;
// shared ones: the readers'); shared_if_free records 33 where it would wait.
void lock_file(ByteFile& file, LockKind kind);
// True where both lead to one file, as far as the host tells.
bool same_file(const ByteFile& one, const ByteFile& other);
FileTime file_time(ByteFile& file);
void set_file_time(ByteFile& file, FileTime time);
// Sets the file's size, shorter or longer, and lets go of the blocks set
// aside past it.
void set_file_size(ByteFile& file, std::int64_t size);

// ---- Keyboard break ---------------------------------------------------------

// From hold_break() to release_break() a keyboard break waits, so that work
// that it must not cut in two gets done; a break that came meanwhile then
// ends the run as a break does (status 255, no report). Holds nest; ending
// the run within one (exit_tool, the run-time error stop) ends it so.
void hold_break();
void release_break();
// True while a break waits for the hold's end.
bool break_waiting();

// ---- Memory ---------------------------------------------------------------

// A block of the size, or the run-time error stop with code 203.
unsigned char* obtain_buffer(std::size_t size, ErrorPlace place);
