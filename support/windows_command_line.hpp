#pragma once
// A Windows command line split into arguments by the rules of the Microsoft
// C runtime since 2008 (msvcr90 on, and the Universal C runtime), as the
// programs beside the tools split it: the program's name ends at its closing
// quote when it starts with one, else at the first blank or tab. After it,
// blanks and tabs separate words outside double quotes; quotes group and are
// removed, but "" within quotes is one literal quote and the quotes go on;
// 2n backslashes before a quote give n backslashes and the quote counts as
// above, 2n+1 give n and a literal quote; other backslashes are literal.
// Plain code, so that every host can test it.

#include <cstddef>
#include <string_view>

// Stores the first word_capacity arguments into text, each ended by a NUL,
// with words[i] pointing at each; returns how many arguments the line holds,
// or -1 when the stored ones do not fit into text_capacity bytes.
int split_windows_command_line(std::string_view line, char* text, std::size_t text_capacity, const char** words,
                               int word_capacity);
