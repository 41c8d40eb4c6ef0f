#pragma once
// pach's rollback journal: the original bytes of the stretch that a patch
// overwrites, with the file's size and time, kept beside the file and on the
// disk before the first of them is overwritten (support/journal.hpp tells
// its form and place); the file put back from it after any failure, and
// from one that an earlier run left.

#include <cstdint>

#include "support/tool_support.hpp"

// A journal that an earlier run left beside the modified file, which is
// locked and not yet judged: a whole one puts the file back, a torn one goes
// (that run never touched the file), and the error handle says which.
// Putting back that fails ends the run, the journal kept and named; so does
// a whole journal that was not made for the file as it is now (0004:0019),
// where nothing of either changes.
void settle_left_journal(ByteFile& modified, unsigned char* buffer);

// The bytes of the journal of a patch of the stretch from offset to end in a
// file of the size; 0 for an empty patch, which needs none.
std::int64_t journal_bytes(std::int64_t offset, std::int64_t end, std::int64_t size);

// Keeps the stretch's original bytes, read on from the modified file's
// position (the offset), with the size and time, and the checksums of the
// pieces of the patch's bytes, read on from the inserted file's position
// (its start), in a journal flushed with its folder. Any failure ends the
// run (no room at 0004:0013, anything else at 0004:0015) with the journal
// gone and the file as it was, the blocks set aside past its end let go.
void write_journal(ByteFile& modified, ByteFile& inserted, std::int64_t offset, std::int64_t end, std::int64_t size,
                   FileTime time, unsigned char* buffer);

// Before the journal's first block is written, or with none: lets the blocks
// set aside past the file's end go, the file's time kept.
void let_go_of_room(ByteFile& modified, std::int64_t end, std::int64_t size, FileTime time);

// The copy is about to write the block of this number (from 0, in 64512
// bytes of the stretch).
void note_written(std::int64_t index);

// Where a failure is recorded: puts the file back from the journal, says so
// on the error handle, and ends the run with the failure's report at the
// place. (Where putting back fails too, the report is at 0004:0016 and the
// error handle names the journal that holds the original bytes.)
void check_patch(ErrorPlace place);

// The patch is whole and on the disk: the journal goes, and its going is on
// the disk too. A failure puts the file back (0004:0017).
void end_journal();
