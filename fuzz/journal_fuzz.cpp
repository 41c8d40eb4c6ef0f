// pach's journal against a plain model of it, in two parts.
//
// The check of a journal found on the disk: one made here in pach's form
// (its stretch, sizes, time, kept bytes and the patch's bytes from the
// input), then, as the input says, left as it is, cut at any byte, with any
// byte changed, or put in place of by the input's own bytes. It must be
// whole exactly when it is one that pach wrote, byte for byte, and never
// otherwise: a journal that is not whole is never applied.
//
// The file that a whole journal is put back into: the file as a stop of the
// patch or of putting it back leaves it (each write of theirs on the disk in
// whole sectors of 512 bytes, or not, in any order; a grown file reading
// zeros where its new bytes never came; its size the old one, the patch's
// end or where a block of the copy ends), and pach puts it back; the same
// with one byte that is neither the file's own nor the patch's (nor a zero
// past the old size), or a size that no stop leaves, and pach changes
// nothing of the file or the journal.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/input_reader.hpp"
#include "patch/patch_tool.hpp"
#include "support/journal.hpp"
#include "tests/memory_files.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

// The journal's bytes as pach writes them, from the kept bytes and each
// record's table: the header, each record, the trailer.
Bytes journal_from(JournalHeader& header, const Bytes& kept, const Bytes& tables)
{
    Bytes bytes(journal_header_size);
    encode_header(header, bytes.data());
    TrailerChain chain = start_trailer(header);
    for (std::int64_t index = 0; index < journal_records(header); ++index) {
        const unsigned char* block = kept.data() + index * journal_block;
        const auto count = static_cast<std::size_t>(kept_in_record(header, index));
        const unsigned char* table = tables.data() + index * static_cast<std::int64_t>(piece_table_size);
        bytes.insert(bytes.end(), block, block + count);
        bytes.insert(bytes.end(), table, table + piece_table_size);
        const std::uint64_t check = record_check(header, index, block, count, table);
        unsigned char check_bytes[record_check_size];
        encode_number(check, check_bytes);
        bytes.insert(bytes.end(), check_bytes, check_bytes + sizeof check_bytes);
        chain_record(chain, check);
    }
    unsigned char trailer[journal_trailer_size];
    encode_trailer(chain, trailer);
    bytes.insert(bytes.end(), trailer, trailer + sizeof trailer);
    return bytes;
}

// Each record's table of the patch's bytes (the whole stretch's, from the
// offset on); the header's checksum must be made first.
Bytes tables_of(const JournalHeader& header, const Bytes& patch)
{
    Bytes tables(static_cast<std::size_t>(journal_records(header)) * piece_table_size, 0);
    Piece pieces[pieces_per_record];
    for (std::int64_t index = 0; index < journal_records(header); ++index) {
        const std::size_t count = record_pieces(header, index, pieces);
        for (std::size_t at = 0; at < count; ++at)
            encode_number(piece_check(header, pieces[at].start, patch.data() + (pieces[at].start - header.offset),
                                      static_cast<std::size_t>(pieces[at].end - pieces[at].start)),
                          tables.data() + index * static_cast<std::int64_t>(piece_table_size) + 8 * at);
    }
    return tables;
}

[[noreturn]] void finding(const char* what, int mode)
{
    std::fprintf(stderr, "mode %d: %s\n", mode, what);
    std::abort();
}

// The check of the journal's own bytes.
void check_the_journal(InputReader& input, int mode, JournalHeader& header, const Bytes& kept, const Bytes& tables,
                       const std::uint8_t* data, std::size_t size)
{
    const Bytes made = journal_from(header, kept, tables);
    MemoryFile file;
    file.bytes = made;
    const std::size_t at = static_cast<std::size_t>(input.number(3)) % made.size();
    if (mode == 1) file.bytes.resize(at);
    if (mode == 2) file.bytes[at] ^= static_cast<unsigned char>(1 + input.byte() % 255);
    if (mode == 3) file.bytes.assign(data + input.at, data + size);

    use_memory_files({{"journal", &file}});
    ByteFile journal;
    if (open_journal(journal, "journal") != 0) finding("the journal did not open", mode);
    JournalHeader found{};
    const JournalState result = check_journal(journal, found);
    if (result == JournalState::unreadable) finding("a journal in memory could not be read", mode);
    const bool as_made = file.bytes == made;
    if (mode != 3 && as_made != (result == JournalState::whole))
        finding(as_made ? "pach's journal is not whole" : "a spoilt journal is whole", mode);
    if (result != JournalState::whole) return;
    // A whole one is what pach writes for the header, the bytes and the
    // tables that it holds.
    Bytes held;
    Bytes held_tables;
    for (std::int64_t index = 0; index < journal_records(found); ++index) {
        const auto from = static_cast<std::size_t>(record_place(found, index));
        const auto count = static_cast<std::size_t>(kept_in_record(found, index));
        held.insert(held.end(), file.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                    file.bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
        held_tables.insert(held_tables.end(), file.bytes.begin() + static_cast<std::ptrdiff_t>(from + count),
                           file.bytes.begin() + static_cast<std::ptrdiff_t>(from + count + piece_table_size));
    }
    held.resize(static_cast<std::size_t>(journal_records(found)) * journal_block);  // room for the last block's read
    JournalHeader again = found;
    if (journal_from(again, held, held_tables) != file.bytes) finding("a whole journal is not one that pach writes", mode);
    if (mode == 3) return;
    // What the check found is what was written, field by field.
    if (found.offset != header.offset || found.kept != header.kept || found.end != header.end ||
        found.original_size != header.original_size || found.original_time.seconds != header.original_time.seconds ||
        found.original_time.nanoseconds != header.original_time.nanoseconds || found.check != header.check)
        finding("the header found is not the one written", mode);
}

// The sectors of [from, to) in the file, each from the source or not as the
// input says, into the file.
void write_torn(InputReader& input, Bytes& file, const Bytes& source, std::int64_t from, std::int64_t to)
{
    constexpr std::int64_t sector = 512;
    for (std::int64_t at = from; at < to;) {
        const std::int64_t next = std::min<std::int64_t>(to, (at / sector + 1) * sector);
        if ((input.byte() & 1) != 0)
            std::memcpy(file.data() + at, source.data() + at, static_cast<std::size_t>(next - at));
        at = next;
    }
}

// The file as a stopped patch, or a stop of putting it back, leaves it, or
// with a byte that no stop leaves; pach then puts it back, or changes nothing.
void check_the_file(InputReader& input, int mode, JournalHeader& header, const Bytes& before, const Bytes& patch,
                    const Bytes& tables)
{
    const std::int64_t old_size = header.original_size;
    const std::int64_t grown = std::max(header.end, old_size);
    Bytes original = before;  // the whole file before the patch
    Bytes patched = before;   // and after it
    patched.resize(static_cast<std::size_t>(grown), 0);
    std::memcpy(patched.data() + header.offset, patch.data(), patch.size());
    // The sizes that a stop may leave: the old, the patch's end, where a
    // block of the copy ends past the old size.
    std::vector<std::int64_t> sizes = {old_size, grown};
    for (std::int64_t index = 0; index < journal_records(header); ++index) {
        const std::int64_t block_end = std::min(header.end, header.offset + (index + 1) * journal_block);
        if (block_end > old_size) sizes.push_back(block_end);
    }
    const std::int64_t size = sizes[input.byte() % sizes.size()];
    Bytes file = original;
    file.resize(static_cast<std::size_t>(grown), 0);  // past the old size: zeros, where no new byte came
    for (std::int64_t index = 0; index < journal_records(header); ++index) {
        const std::int64_t first = header.offset + index * journal_block;
        if ((input.byte() & 1) != 0) write_torn(input, file, patched, first, std::min(header.end, first + journal_block));
    }
    // Putting back, stopped too: the kept bytes of some blocks.
    if ((input.byte() & 1) != 0)
        for (std::int64_t index = 0; index < journal_records(header); ++index) {
            const std::int64_t first = header.offset + index * journal_block;
            if ((input.byte() & 1) != 0)
                write_torn(input, file, original, first, first + kept_in_record(header, index));
        }
    file.resize(static_cast<std::size_t>(size));
    bool its_own = true;
    if (mode == 5) {  // a foreign byte in the stretch
        const std::int64_t within = std::min(header.end, size) - header.offset;
        const std::int64_t at = header.offset + static_cast<std::int64_t>(input.number(3)) % within;
        unsigned char foreign = static_cast<unsigned char>(input.byte());
        const unsigned char own = at < old_size ? original[static_cast<std::size_t>(at)] : 0;
        while (foreign == own || foreign == patched[static_cast<std::size_t>(at)]) ++foreign;
        file[static_cast<std::size_t>(at)] = foreign;
        its_own = false;
    }
    if (mode == 6) {  // a size that no stop leaves
        file.resize((input.byte() & 1) != 0 ? static_cast<std::size_t>(old_size - 1) : static_cast<std::size_t>(grown + 1),
                    static_cast<unsigned char>(input.byte()));
        its_own = false;
    }

    MemoryFile modified;
    modified.bytes = file;
    MemoryFile journal;
    Bytes kept(original.begin() + header.offset, original.begin() + header.offset + header.kept);
    kept.resize(static_cast<std::size_t>(journal_records(header)) * journal_block);
    journal.bytes = journal_from(header, kept, tables);
    const Bytes left = journal.bytes;
    MemoryFile empty;
    const FileTime time_before = modified.time;
    use_memory_files({{"empty", &empty}, {"modified", &modified}, {".modified.pach-journal", &journal}});
    const int status = run_in_memory(run_pach, "empty modified 1");
    const std::string out = memory_standard_output();
    const std::string err = memory_error_output();
    const std::string banner = "PACH in-place file patcher v1.01 XII-1993, IX-1996\r\n";
    if (its_own) {
        if (status != 0 || out != banner || err != "Put back modified as it was before an unfinished patch\r\n")
            finding("a file as a stop leaves it was not put back", mode);
        original.resize(static_cast<std::size_t>(old_size));
        if (modified.bytes != original) finding("a file put back is not as it was", mode);
    } else {
        if (status != 80 || out != banner + "Runtime error 080 at 0004:0019.\r\n" ||
            err != ".modified.pach-journal is not a journal of modified as it is now; neither was changed\r\n")
            finding("a journal was put back into a file that no stop leaves", mode);
        if (modified.bytes != file || modified.time.seconds != time_before.seconds || journal.bytes != left)
            finding("a file or a journal refused changed", mode);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    InputReader input{data, size};
    // The journal as made, cut, a byte changed, the input's own bytes; the
    // file as a stop leaves it, with a foreign byte, of a foreign size.
    const int mode = static_cast<int>(input.byte() % 7);
    const bool checks_the_file = mode >= 4;
    JournalHeader header{};
    header.offset = input.number(3) % (checks_the_file ? 200000 : 1u << 24);
    header.kept = input.number(3) % 200000 + 1;
    const std::int64_t beyond = input.number(3) % (checks_the_file ? 140000 : 1000);
    const bool grows = (input.byte() & 1) != 0;
    header.end = header.offset + header.kept + (grows ? beyond + 1 : 0);
    header.original_size = header.offset + header.kept + (grows ? 0 : beyond);
    header.original_time = {static_cast<std::int64_t>(input.number(4)) - 2000000000,
                            static_cast<std::int32_t>(input.number(4) % 1000000000)};
    header.serial = input.number(4);
    unsigned char header_bytes[journal_header_size];
    encode_header(header, header_bytes);  // the checksum that seeds the others
    const std::uint32_t seed = input.number(4);
    const Bytes patch = varied_bytes(static_cast<std::size_t>(header.end - header.offset), seed + 1);
    const Bytes tables = tables_of(header, patch);
    if (!checks_the_file) {
        Bytes kept = varied_bytes(static_cast<std::size_t>(journal_records(header) * journal_block), seed);
        std::memset(kept.data() + header.kept, 0, kept.size() - static_cast<std::size_t>(header.kept));
        check_the_journal(input, mode, header, kept, tables, data, size);
    } else {
        check_the_file(input, mode, header, varied_bytes(static_cast<std::size_t>(header.original_size), seed), patch,
                       tables);
    }
    return 0;
}
