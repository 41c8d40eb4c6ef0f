#include "search/front_end.hpp"

#include "search/engine.hpp"
#include "support/journal.hpp"
#include "support/tool_support.hpp"

namespace {

constexpr std::uint16_t front_end_unit = 2;
constexpr ErrorPlace at_pattern_size{front_end_unit, 1};
constexpr ErrorPlace at_looked_size{front_end_unit, 2};
constexpr ErrorPlace at_too_large_result{front_end_unit, 3};
constexpr ErrorPlace at_chunk_buffer{front_end_unit, 4};
constexpr ErrorPlace at_window_buffer{front_end_unit, 5};
constexpr ErrorPlace at_search_result{front_end_unit, 6};
constexpr ErrorPlace at_pattern_close{front_end_unit, 7};
constexpr ErrorPlace at_looked_close{front_end_unit, 8};
constexpr ErrorPlace at_pattern_lock{front_end_unit, 9};
constexpr ErrorPlace at_looked_lock{front_end_unit, 0xA};

constexpr std::string_view usage = "USAGE: ploc <file with searched data> <looked file> [<start position>]";

MessageLine message = make_message_line(127, true, "PLOC byte pattern locator v1.00 IX-1996");
ByteFile pattern_file;
ByteFile looked_file;
std::int64_t start_offset = 0;
std::int64_t pattern_size = 0;
std::int64_t looked_size = 0;

}  // namespace

void run_ploc()
{
    write_message(message, {message_text(message)});
    if (argument_count() != 2 && argument_count() != 3) {
        write_message(message, {usage});
        exit_tool(3);
    }
    set_open_mode(AccessMode::read_only);
    if (open_file(pattern_file, argument(1)) != 0) {
        write_message(message, {"Can't find ", argument(1)});
        exit_tool(1);
    }
    if (open_file(looked_file, argument(2)) != 0) {
        write_message(message, {"Can't find ", argument(2)});
        exit_tool(2);
    }
    // No pach writes either file while ploc reads it (one that does is
    // waited for), and one that a patch has left half written is searched
    // by no one: its journal lies beside it until pach puts it back.
    lock_file(pattern_file, LockKind::shared);
    check(at_pattern_lock);
    lock_file(looked_file, LockKind::shared);
    check(at_looked_lock);
    for (int file = 1; file <= 2; ++file) {
        if (is_mid_patch(argument(file))) {
            write_message(message, {argument(file), " is mid-patch"});
            exit_tool(4);
        }
    }
    if (argument_count() == 3) {
        std::int64_t start_position = parse_number(argument(3));
        if (start_position <= 0) {
            write_message(message, {"Illegal parameter: ", argument(3)});
            write_message(message, {usage});
            exit_tool(3);
        }
        start_offset = start_position - 1;
    }
    pattern_size = file_size(pattern_file);
    check(at_pattern_size);
    looked_size = file_size(looked_file);
    check(at_looked_size);

    if (pattern_size > looked_size) {
        write_message(message, {argument(1), " is greater than ", argument(2)});
        write_result_line("PLOC", 0, at_too_large_result);
    } else {
        unsigned char* chunk_buffer = obtain_buffer(file_block_size, at_chunk_buffer);
        unsigned char* window_buffer = obtain_buffer(file_block_size, at_window_buffer);
        SearchOutcome outcome =
            search(pattern_file, looked_file, pattern_size, looked_size, start_offset, chunk_buffer, window_buffer);
        write_result_line("PLOC", outcome.found ? outcome.offset + 1 : 0, at_search_result);
    }
    close_file(pattern_file);
    check(at_pattern_close);
    close_file(looked_file);
    check(at_looked_close);
    exit_tool(0);
}
