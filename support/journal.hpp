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
//     version (4: 1), the block's size (4: 64512), the stretch's offset (8),
//     the bytes of the file kept from it (8), the patch's end (8), the
//     file's size before the patch (8), its time of last change (8 + 4:
//     seconds since 1970 and nanoseconds; 4 zero), this journal's own serial
//     number (8), and the checksum of these 80 bytes (8);
//   then each block of the kept bytes, 64512 (the last one shorter), and
//     its checksum, seeded by the header's and by the block's number (8);
//   the trailer, 16 bytes: the mark "pach end" and the checksum of the
//     header's and all the blocks' checksums.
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
constexpr std::size_t block_check_size = 8;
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

struct JournalName {
    char text[longest_path_bytes];
};

// The journal's path beside the named file; false where it does not fit.
bool journal_name_of(const char* file_name, JournalName& journal);

std::int64_t journal_blocks(std::int64_t kept);
// The whole journal's length, and where block index begins in it.
std::int64_t journal_length(std::int64_t kept);
std::int64_t block_place(std::int64_t index);

// Fills the header's checksum and writes its bytes.
void encode_header(JournalHeader& header, unsigned char* bytes);
std::uint64_t block_check(const JournalHeader& header, std::int64_t index, const unsigned char* bytes, std::size_t count);
// The trailer of the header's and the blocks' checksums, a block at a time.
struct TrailerChain {
    std::uint64_t value;
};
TrailerChain start_trailer(const JournalHeader& header);
void chain_block(TrailerChain& chain, std::uint64_t check);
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
