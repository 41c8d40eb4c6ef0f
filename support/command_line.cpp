// The command line: the arguments as the host split them.

#include "support/layer_internals.hpp"
#include "support/tool_support.hpp"

namespace {

ArgumentWords arguments_taken{0, nullptr};

}  // namespace

void take_arguments(int argc, char** argv) { arguments_taken = platform.arguments(argc, argv); }

int argument_count() { return arguments_taken.count; }

const char* argument(int n)
{
    if (n < 1 || n > arguments_taken.count || n > kept_argument_limit) return "";
    return arguments_taken.words[n - 1];
}
