#pragma once
// What the files of the support layer ask of one another, and nothing the
// tools call: each subject keeps its own state and offers these few doors.

#include <cstddef>

// The failure record (failures.cpp).
void record_failure(int code);
void clear_failure();

// The keyboard break (keyboard_break.cpp). Standard output holds it while it
// changes its buffer, so that it hands over only whole lines and never a
// line twice.
void reset_keyboard_break();
void on_keyboard_break();

// Standard output (standard_output.cpp).
void start_standard_output();
// Hands the buffer over; returns this hand-over's failure code (0 if none),
// which is also recorded.
int hand_over_standard_output();
// True while a result line sits in the buffer, not yet with the platform.
bool result_line_waiting();
// What the buffer holds, handed over with the platform's write alone, as a
// signal handler may.
void hand_over_standard_output_at_break();

// Byte files (byte_files.cpp).
void reset_open_mode();

// The command line (command_line.cpp): takes the arguments from the host.
void take_arguments(int argc, char** argv);

// The end of the process (tool_run.cpp): the platform's, which never returns.
[[noreturn]] void end_process(int status);
