#include "length/length_tool.hpp"

#include "support/journal.hpp"
#include "support/tool_support.hpp"

namespace {

constexpr ErrorPlace at_result{5, 1};

MessageLine message = make_message_line(60, false, "SIZR file size finder v1.01 IX-1996\r\n");
std::int64_t found_size = 0;
int search_status = 0;
char found_path[longest_path_bytes];

}  // namespace

void run_sizr()
{
    write_message(message, {message_text(message)});
    if (argument_count() != 1 || platform.asks_for_usage(argument(1))) {
        write_message(message, {"USAGE: sizr <filename>\r\n"});
        exit_tool(3);
    }
    search_status = platform.find_first(argument(1), &found_size, found_path, sizeof found_path);
    if (search_status != 0) {
        write_message(message, {argument(1), " not found\r\n"});
        exit_tool(1);
    }
    // The size of a file that a patch has left half written is no answer;
    // its journal lies beside it.
    if (is_mid_patch(found_path)) {
        write_message(message, {argument(1), " is mid-patch\r\n"});
        exit_tool(4);
    }
    write_result_line("SIZR", found_size, at_result);
    exit_tool(0);
}
