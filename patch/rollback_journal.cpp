// pach's rollback journal. Its order of work makes the patch whole or the
// file as it was, whatever stops the run (a failure, a kill, the machine):
//
//   1. the journal written and flushed, then its folder flushed (its name is
//      on the disk too), before the first byte of the patch is written;
//   2. the patch written and flushed;
//   3. the journal removed, and its folder flushed.
//
// Four flushes, and no fewer will do: without the first two a stop during
// the patch could leave the file half written with its original bytes, or
// the journal's name, lost; without the third status 0 would not mean that
// the patch is on the disk, nor could the journal go before it is; without
// the fourth a power cut could bring back the journal of a patch that ended
// with status 0, and the next pach would undo it.
//
// A stop before the first flush ends leaves a torn journal, which is removed
// and never applied; a stop after it, a whole one, which puts the file back:
// but only where the file is the one that it was made for, as its bytes
// tell, piece by piece (support/journal.hpp). A file put in its place since
// (copied over, restored, another version), or patched by another name that
// has no journal beside it, keeps every byte, and so does the journal.

#include "patch/rollback_journal.hpp"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "patch/patch_places.hpp"
#include "support/journal.hpp"

namespace {

JournalName journal_name;
bool journal_named = false;
ByteFile journal_file;
JournalHeader header{};
bool journal_in_use = false;  // this run's journal is whole on the disk
ByteFile* patched_file = nullptr;
unsigned char* block_buffer = nullptr;
// The stretch's blocks that the copy has written to, by number.
std::int64_t first_written = -1;
std::int64_t last_written = -1;

// The copy's blocks and a left journal's check, a block at a time: the
// file's bytes beside those that the journal keeps, and the block's table.
unsigned char file_bytes[journal_block];
unsigned char piece_table[piece_table_size];

// The file's blocks from first to last (of those the journal keeps) written
// back, its size and time as before, all on the disk: 0, or the code of the
// failure.
int put_back(ByteFile& modified, ByteFile& journal, const JournalHeader& kept, std::int64_t first, std::int64_t last,
             unsigned char* buffer)
{
    for (std::int64_t index = first; first >= 0 && index <= last; ++index) {
        const auto count = static_cast<std::size_t>(kept_in_record(kept, index));
        if (count == 0) break;  // the blocks past the old size keep nothing
        // The journal must still be what it was when it was found whole.
        const bool holds = read_record(journal, kept, index, buffer, piece_table);
        if (int code = take_recorded_failure(); code != 0) return code;
        if (!holds) return error_code::read_past_end;
        seek_file(modified, kept.offset + index * journal_block);
        write_exact(modified, buffer, count);
        if (int code = take_recorded_failure(); code != 0) return code;
    }
    if (kept.end > kept.original_size) set_file_size(modified, kept.original_size);
    if (int code = take_recorded_failure(); code != 0) return code;
    // Only the file's owner may set its time: for another user who may write
    // it, the bytes and the size are put back, not the time.
    set_file_time(modified, kept.original_time);
    take_recorded_failure();
    flush_file(modified);
    return take_recorded_failure();
}

// The bytes of a piece that the file holds (from from to present in its
// block, of which the journal keeps the first kept) are the file's own from
// before the patch, or, past the old size, zeros or none.
bool holds_original(const unsigned char* bytes, const unsigned char* original, std::size_t from, std::size_t present,
                    std::size_t kept)
{
    if (from < kept) return std::memcmp(bytes + from, original + from, present - from) == 0;
    for (std::size_t at = from; at < present; ++at)
        if (bytes[at] != 0) return false;
    return true;
}

enum class Fit { file_of_the_journal, other_file, failed };

// Whether the file is the one that the whole journal was made for, as a
// stopped patch or putting back may have left it: its size between the old
// one and the patch's end, and each piece of the stretch holding its
// original bytes or the patch's (or past the old size zeros, or nothing
// past the file's end). Reads the file and the journal; writes nothing. A
// failure sets its code.
Fit file_fits(ByteFile& modified, ByteFile& journal, const JournalHeader& kept, unsigned char* buffer, int& failure)
{
    const std::int64_t size = file_size(modified);
    if ((failure = take_recorded_failure()) != 0) return Fit::failed;
    if (size < kept.original_size || size > (kept.end > kept.original_size ? kept.end : kept.original_size))
        return Fit::other_file;
    Piece pieces[pieces_per_record];
    for (std::int64_t index = 0; index < journal_records(kept); ++index) {
        const std::int64_t first = kept.offset + index * journal_block;
        const std::size_t count = record_pieces(kept, index, pieces);
        const std::int64_t length = pieces[count - 1].end - first;
        const std::int64_t present = size - first < 0 ? 0 : size - first < length ? size - first : length;
        const bool holds = read_record(journal, kept, index, buffer, piece_table);
        seek_file(modified, first);
        read_exact(modified, file_bytes, static_cast<std::size_t>(present));
        if ((failure = take_recorded_failure()) != 0) return Fit::failed;
        if (!holds) {  // the journal is no longer what it was when it was found whole
            failure = error_code::read_past_end;
            return Fit::failed;
        }
        const auto kept_here = static_cast<std::size_t>(kept_in_record(kept, index));
        for (std::size_t at = 0; at < count; ++at) {
            const auto from = static_cast<std::size_t>(pieces[at].start - first);
            const auto to = static_cast<std::size_t>(pieces[at].end - first);
            const std::size_t within = std::clamp(static_cast<std::size_t>(present), from, to);
            const bool patched = within == to && decode_number(piece_table + 8 * at) ==
                                                     piece_check(kept, pieces[at].start, file_bytes + from, to - from);
            if (!patched && !holds_original(file_bytes, buffer, from, within, kept_here)) return Fit::other_file;
        }
    }
    return Fit::file_of_the_journal;
}

[[noreturn]] void stop_damaged(const ByteFile& modified, int code)
{
    write_error_line({modified.name, " is damaged: its original bytes are in ", journal_name.text});
    runtime_error_stop(code, at_put_back);
}

void remove_journal_quietly()
{
    close_file(journal_file);
    remove_file(journal_name.text);
    take_recorded_failure();  // a journal left of a file as it is puts back what it holds already
}

[[noreturn]] void fail_journal(ByteFile& modified, bool created, std::int64_t end, std::int64_t size, FileTime time)
{
    const int code = take_recorded_failure();
    if (created) remove_journal_quietly();
    let_go_of_room(modified, end, size, time);
    if (code != error_code::short_write) write_error_line({"Can't make a journal beside ", modified.name});
    runtime_error_stop(code, code == error_code::short_write ? at_room : at_journal);
}

// Sets this journal apart from the bytes of any earlier one that the disk
// may show in its place after a crash: the time, the processor time used,
// and where this run's stack lies. (Through the C library alone, which is
// all that the programs link.)
std::uint64_t serial_number()
{
    const std::int64_t parts[3] = {static_cast<std::int64_t>(std::time(nullptr)), static_cast<std::int64_t>(std::clock()),
                                   static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(&parts))};
    return checksum_of(0, reinterpret_cast<const unsigned char*>(parts), sizeof parts);
}

}  // namespace

void settle_left_journal(ByteFile& modified, unsigned char* buffer)
{
    // Everything as a new process has it (the fuzz target runs pach again
    // and again in one).
    patched_file = &modified;
    block_buffer = buffer;
    journal_file = ByteFile{};
    journal_in_use = false;
    journal_named = journal_name_of(modified.name, journal_name);
    if (!journal_named) return;
    ByteFile left;
    const int code = open_journal(left, journal_name.text);
    if (code == error_code::file_not_found || code == error_code::path_not_found) return;
    if (code != 0) stop_damaged(modified, code);
    JournalHeader left_header{};
    switch (check_journal(left, left_header)) {
    case JournalState::whole: {
        int failure = 0;
        const Fit fit = file_fits(modified, left, left_header, buffer, failure);
        if (fit == Fit::failed) stop_damaged(modified, failure);
        if (fit == Fit::other_file) {
            // Whose it is, and which file is right, the user tells.
            write_error_line({journal_name.text, " is not a journal of ", modified.name, " as it is now; neither was changed"});
            runtime_error_stop(error_code::file_exists, at_not_its_journal);
        }
        if (failure = put_back(modified, left, left_header, 0, journal_records(left_header) - 1, buffer); failure != 0)
            stop_damaged(modified, failure);
        write_error_line({"Put back ", modified.name, " as it was before an unfinished patch"});
        break;
    }
    case JournalState::torn: {
        // That run may have set blocks aside past the file's end.
        const FileTime time = file_time(modified);
        set_file_size(modified, file_size(modified));
        set_file_time(modified, time);
        take_recorded_failure();  // a device has no end to cut
        write_error_line({"Removed the unfinished journal ", journal_name.text, "; ", modified.name,
                          " was never touched"});
        break;
    }
    case JournalState::foreign:
        // Not pach's: it stays, and keeps this run from making its journal.
        close_file(left);
        take_recorded_failure();
        return;
    case JournalState::unreadable: stop_damaged(modified, take_recorded_failure());
    }
    close_file(left);
    remove_file(journal_name.text);
    check(at_journal_end);
}

std::int64_t journal_bytes(std::int64_t offset, std::int64_t end, std::int64_t size)
{
    const JournalHeader planned = journal_header_of(offset, end, size, {0, 0}, 0);
    return planned.kept > 0 ? journal_length(planned) : 0;
}

void let_go_of_room(ByteFile& modified, std::int64_t end, std::int64_t size, FileTime time)
{
    if (end <= size) return;
    set_file_size(modified, size);
    set_file_time(modified, time);
    take_recorded_failure();  // room that stays set aside harms no byte of the file
}

void write_journal(ByteFile& modified, ByteFile& inserted, std::int64_t offset, std::int64_t end, std::int64_t size,
                   FileTime time, unsigned char* buffer)
{
    header = journal_header_of(offset, end, size, time, serial_number());
    if (header.kept <= 0) return;  // an empty patch changes nothing
    if (!journal_named) {
        write_error_line({"Can't make a journal beside ", modified.name});
        let_go_of_room(modified, end, size, time);
        runtime_error_stop(error_code::path_not_found, at_journal);
    }
    if (!lasts_as_long(journal_name.text, modified)) {
        // A device's folder (in /dev, in memory): a power cut would take the
        // journal and leave the device half written.
        write_error_line({"Can't make a journal beside ", modified.name, ": its folder may not outlive a power cut"});
        runtime_error_stop(error_code::access_denied, at_journal);
    }
    create_file(journal_file, journal_name.text, modified);
    if (recorded_failure() != 0) fail_journal(modified, false, end, size, time);
    unsigned char header_bytes[journal_header_size];
    encode_header(header, header_bytes);
    write_exact(journal_file, header_bytes, sizeof header_bytes);
    TrailerChain chain = start_trailer(header);
    Piece pieces[pieces_per_record];
    unsigned char record_end[piece_table_size + record_check_size];
    // Each block of the stretch: the file's own bytes read on from the
    // offset, and the checksums of the pieces of the patch's, read on from
    // the inserted file's start.
    for (std::int64_t index = 0; index < journal_records(header) && recorded_failure() == 0; ++index) {
        const auto kept = static_cast<std::size_t>(kept_in_record(header, index));
        read_exact(modified, buffer, kept);
        write_exact(journal_file, buffer, kept);
        const std::size_t count = record_pieces(header, index, pieces);
        const std::int64_t first = pieces[0].start;
        read_exact(inserted, file_bytes, static_cast<std::size_t>(pieces[count - 1].end - first));
        std::memset(record_end, 0, piece_table_size);
        for (std::size_t at = 0; at < count; ++at)
            encode_number(piece_check(header, pieces[at].start, file_bytes + (pieces[at].start - first),
                                      static_cast<std::size_t>(pieces[at].end - pieces[at].start)),
                          record_end + 8 * at);
        const std::uint64_t check = record_check(header, index, buffer, kept, record_end);
        encode_number(check, record_end + piece_table_size);
        write_exact(journal_file, record_end, sizeof record_end);
        chain_record(chain, check);
        // As the copy does: the host writes out each 4 MiB while the rest comes.
        if (index % 64 == 63)
            begin_flushing(journal_file, record_place(header, index - 63),
                           record_place(header, index + 1) - record_place(header, index - 63));
    }
    unsigned char trailer[journal_trailer_size];
    encode_trailer(chain, trailer);
    write_exact(journal_file, trailer, sizeof trailer);
    flush_file(journal_file);
    flush_folder_of(journal_name.text);
    if (recorded_failure() != 0) fail_journal(modified, true, end, size, time);
    journal_in_use = true;
    first_written = -1;
    last_written = -1;
}

void note_written(std::int64_t index)
{
    if (first_written < 0 || index < first_written) first_written = index;
    if (index > last_written) last_written = index;
}

void check_patch(ErrorPlace place)
{
    if (recorded_failure() == 0) return;
    const int code = take_recorded_failure();
    if (!journal_in_use) runtime_error_stop(code, place);  // an empty patch: nothing was written
    if (int failure = put_back(*patched_file, journal_file, header, first_written, last_written, block_buffer);
        failure != 0)
        stop_damaged(*patched_file, failure);
    remove_journal_quietly();
    write_error_line({"Put back ", patched_file->name, " as it was"});
    runtime_error_stop(code, place);
}

void end_journal()
{
    if (!journal_in_use) return;
    // Removed while still open, so that a failure on the way can still put
    // the file back from it.
    remove_file(journal_name.text);
    flush_folder_of(journal_name.text);
    check_patch(at_journal_end);
    close_file(journal_file);
    take_recorded_failure();  // the journal is gone: its handle has nothing left to lose
    journal_in_use = false;
}
