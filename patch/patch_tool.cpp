#include "patch/patch_tool.hpp"

#include "support/tool_support.hpp"

namespace {

constexpr std::uint16_t patch_unit = 4;
// The report prints places in hexadecimal: 0x10 reads as 0010.
constexpr ErrorPlace at_banner{patch_unit, 1};
constexpr ErrorPlace at_count_usage{patch_unit, 2};
constexpr ErrorPlace at_position_usage{patch_unit, 3};
constexpr ErrorPlace at_modified_seek{patch_unit, 4};
constexpr ErrorPlace at_inserted_size{patch_unit, 5};
constexpr ErrorPlace at_block_read{patch_unit, 6};
constexpr ErrorPlace at_block_write{patch_unit, 7};
constexpr ErrorPlace at_last_read{patch_unit, 8};
constexpr ErrorPlace at_last_write{patch_unit, 9};
constexpr ErrorPlace at_inserted_close{patch_unit, 0x10};
constexpr ErrorPlace at_modified_close{patch_unit, 0x11};
constexpr ErrorPlace at_inserted_seek{patch_unit, 0x12};
constexpr ErrorPlace at_room{patch_unit, 0x13};
constexpr ErrorPlace at_modified_flush{patch_unit, 0x14};

constexpr std::string_view banner = "PACH in-place file patcher v1.01 XII-1993, IX-1996";
constexpr std::string_view usage = "USAGE: pach <inserted file> <modified file> <position>";

constexpr auto copy_block = static_cast<std::int64_t>(file_block_size);

ByteFile inserted_file;
ByteFile modified_file;
std::int64_t position = 0;
std::int64_t modified_size = 0;
std::int64_t bytes_left = 0;
unsigned char copy_buffer[copy_block];

// One block from the inserted file's position to the modified file's.
void copy_one_block(std::size_t count, ErrorPlace read_place, ErrorPlace write_place)
{
    read_exact(inserted_file, copy_buffer, count);
    check(read_place);
    write_exact(modified_file, copy_buffer, count);
    check(write_place);
}

// A file patched with its own contents further on would read back bytes it
// has already overwritten; from the last block back, every block is read
// before anything is written over it.
void copy_onto_itself()
{
    std::int64_t block_start = bytes_left;
    while (block_start > 0) {
        auto count = static_cast<std::size_t>((block_start - 1) % copy_block + 1);
        block_start -= static_cast<std::int64_t>(count);
        seek_file(inserted_file, block_start);
        check(at_inserted_seek);
        seek_file(modified_file, position - 1 + block_start);
        check(at_modified_seek);
        copy_one_block(count, at_block_read, at_block_write);
    }
}

}  // namespace

void run_pach()
{
    write_line({banner});
    check(at_banner);
    if (argument_count() != 3) {
        write_line({usage});
        check(at_count_usage);
        exit_tool(3);
    }
    position = parse_number(argument(3));
    if (open_file(modified_file, argument(2)) != 0) {
        write_line({"Can't find ", argument(2)});
        exit_tool(2);
    }
    modified_size = file_size(modified_file);
    if (position > modified_size || position <= 0) {
        close_file(modified_file);  // a failure stays recorded and ends the run below
        write_line({usage});
        check(at_position_usage);
        exit_tool(3);
    }
    set_open_mode(AccessMode::read_only);
    if (open_file(inserted_file, argument(1)) != 0) {
        write_line({"Can't open ", argument(1)});
        exit_tool(1);
    }
    seek_file(modified_file, position - 1);
    check(at_modified_seek);
    bytes_left = file_size(inserted_file);
    check(at_inserted_size);
    // A full medium or the file-size limit must stop the patch before its
    // first byte, not halfway: a half-patched file is a broken one. A break
    // during the check waits for its end, which leaves the file as it was,
    // and then ends the run.
    hold_break();
    reserve_room(modified_file, position - 1, bytes_left);
    check(at_room);
    release_break();

    // Nor may a keyboard break cut the patch: from the first byte written to
    // the flush a break waits, and ends the run once the patch is whole on
    // the disk. (A failure on the way still ends it with its report.)
    hold_break();
    if (position > 1 && same_file(inserted_file, modified_file)) {
        copy_onto_itself();
    } else {
        while (bytes_left > copy_block) {
            copy_one_block(copy_block, at_block_read, at_block_write);
            bytes_left -= copy_block;
        }
        copy_one_block(static_cast<std::size_t>(bytes_left), at_last_read, at_last_write);
    }
    // Status 0 tells a script that the patch is done: it must be on the disk
    // by then, not in the host's cache, where a crash of the machine loses it.
    flush_file(modified_file);
    check(at_modified_flush);
    release_break();
    close_file(inserted_file);
    check(at_inserted_close);
    close_file(modified_file);
    check(at_modified_close);
    exit_tool(0);
}
