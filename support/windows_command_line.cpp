// The arguments of a Windows command line, as a program of the Microsoft C
// runtime gets them.

#include "support/windows_command_line.hpp"

namespace {

// Skips the program's name, then walks the line once, copying each argument without its grouping
// quotes into one shared buffer, end to end. Storing and counting are separate, so arguments
// beyond word_capacity are still counted.
bool blank(char c) { return c == ' ' || c == '\t'; }

std::size_t after_program_name(std::string_view line)
{
    std::size_t i = 0;
    if (!line.empty() && line[0] == '"') {
        i = line.find('"', 1);
        // Without a closing quote the whole line is the program's name, and no arguments remain.
        return i == std::string_view::npos ? line.size() : i + 1;
    }
    while (i < line.size() && !blank(line[i])) ++i;
    return i;
}

}  // namespace

int split_windows_command_line(std::string_view line, char* text, std::size_t text_capacity, const char** words,
                               int word_capacity)
{
    int count = 0;
    std::size_t used = 0;
    bool fits = true;
    std::size_t i = after_program_name(line);
    for (;;) {
        while (i < line.size() && blank(line[i])) ++i;
        if (i == line.size()) break;
        // Once one word has not fitted, no later word is stored, but the scan still runs to the
        // end and the result is -1.
        bool stored = count < word_capacity && fits;
        if (stored && used == text_capacity) fits = stored = false;  // no room even for its NUL
        if (stored) words[count] = text + used;
        auto emit = [&](char c, std::size_t times) {
            if (!stored) return;
            if (text_capacity - used < times + 1) {  // room for the word's NUL stays
                fits = false;
                stored = false;
                return;
            }
            for (std::size_t k = 0; k < times; ++k) text[used++] = c;
        };
        bool quoted = false;
        while (i < line.size() && (quoted || !blank(line[i]))) {
            char c = line[i];
            if (c == '\\') {
                std::size_t run = 0;
                while (i + run < line.size() && line[i + run] == '\\') ++run;
                i += run;
                // Three backslashes and a quote give one backslash and a literal quote; two give
                // one backslash and leave the quote for the next pass, where it opens or closes
                // quoting.
                if (i < line.size() && line[i] == '"') {
                    emit('\\', run / 2);
                    if (run % 2 == 1) {
                        emit('"', 1);
                        ++i;
                    }
                } else {
                    emit('\\', run);
                }
            } else if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"') {
                emit('"', 1);  // "" within quotes: one quote, and the quotes go on
                i += 2;
            } else if (c == '"') {
                quoted = !quoted;
                ++i;
            } else {
                emit(c, 1);
                ++i;
            }
        }
        // The byte is there: a word starts only with one free, and emit never takes the last. A
        // bare "" thus becomes an empty argument.
        if (stored) text[used++] = '\0';
        ++count;
    }
    return fits ? count : -1;
}
