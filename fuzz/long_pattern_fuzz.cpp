// The search for patterns longer than two blocks, which the engine reads in
// blocks through its cache, at the engine's real sizes: patterns of up to
// fourteen blocks, so that past six the window lends its room to the
// factorization. A few bytes of input piece the pattern from up to three
// units (random bytes, text of two or three letters, zeros ending in a one,
// random bytes below 255 ending in the one 255, or a short unit from the
// input, each up to eight blocks long) repeated and flawed, its first byte
// perhaps changed, or beginning and ending with one run of a unit, and the
// looked file from the pattern's prefixes, suffixes, flawed copies, the
// units, and its copies a border apart: the shapes whose periods are long,
// which read the most.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/input_reader.hpp"
#include "fuzz/search_check.hpp"
#include "search/vector_level.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::uint32_t block = file_block_size;
constexpr std::uint32_t longest_unit = 8 * block;
constexpr std::uint32_t longest_pattern = 14 * block;

Bytes unit_of(InputReader& input)
{
    const std::uint32_t kind = input.byte() % 5;
    Bytes unit(1 + input.number(3) % longest_unit);
    std::uint32_t state = input.byte() * 2654435761u + 1;
    unsigned char own[16];
    const std::uint32_t own_length = 1 + state % 16;
    for (unsigned char& byte : own) byte = static_cast<unsigned char>(input.byte());
    for (std::size_t i = 0; i < unit.size(); ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        switch (kind) {
        case 0: unit[i] = static_cast<unsigned char>(state); break;
        case 1: unit[i] = static_cast<unsigned char>('a' + state % (2 + (own[0] & 1))); break;
        case 2: unit[i] = i + 1 == unit.size() ? 1 : 0; break;
        case 3: unit[i] = i + 1 == unit.size() ? 255 : static_cast<unsigned char>(state % 255); break;
        default: unit[i] = own[i % own_length];
        }
    }
    return unit;
}

void append(Bytes& to, const Bytes& from, std::size_t begin, std::size_t end)
{
    to.insert(to.end(), from.begin() + static_cast<std::ptrdiff_t>(begin),
              from.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    InputReader input{data, size};
    const std::uint32_t way = input.byte() % 3;
    // The processor's best scanner with the plain way first, AVX2 with it,
    // and the two-way search alone.
    use_vector_level(way == 1 ? VectorLevel::avx2 : VectorLevel::best);
    engine_settings = EngineSettings{};
    engine_settings.plain_way_first = way != 2;
    std::vector<Bytes> units(1 + input.byte() % 3);
    for (Bytes& unit : units) unit = unit_of(input);

    MemoryFile pattern;
    const std::uint32_t m = 2 * block + 1 + input.number(3) % (longest_pattern - 2 * block);
    while (pattern.bytes.size() < m) {
        const Bytes& unit = units[input.byte() % units.size()];
        for (std::uint32_t copies = 1 + input.byte() % 4; copies > 0; --copies) append(pattern.bytes, unit, 0, unit.size());
        const std::uint32_t flaw = input.byte();
        if (flaw != 0) pattern.bytes[pattern.bytes.size() - 1 - input.number(2) % pattern.bytes.size()] ^= flaw;
    }
    pattern.bytes.resize(m);
    // Or the pattern begins and ends with one run of the first unit: the
    // run less whole units are its borders, and copies of it that far apart
    // stand at distances of a little over half of it that change.
    const Bytes& run_unit = units[0];
    std::uint32_t border = 0;
    if (input.byte() % 4 == 0) {
        border = 1 + input.number(3) % (m / 2);
        for (std::uint32_t i = 0; i < border; ++i)
            pattern.bytes[i] = pattern.bytes[m - border + i] = run_unit[i % run_unit.size()];
    }
    if (input.byte() & 1) pattern.bytes[0] ^= 0x4B;

    MemoryFile looked;
    const std::uint32_t n = m + input.number(3) % (m + 1);
    while (looked.bytes.size() < n) {
        const std::uint32_t at = input.number(3) % m;
        switch (input.byte() % (border > 0 ? 5 : 4)) {
        case 0: append(looked.bytes, pattern.bytes, 0, at + 1); break;
        case 1: append(looked.bytes, pattern.bytes, at, m); break;
        case 2:
            append(looked.bytes, pattern.bytes, 0, m);
            looked.bytes[looked.bytes.size() - m + at] ^= 1 + input.byte() % 255;
            break;
        case 3: {
            const Bytes& unit = units[at % units.size()];
            append(looked.bytes, unit, 0, unit.size());
            break;
        }
        default: {  // the pattern from a border on: after a copy, the next one
            const std::uint32_t whole_units = border / static_cast<std::uint32_t>(run_unit.size());
            const std::uint32_t from = border - input.byte() % (whole_units + 1) * static_cast<std::uint32_t>(run_unit.size());
            append(looked.bytes, pattern.bytes, from, m);
        }
        }
    }
    looked.bytes.resize(n);
    const std::int64_t start_offset = input.number(3) % (n - m + 1);
    check_search(pattern, looked, start_offset);
    return 0;
}
