#pragma once
// ploc <file with searched data> <looked file> [<start position>]
// Writes "SET PLOC=<position>" (1-based, 0 for no match) on standard output;
// banner and messages go to the error handle.

// The main routine of ploc; start_tool() comes first.
[[noreturn]] void run_ploc();
