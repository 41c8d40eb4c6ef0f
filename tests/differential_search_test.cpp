// The search against the plain search on shapes drawn at random, on any
// host, a cross build under emulation included: periodic text of a unit of
// 1 to 3000 bytes of two to four letters, random text of a few letters, runs
// of letters, random bytes; the pattern a piece cut from the looked file, as
// it is, with a byte changed or changed and placed further on; from the
// start or from a random offset; at the processor's best level, a lesser one
// or the portable code (a way at a level that the processor lacks is left
// out, and the test says so), the pattern held or read in blocks, with or
// without the plain way first. Each search is also held to the bounds on
// its work and on its reads. The test prints how many shapes of each family
// ran and how many answers were wrong; each wrong one fails it with its
// shape. It draws 300 shapes, or as many as TOOLS_DIFFERENTIAL_SHAPES says
// (the test command's run on each other architecture draws thousands).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "search/vector_level.hpp"
#include "tests/memory_search.hpp"
#include "tests/plain_search.hpp"
#include "tests/search_shapes.hpp"
#include "tests/test_helpers.hpp"
#include "tests/vector_levels.hpp"

namespace {

const char* const family_names[] = {"periodic", "random letters", "runs of letters", "random bytes"};
constexpr int family_count = 4;

struct Way {
    const char* name;
    VectorLevel level;
    EngineSettings settings;
};
const Way ways[] = {
    {"as built", VectorLevel::best, {}},
    {lesser_vector_level.second, lesser_vector_level.first, {}},
    {"portable", VectorLevel::portable, {}},
    {"in blocks, plain way first", VectorLevel::best, {0, true}},
    {"in blocks, two-way search alone", VectorLevel::portable, {0, false}},
};

unsigned char chunk_buffer[search_buffer_size];
unsigned char window_buffer[search_buffer_size];

std::size_t between(std::mt19937& random, std::size_t low, std::size_t high)
{
    return low + random() % (high - low + 1);
}

// A length from 1 to most, as often short as long.
std::size_t spread_length(std::mt19937& random, std::size_t most)
{
    const std::size_t top = between(random, 0, 16);
    return std::min(most, between(random, 1, std::size_t{1} << top));
}

Bytes letters_of(std::size_t count) { return Bytes("abcd").substr(0, count); }

Bytes looked_of_family(int family, std::mt19937& random, std::size_t n)
{
    const std::size_t letters = between(random, 2, 4);
    switch (family) {
    case 0: {
        Bytes unit = random_bytes(spread_length(random, 3000), static_cast<std::uint32_t>(random()));
        make_letters(unit, letters);
        Bytes looked = repeated(unit, n);
        for (std::size_t flaws = between(random, 0, 3); flaws > 0; --flaws)
            looked = changed_to_next(looked, random() % n, letters_of(letters));
        return looked;
    }
    case 1: {
        Bytes looked = random_bytes(n, static_cast<std::uint32_t>(random()));
        make_letters(looked, letters);
        return looked;
    }
    case 2: return runs_of_letters(letters_of(letters), n, between(random, 1, 300), static_cast<std::uint32_t>(random()));
    default: return random_bytes(n, static_cast<std::uint32_t>(random()));
    }
}

class DifferentialSearch : public AtVectorLevels {
protected:
    void TearDown() override
    {
        platform = host_platform;
        set_open_mode(AccessMode::read_write);
        engine_settings = {};
        AtVectorLevels::TearDown();
    }
};

TEST_F(DifferentialSearch, RandomShapesAgreeWithThePlainSearch)
{
    const char* asked = std::getenv("TOOLS_DIFFERENTIAL_SHAPES");
    const long shapes = asked != nullptr ? std::strtol(asked, nullptr, 10) : 300;
    constexpr std::uint32_t seed = 7;
    long ran[family_count] = {};
    long wrong = 0;
    for (long k = 0; k < shapes; ++k) {
        std::mt19937 random(seed * 1000003u + static_cast<std::uint32_t>(k));
        const int family = static_cast<int>(random() % family_count);
        const std::size_t n = between(random, 1, 400000);
        const Bytes looked_bytes = looked_of_family(family, random, n);
        const std::size_t m = spread_length(random, std::min<std::size_t>(n, 70000));
        const std::size_t cut_at = random() % (n - m + 1);
        Bytes pattern_bytes = looked_bytes.substr(cut_at, m);
        Bytes looked_copy = looked_bytes;
        const int kind = static_cast<int>(random() % 3);  // as it is, changed, changed and placed further on
        if (kind > 0) pattern_bytes = changed_to_next(pattern_bytes, random() % m, letters_of(4));
        if (kind == 2 && cut_at + m < n) looked_copy.replace(between(random, cut_at, n - m), m, pattern_bytes);
        const auto start = static_cast<std::int64_t>(random() % 2 == 0 ? 0 : random() % (n + 2));
        const Way& way = ways[random() % (sizeof ways / sizeof ways[0])];
        if (!take_level(way.level, way.name)) continue;
        engine_settings = way.settings;

        MemoryFile pattern{{pattern_bytes.begin(), pattern_bytes.end()}};
        MemoryFile looked{{looked_copy.begin(), looked_copy.end()}};
        const CountedSearch counted = search_memory_files(pattern, looked, start, chunk_buffer, window_buffer);
        platform = host_platform;
        const std::int64_t expected = plain_search(pattern.bytes, looked.bytes, start);
        const auto passed = static_cast<std::int64_t>(n) - std::min<std::int64_t>(start, static_cast<std::int64_t>(n));
        const bool right = counted.opened && counted.offset == expected;
        const bool within = within_bounds(counted, passed, static_cast<std::int64_t>(m));
        ++ran[family];
        if (!right || !within) ++wrong;
        EXPECT_TRUE(right && within) << "shape " << k << " (" << family_names[family] << ", n " << n << ", m " << m
                                     << ", kind " << kind << ", start " << start << ", " << way.name << "): found "
                                     << counted.offset << ", expected " << expected
                                     << (within ? "" : ", past a bound on its work");
    }
    std::printf("differential search: %ld shapes (", shapes);
    for (int family = 0; family < family_count; ++family)
        std::printf("%s%s %ld", family == 0 ? "" : ", ", family_names[family], ran[family]);
    std::printf("), %ld wrong\n", wrong);
}

}  // namespace
