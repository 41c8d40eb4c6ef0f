// The command line: the command tail that the host hands over, split into
// words at every character of code 32 or below.

#include <algorithm>

#include "support/layer_internals.hpp"
#include "support/tool_support.hpp"

namespace {

char command_tail[command_tail_capacity];
std::string_view kept_arguments[kept_argument_limit];
int arguments_found = 0;

}  // namespace

void take_arguments(int argc, char** argv)
{
    std::size_t tail_length = platform.command_tail(argc, argv, command_tail, command_tail_capacity);
    arguments_found = split_command_tail({command_tail, tail_length}, kept_arguments, kept_argument_limit);
    // Each kept word ends where a separator stood (or at the tail's end): a
    // NUL there makes it a name to open.
    for (int i = 0; i < std::min(arguments_found, kept_argument_limit); ++i) {
        std::string_view word = kept_arguments[i];
        command_tail[static_cast<std::size_t>(word.data() - command_tail) + word.size()] = '\0';
    }
}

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
