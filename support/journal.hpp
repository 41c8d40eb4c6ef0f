#pragma once
// pach's rollback journal as every tool sees it: where it lies, its form,
// and whether one is whole. pach writes it before the first byte of a patch
// and puts the file back from it (patch/rollback_journal.cpp); ploc and sizr
// look for one beside the files they read, so that they never answer from
// a file that a patch has left half written.
//
// It lies beside the file (beside the target of a symbolic link), hidden,
// as "." + the file's name + ".pach-journal" (".<16 hexadecimal digits of a
// checksum of the name>.pach-journal" where that would pass 255 bytes), so
// that it is found again by every name that leads to the file, on any
// machine. Its form, every number little-endian:
//
//   header, 88 bytes: the mark "pach journal\r\n\x1a\0" (16), the form's
//     version (4: 2), the block's size (4: 64512), the stretch's offset (8),
//     the bytes of the file kept from it (8), the patch's end (8), the
//     file's size before the patch (8), its time of last change (8 + 4:
//     seconds since 1970 and nanoseconds), the size of the grid that cuts
//     the stretch into pieces (4: 512), this journal's own serial number
//     (8), and the checksum of these 80 bytes (8);
//   then a record for each block of the stretch, as the copy writes it
//     (64512 bytes from the offset on, the last one shorter): the file's
//     own bytes of the block that the journal keeps (those within the old
//     size: 64512, fewer in the last, none past the old size), the table
//     of the block's pieces (128 checksums of 8 bytes, of the patch's new
//     bytes of each piece, in order, the slots past the last piece zero),
//     and the record's checksum (8), seeded by the header's and by the
//     record's number;
//   the trailer, 16 bytes: the mark "pach end" and the checksum of the
//     header's and all the records' checksums.
//
// A piece is what one write of the copy, or of putting back, puts on the
// disk whole or not at all, whatever stops it: the block cut at every
// multiple of 512 of the file's offsets (a sector; a kill stops a write
// between pages, a power cut between sectors) and at the old size (where
// putting back stops writing). So a file that a stopped patch left holds,
// in each piece, the original bytes (in the journal), the patch's (by the
// table), or past the old size the zeros that a grown file reads where its
// new bytes never reached the disk; a piece that holds none of these says
// that the file is not the one that the journal was made for.
//
// A journal is whole when every part is there, at its place, and every
// checksum holds; anything less (cut, or half written when the machine
// stopped) is torn: pach had not finished it, and it flushes a journal and
// its folder before it writes the first byte of a patch, so a torn one
// means that the file was never touched.

#include <cstddef>
#include <cstdint>

#include "support/tool_support.hpp"

constexpr auto journal_block = static_cast<std::int64_t>(file_block_size);
constexpr std::size_t journal_header_size = 88;
constexpr std::int64_t piece_grid = 512;
constexpr std::size_t pieces_per_record = 128;  // a block off the grid crosses 127 units, the old size cuts one more
static_assert(journal_block % piece_grid == 0 && journal_block / piece_grid + 2 <= std::int64_t{pieces_per_record});
constexpr std::size_t piece_table_size = pieces_per_record * 8;
constexpr std::size_t record_check_size = 8;
constexpr std::size_t journal_trailer_size = 16;

struct JournalHeader {
    std::int64_t offset;         // of the stretch in the file
    std::int64_t kept;           // the file's own bytes from the offset on that the patch overwrites
    std::int64_t end;            // of the patch; past the size before it where the file grew
    std::int64_t original_size;  // before the patch
    FileTime original_time;
    std::uint64_t serial;  // sets this journal apart from any earlier one's bytes on the disk
    std::uint64_t check;   // of the header's other fields, made by encode_header
};

// The header of a patch of the stretch from offset to end in a file of the
// size and time, its checksum not yet made.
JournalHeader journal_header_of(std::int64_t offset, std::int64_t end, std::int64_t size, FileTime time,
                                std::uint64_t serial);

struct JournalName {
    char text[longest_path_bytes];
};

// The journal's path beside the named file; false where it does not fit.
bool journal_name_of(const char* file_name, JournalName& journal);

// The records (the stretch's blocks), the kept bytes of one, where it
// begins in the journal, and the whole journal's length.
std::int64_t journal_records(const JournalHeader& header);
std::int64_t kept_in_record(const JournalHeader& header, std::int64_t index);
std::int64_t record_place(const JournalHeader& header, std::int64_t index);
std::int64_t journal_length(const JournalHeader& header);

// The pieces of a record's block, in the file's offsets, in order; their
// count, at most pieces_per_record.
struct Piece {
    std::int64_t start;
    std::int64_t end;
};
std::size_t record_pieces(const JournalHeader& header, std::int64_t index, Piece* pieces);

// Fills the header's checksum and writes its bytes.
void encode_header(JournalHeader& header, unsigned char* bytes);
// The checksum of the patch's new bytes of the piece that starts at start.
std::uint64_t piece_check(const JournalHeader& header, std::int64_t start, const unsigned char* bytes, std::size_t count);
// The checksum of a record of its kept bytes and its table of pieces.
std::uint64_t record_check(const JournalHeader& header, std::int64_t index, const unsigned char* kept,
                           std::size_t kept_count, const unsigned char* table);
// The trailer of the header's and the records' checksums, a record at a time.
struct TrailerChain {
    std::uint64_t value;
};
TrailerChain start_trailer(const JournalHeader& header);
void chain_record(TrailerChain& chain, std::uint64_t check);
void encode_trailer(const TrailerChain& chain, unsigned char* bytes);
void encode_number(std::uint64_t value, unsigned char* bytes);
std::uint64_t decode_number(const unsigned char* bytes);

enum class JournalState {
    whole,       // apply it: the file may be half patched
    torn,        // pach's, never finished: the file was never touched
    foreign,     // not pach's at all: a file of the journal's name that must stay
    unreadable,  // pach's or not, it cannot be read through; a failure is recorded
};

// Opens the file of the journal's name for reading, whatever the open mode;
// 0 or the error code, with no failure recorded.
int open_journal(ByteFile& journal, const char* name);

// Reads the open file of the journal's name from its start and checks every
// part; the header is set when it is whole.
JournalState check_journal(ByteFile& journal, JournalHeader& header);

// Reads record index of a whole journal: its kept bytes into kept, its table
// into table (piece_table_size bytes); false where its checksum no longer
// holds, or where a read fails (the failure stays recorded).
bool read_record(ByteFile& journal, const JournalHeader& header, std::int64_t index, unsigned char* kept,
                 unsigned char* table);

// True when a whole journal, or one that cannot be read, lies beside the
// named file: a patch of it has not ended. No failure stays recorded.
bool is_mid_patch(const char* name);

// A checksum of 64 bits over bytes given in pieces, each a multiple of 32
// bytes long but the last: four lanes of multiplications, fast enough to
// cost little beside the disk.
struct Checksum {
    std::uint64_t lanes[4];
    std::uint64_t length;
    unsigned char tail[32];  // the last piece's bytes past its last 32
    std::size_t tail_count;
};
Checksum start_checksum(std::uint64_t seed);
void add_to_checksum(Checksum& checksum, const unsigned char* bytes, std::size_t count);
std::uint64_t checksum_value(const Checksum& checksum);
std::uint64_t checksum_of(std::uint64_t seed, const unsigned char* bytes, std::size_t count);
