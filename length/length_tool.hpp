#pragma once
// sizr <filename>
// Writes "SET SIZR=<size>" for the first ordinary file that matches the name,
// which may hold the wildcards * and ? in its last component. The file itself
// is never opened.

// The main routine of sizr; start_tool() comes first.
[[noreturn]] void run_sizr();
