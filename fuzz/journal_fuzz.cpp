// The check of a journal found on the disk, against the journal that pach
// writes: one made here in pach's form (its stretch, sizes, time and kept
// bytes from the input), then, as the input says, left as it is, cut at any
// byte, with any byte changed, or put in place of by the input's own bytes.
// It must be whole exactly when it is one that pach wrote, byte for byte,
// and never otherwise: a journal that is not whole is never applied.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/input_reader.hpp"
#include "support/journal.hpp"
#include "tests/memory_files.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

// The journal's bytes as pach writes them: the header, each block and its
// checksum, the trailer.
Bytes journal_of(JournalHeader& header, const Bytes& kept)
{
    Bytes bytes(journal_header_size);
    encode_header(header, bytes.data());
    TrailerChain chain = start_trailer(header);
    for (std::int64_t index = 0; index < journal_blocks(header.kept); ++index) {
        const std::int64_t first = index * journal_block;
        const std::int64_t count = header.kept - first < journal_block ? header.kept - first : journal_block;
        const unsigned char* block = kept.data() + first;
        bytes.insert(bytes.end(), block, block + count);
        const std::uint64_t check = block_check(header, index, block, static_cast<std::size_t>(count));
        unsigned char check_bytes[block_check_size];
        encode_number(check, check_bytes);
        bytes.insert(bytes.end(), check_bytes, check_bytes + sizeof check_bytes);
        chain_block(chain, check);
    }
    unsigned char trailer[journal_trailer_size];
    encode_trailer(chain, trailer);
    bytes.insert(bytes.end(), trailer, trailer + sizeof trailer);
    return bytes;
}

[[noreturn]] void finding(const char* what, int mode)
{
    std::fprintf(stderr, "mode %d: %s\n", mode, what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    InputReader input{data, size};
    const int mode = static_cast<int>(input.byte() % 4);  // as made, cut, a byte changed, the input's own bytes
    JournalHeader header{};
    header.offset = input.number(3);
    header.kept = input.number(3) % 200000 + 1;
    const std::int64_t beyond = input.number(2) % 1000;
    const bool grows = (input.byte() & 1) != 0;
    header.end = header.offset + header.kept + (grows ? beyond + 1 : 0);
    header.original_size = header.offset + header.kept + (grows ? 0 : beyond);
    header.original_time = {static_cast<std::int64_t>(input.number(4)) - 2000000000, static_cast<std::int32_t>(input.number(4) % 1000000000)};
    header.serial = input.number(4);
    Bytes kept(static_cast<std::size_t>(header.kept));
    std::uint32_t state = input.number(4) | 1;
    for (unsigned char& byte : kept) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<unsigned char>(state);
    }
    const Bytes made = journal_of(header, kept);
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
    if (result == JournalState::whole) {
        // A whole one is what pach writes for the header and bytes it holds.
        Bytes held;
        for (std::int64_t index = 0; index < journal_blocks(found.kept); ++index) {
            const auto from = static_cast<std::size_t>(block_place(index));
            const std::size_t count = static_cast<std::size_t>(
                found.kept - index * journal_block < journal_block ? found.kept - index * journal_block : journal_block);
            held.insert(held.end(), file.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                        file.bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
        }
        JournalHeader again = found;
        if (journal_of(again, held) != file.bytes) finding("a whole journal is not one that pach writes", mode);
        if (mode == 3) return 0;
        // What the check found is what was written, field by field.
        if (found.offset != header.offset || found.kept != header.kept || found.end != header.end ||
            found.original_size != header.original_size || found.original_time.seconds != header.original_time.seconds ||
            found.original_time.nanoseconds != header.original_time.nanoseconds || found.check != header.check)
            finding("the header found is not the one written", mode);
    }
    return 0;
}
