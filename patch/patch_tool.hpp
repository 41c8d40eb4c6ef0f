#pragma once
// pach <inserted file> <modified file> <position>
// Writes the whole inserted file over the modified file from the 1-based
// position on, in place; the modified file may grow but never shrinks. All
// texts go to standard output.

// The main routine of pach; start_tool() comes first.
[[noreturn]] void run_pach();
