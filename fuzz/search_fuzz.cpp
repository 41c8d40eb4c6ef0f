// The windowed search over files in memory against a plain search of the
// same bytes. A few bytes of input make large, repetitive files: the input
// names a period (or a small alphabet) and a length for each, flaws to put
// in, a start offset, and the way the engine goes (its own choice, the
// portable scanner, or a pattern of any size read in blocks, with or without
// the plain way first). Each run also holds the engine to its bound on reads.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/input_reader.hpp"
#include "fuzz/search_check.hpp"
#include "search/vector_level.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::uint32_t longest_looked = 1300000;  // past three windows
constexpr std::uint32_t longest_pattern = 70000;  // past a window and a chunk

// A unit of up to 16 bytes from the input, repeated to the length; or, with
// the choice's top bit set, text of the unit's bytes drawn at random, where
// the bytes of any pattern stand nearly everywhere.
Bytes repeated_unit(InputReader& input, std::uint32_t length)
{
    const std::uint32_t choice = input.byte();
    Bytes unit(1 + choice % 16);
    for (unsigned char& byte : unit) byte = static_cast<unsigned char>(input.byte());
    Bytes bytes(length);
    std::uint32_t state = choice + 1;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = unit[(choice & 0x80 ? state >> 16 : i) % unit.size()];
    }
    return bytes;
}

void put_flaws(InputReader& input, Bytes& bytes, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count && !bytes.empty(); ++i)
        bytes[input.number(3) % bytes.size()] = static_cast<unsigned char>(input.byte());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    InputReader input{data, size};
    std::uint32_t way = input.byte() % 4;
    // The processor's best scanner, the portable one, AVX2, the portable one.
    use_vector_level(way == 0 ? VectorLevel::best : way == 2 ? VectorLevel::avx2 : VectorLevel::portable);
    engine_settings = way < 2 ? EngineSettings{} : EngineSettings{0, way == 2};
    MemoryFile looked;
    looked.bytes = repeated_unit(input, input.number(3) % (longest_looked + 1));
    put_flaws(input, looked.bytes, input.byte() % 8);

    std::uint32_t start_choice = input.number(3);
    std::uint32_t pattern_flaws = input.byte() % 3;
    MemoryFile pattern;
    std::uint32_t shape = input.byte() % 3;
    if (shape == 0) {  // a piece of the looked file, perhaps spoiled
        auto from = static_cast<std::uint32_t>(input.number(3) % (looked.bytes.size() + 1));
        std::uint32_t most = std::min<std::uint32_t>(longest_pattern, static_cast<std::uint32_t>(looked.bytes.size()) - from);
        std::uint32_t length = input.number(3) % (most + 1);
        pattern.bytes.assign(looked.bytes.begin() + from, looked.bytes.begin() + from + length);
    } else if (shape == 1) {  // a period of its own
        pattern.bytes = repeated_unit(input, input.number(3) % (longest_pattern + 1));
    } else {  // the rest of the input as it is
        pattern.bytes.assign(data + input.at, data + size);
        input.at = size;
    }
    put_flaws(input, pattern.bytes, pattern_flaws);
    if (pattern.bytes.size() > looked.bytes.size()) return 0;  // the front end turns this away
    // From the start to one past the end, or with the top bit far past it.
    std::int64_t start_offset = start_choice & 0x800000 ? start_choice : start_choice % (looked.bytes.size() + 2);

    check_search(pattern, looked, start_offset);
    return 0;
}
