#include "patch/patch_tool.hpp"

#include "patch/patch_places.hpp"
#include "patch/rollback_journal.hpp"
#include "support/journal.hpp"
#include "support/tool_support.hpp"

namespace {

constexpr std::string_view banner = "PACH in-place file patcher v1.01 XII-1993, IX-1996";
constexpr std::string_view usage = "USAGE: pach <inserted file> <modified file> <position>";

constexpr auto copy_block = static_cast<std::int64_t>(file_block_size);

ByteFile inserted_file;
ByteFile modified_file;
std::int64_t position = 0;
std::int64_t modified_size = 0;
std::int64_t bytes_left = 0;
FileTime modified_time{0, 0};
unsigned char copy_buffer[copy_block];

// Block index of the stretch, from the inserted file's place to the modified
// file's; the last block (or the only one) has places of its own.
void copy_block_at(std::int64_t index, bool last)
{
    const auto count = static_cast<std::size_t>(last ? bytes_left - index * copy_block : copy_block);
    read_exact(inserted_file, copy_buffer, count);
    check_patch(last ? at_last_read : at_block_read);
    note_written(index);
    write_exact(modified_file, copy_buffer, count);
    check_patch(last ? at_last_write : at_block_write);
}

// Once a run of blocks is written (4 MiB, which the host writes out well in
// one go), the host starts putting it on the disk while the copy goes on, so
// that the flush at the end waits less.
constexpr std::int64_t blocks_per_hint = 64;

void begin_flushing_run(std::int64_t index, bool forward)
{
    if (index % blocks_per_hint != (forward ? blocks_per_hint - 1 : 0)) return;
    const std::int64_t first = index - index % blocks_per_hint;
    begin_flushing(modified_file, position - 1 + first * copy_block, blocks_per_hint * copy_block);
}

// From the first block on, where each block is written at the very place
// it is read from, whatever two names lead to one file.
void copy_forward()
{
    const std::int64_t blocks = (bytes_left + copy_block - 1) / copy_block;
    if (blocks > 0) {  // writing the journal read both files
        seek_file(inserted_file, 0);
        check_patch(at_inserted_seek);
        seek_file(modified_file, position - 1);
        check_patch(at_modified_seek);
    }
    for (std::int64_t index = 0; index < blocks; ++index) {
        copy_block_at(index, index == blocks - 1);
        begin_flushing_run(index, true);
    }
}

// From the last block back: a file patched with its own contents further on
// reads every block before anything is written over it, though nothing may
// tell that two names lead to one file (a view of a folder through another
// file system, say).
void copy_backward()
{
    const std::int64_t blocks = (bytes_left + copy_block - 1) / copy_block;
    for (std::int64_t index = blocks - 1; index >= 0; --index) {
        seek_file(inserted_file, index * copy_block);
        check_patch(at_inserted_seek);
        seek_file(modified_file, position - 1 + index * copy_block);
        check_patch(at_modified_seek);
        copy_block_at(index, index == blocks - 1);
        begin_flushing_run(index, false);
    }
}

// True where another pach writes the file now. Otherwise no pach writes it
// until this run ends (the modified file's own lock holds it where both are
// one): a run that waited for such a pach while it holds its own lock could
// wait for one that waits for it.
bool being_patched(ByteFile& file)
{
    if (same_file(file, modified_file)) return false;
    lock_file(file, LockKind::shared_if_free);
    if (recorded_failure() == error_code::lock_violation) {
        take_recorded_failure();
        return true;
    }
    check(at_inserted_lock);
    return false;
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
    const int open_code = open_file(modified_file, argument(2));
    // An open that had to copy the file first (to an overlay's upper layer,
    // before its first write) and found no room for it: no room, as ever.
    if (open_code == error_code::short_write) runtime_error_stop(open_code, at_room);
    if (open_code != 0) {
        write_line({"Can't find ", argument(2)});
        exit_tool(2);
    }
    // No other pach writes the file meanwhile, and one that stopped halfway
    // is undone first.
    lock_file(modified_file, LockKind::exclusive);
    check(at_lock);
    settle_left_journal(modified_file, copy_buffer);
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
    if (being_patched(inserted_file) || is_mid_patch(argument(1))) {
        write_error_line({argument(1), " is mid-patch"});
        exit_tool(4);
    }
    seek_file(modified_file, position - 1);
    check(at_modified_seek);
    bytes_left = file_size(inserted_file);
    check(at_inserted_size);
    // (A stretch past the largest position of all fits nowhere: the room
    // check refuses it.)
    const std::int64_t end = bytes_left > INT64_MAX - (position - 1) ? INT64_MAX : position - 1 + bytes_left;

    // From here a keyboard break, or the system's request to stop, waits:
    // before the first byte of the journal it ends the run, the file as it
    // was; from the first byte on it ends the run once the patch is whole
    // and on the disk. (A failure on the way still ends it, the file put
    // back, with its report.)
    hold_break();
    modified_time = file_time(modified_file);
    check(at_journal);
    // Refused before anything is written where it plainly does not fit, the
    // journal's room included.
    reserve_room(modified_file, position - 1, bytes_left, journal_bytes(position - 1, end, modified_size));
    check(at_room);
    if (break_waiting()) {
        let_go_of_room(modified_file, end, modified_size, modified_time);
        release_break();
    }
    write_journal(modified_file, inserted_file, position - 1, end, modified_size, modified_time, copy_buffer);
    if (position > 1) copy_backward();
    else copy_forward();
    // Status 0 tells a script that the patch is done: it must be on the disk
    // by then, not in the host's cache, where a crash of the machine loses it.
    flush_file(modified_file);
    check_patch(at_modified_flush);
    end_journal();
    release_break();
    close_file(inserted_file);
    check(at_inserted_close);
    close_file(modified_file);
    check(at_modified_close);
    exit_tool(0);
}
