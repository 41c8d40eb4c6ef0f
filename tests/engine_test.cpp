// The windowed search against a plain in-memory search: the first occurrence
// at or after the start offset, over sizes around every edge of the window,
// the held pattern and the pattern's blocks, on random and on repetitive
// data and on shapes drawn at random, in every way the engine can take; and
// every search held to the bounds on its work and on the bytes it reads
// that the engine states.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>

#include "search/engine.hpp"
#include "search/factorization.hpp"
#include "search/search_sizes.hpp"
#include "search/vector_level.hpp"
#include "tests/memory_search.hpp"
#include "tests/plain_search.hpp"
#include "tests/search_shapes.hpp"
#include "tests/test_helpers.hpp"
#include "tests/vector_levels.hpp"

namespace {

constexpr auto block = static_cast<std::int64_t>(file_block_size);
constexpr auto window_capacity = static_cast<std::int64_t>(search_window_size);
constexpr std::int64_t held_limit = EngineSettings{}.held_pattern_limit;
constexpr std::int64_t mebibyte = 1048576;

struct Placement {
    std::int64_t offset;
    Bytes bytes;
};

// Random bytes with the placements copied over them.
Bytes looked_file_with(std::int64_t size, const std::vector<Placement>& placements, std::uint32_t seed)
{
    Bytes looked = random_bytes(static_cast<std::size_t>(size), seed);
    for (const Placement& placement : placements)
        if (placement.offset >= 0 && placement.offset + static_cast<std::int64_t>(placement.bytes.size()) <= size)
            looked.replace(static_cast<std::size_t>(placement.offset), placement.bytes.size(), placement.bytes);
    return looked;
}

// ---- The search over files in memory, and over files on disk -------------------

unsigned char chunk_buffer[file_block_size];
unsigned char window_buffer[file_block_size];

// Puts back what a test changes outside the engine and in its settings, even
// where an assertion ends the test early: the host's platform table, the
// open mode the support layer starts with, the settings, the vector level.
class SearchTest : public AtVectorLevels {
protected:
    void TearDown() override
    {
        platform = host_platform;
        set_open_mode(AccessMode::read_write);
        engine_settings = {};
        AtVectorLevels::TearDown();
    }
};

// The ways the engine can take: its own choice at the processor's best, at
// the portable code and at a lesser level, a pattern of any size read in
// blocks with and without the plain way first, and a held pattern with the
// two-way search alone.
struct SearchWay {
    const char* name;
    VectorLevel level;
    EngineSettings settings;
};
const SearchWay search_ways[] = {
    {"as built", VectorLevel::best, {}},
    {"portable", VectorLevel::portable, {}},
    {lesser_vector_level.second, lesser_vector_level.first, {}},
    {"in blocks, plain way first", VectorLevel::best, {0, true}},
    {"in blocks, two-way search alone", VectorLevel::portable, {0, false}},
    {"held, two-way search alone", lesser_vector_level.first, {held_limit, false}},
};

// False where the processor lacks the way's level: the test goes on
// without it, and ends saying so.
bool take_way(const SearchWay& way)
{
    engine_settings = way.settings;
    return take_level(way.level, way.name);
}

// The two files in memory, behind the platform table, every byte that the
// engine reads and all of its work counted, and held to the bounds.
CountedSearch search_in_memory(const Bytes& pattern, const Bytes& looked, std::int64_t start)
{
    MemoryFile pattern_bytes{{pattern.begin(), pattern.end()}};
    MemoryFile looked_bytes{{looked.begin(), looked.end()}};
    const CountedSearch counted = search_memory_files(pattern_bytes, looked_bytes, start, chunk_buffer, window_buffer);
    platform = host_platform;
    set_open_mode(AccessMode::read_write);
    EXPECT_TRUE(counted.opened);
    EXPECT_EQ(recorded_failure(), 0);
    const auto m = static_cast<std::int64_t>(pattern.size());
    const std::int64_t n = std::max<std::int64_t>(static_cast<std::int64_t>(looked.size()) - start, 0);
    EXPECT_TRUE(within_bounds(counted, n, m))
        << "m " << m << ", n " << n << ": " << counted.bytes_read << " bytes read, " << counted.work.scanner_stops
        << " stops, " << counted.work.vector_calls << " vector calls, " << counted.work.bytes_stepped
        << " bytes stepped, " << counted.work.bytes_in_bulk << " in bulk";
    // A held pattern is read once, and each looked byte from the start on
    // at most once.
    if (m <= engine_settings.held_pattern_limit) {
        EXPECT_LE(counted.bytes_read, n + m) << "m " << m << ", n " << n;
    }
    return counted;
}

std::int64_t search_on_disk(const std::string& pattern_path, const std::string& looked_path, std::int64_t start)
{
    ByteFile pattern_file;
    ByteFile looked_file;
    set_open_mode(AccessMode::read_only);
    EXPECT_EQ(open_file(pattern_file, pattern_path.c_str()), 0);
    EXPECT_EQ(open_file(looked_file, looked_path.c_str()), 0);
    SearchOutcome outcome = search(pattern_file, looked_file, file_size(pattern_file), file_size(looked_file), start,
                                   chunk_buffer, window_buffer);
    EXPECT_EQ(recorded_failure(), 0);
    close_file(pattern_file);
    close_file(looked_file);
    return outcome.found ? outcome.offset : -1;
}

// Every way, from the start offsets where a search can go wrong.
void expect_same_as_plain_search(const std::vector<SearchCase>& cases, bool every_start = true)
{
    for (const SearchCase& c : cases) {
        auto m = static_cast<std::int64_t>(c.pattern.size());
        auto n = static_cast<std::int64_t>(c.looked.size());
        if (m > n) continue;
        const std::int64_t first = plain_search(c.pattern, c.looked, 0);
        std::vector<std::int64_t> starts = {0};
        if (every_start) {
            starts.insert(starts.end(), {1, n - m, n - m + 1, n, n + 1, n + 70000});
            if (first >= 0) starts.insert(starts.end(), {first, first + 1, first + window_capacity - m + 1});
        }
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        for (std::int64_t start : starts) {
            if (start < 0) continue;
            const std::int64_t expected = start <= first || first < 0 ? first : plain_search(c.pattern, c.looked, start);
            for (const SearchWay& way : search_ways) {
                if (!take_way(way)) continue;
                EXPECT_EQ(search_in_memory(c.pattern, c.looked, start).offset, expected)
                    << c.name << ", start offset " << start << ", " << way.name;
            }
        }
    }
}

// ---- Random data, and the edges of the window and the pattern's blocks -----------

std::vector<SearchCase> random_cases()
{
    std::vector<SearchCase> cases;
    const std::int64_t pattern_sizes[] = {0,     1,         7,         1023,          1024,          1025,
                                          40000, block - 1, block,     block + 1,     held_limit - 1, held_limit,
                                          held_limit + 1, 140000};
    std::uint32_t seed = 1;
    for (std::int64_t m : pattern_sizes) {
        Bytes pattern = random_bytes(static_cast<std::size_t>(m), seed++);
        auto pattern_size = static_cast<std::size_t>(m);
        Bytes prefix = pattern.substr(0, std::min<std::size_t>(pattern_size, 1024));
        for (std::int64_t at : {std::int64_t{0}, std::int64_t{1}, block, 2 * block + 1}) {
            // Earlier candidates that fail: the prefix alone, the pattern
            // spoiled in its last byte and past its first block.
            std::vector<Placement> placements = {
                {at - 4000, prefix},
                {at - m - 70000, spoiled(pattern, pattern_size - 1)},
                {at - m - 9, spoiled(pattern, static_cast<std::size_t>(block) + 3)},
                {at - m - 1, spoiled(pattern, pattern_size - 1)},
                {at, pattern},
            };
            cases.push_back({"size " + std::to_string(m) + " at " + std::to_string(at), pattern,
                             looked_file_with(at + m + 3001, placements, seed++)});
        }
        // No full occurrence: near misses everywhere, the prefix at the very end.
        std::int64_t size = std::max<std::int64_t>(3 * block, 2 * m + 10);
        std::vector<Placement> misses = {
            {0, spoiled(pattern, pattern_size / 2)},
            {block - static_cast<std::int64_t>(prefix.size()), spoiled(pattern, pattern_size - 1)},
            {size - static_cast<std::int64_t>(prefix.size()), prefix},
        };
        cases.push_back({"size " + std::to_string(m) + " absent", pattern, looked_file_with(size, misses, seed++)});
    }
    return cases;
}

TEST_F(SearchTest, FindsWhatAPlainSearchFindsOnRandomData)
{
    expect_same_as_plain_search(random_cases());
}

// The last candidate that a window holds, and the first of the next one.
// The first window holds window_capacity bytes from the start; a scanner
// keyed on the pattern's places below `span` (the whole of a held pattern,
// the first two blocks of one read in blocks, for the plain way) takes the
// candidates up to window_capacity - span from it, and the next window
// begins at the next candidate, so that its last is as far on again.
TEST_F(SearchTest, FindsMatchesAtTheEdgesOfTheWindows)
{
    for (std::int64_t m : {std::int64_t{1}, std::int64_t{17}, std::int64_t{1000}, block, held_limit, held_limit + 1,
                           3 * block + 5}) {
        const Bytes pattern = random_bytes(static_cast<std::size_t>(m), static_cast<std::uint32_t>(m));
        const std::int64_t span = std::min(m, search_anchor_span);
        const std::int64_t last_of_first = window_capacity - span;
        const std::int64_t last_of_second = last_of_first + 1 + window_capacity - span;
        for (std::int64_t at : {last_of_first - 1, last_of_first, last_of_first + 1, last_of_first + 2,
                                last_of_second, last_of_second + 1}) {
            const Bytes looked = looked_file_with(last_of_second + 3 * m + 100, {{at, pattern}}, 7);
            const std::int64_t expected = plain_search(pattern, looked, 0);
            for (const SearchWay& way : search_ways) {
                if (!take_way(way)) continue;
                EXPECT_EQ(search_in_memory(pattern, looked, 0).offset, expected)
                    << m << " bytes at " << at << ", " << way.name;
            }
        }
    }
}

TEST_F(SearchTest, BoundaryShapes)
{
    Bytes pattern = random_bytes(2048, 77);
    Bytes looked = random_bytes(200000, 78);
    std::vector<SearchCase> cases = {
        // The first half of a 2048-byte pattern at the very end: not found.
        {"half at the end", pattern, looked + pattern.substr(0, 1024)},
        {"pattern ends at the end", pattern, looked + pattern},
        {"both empty", "", ""},
        {"empty pattern", "", looked.substr(0, 10)},
        {"whole file", looked.substr(0, 70000), looked.substr(0, 70000)},
    };
    // A candidate that fails in its last byte only, running past the end of
    // a window, before the real match.
    Bytes pattern_1025 = random_bytes(1025, 81);
    for (std::int64_t past_end : {1, 512, 1024}) {
        Bytes looked_1025 = looked_file_with(window_capacity + 5000,
                                             {{window_capacity - 1025 + past_end, spoiled(pattern_1025, 1024)},
                                              {window_capacity + 2000, pattern_1025}},
                                             82);
        cases.push_back({"1025 bytes failing in the last, " + std::to_string(past_end) + " past the window",
                         pattern_1025, looked_1025});
    }
    // Around the largest pattern held whole, across the end of a window.
    for (std::int64_t m : {held_limit - 1, held_limit, held_limit + 1}) {
        Bytes long_pattern = random_bytes(static_cast<std::size_t>(m), 83);
        cases.push_back({"held limit " + std::to_string(m) + " across a window's end", long_pattern,
                         looked_file_with(window_capacity + m, {{window_capacity - m / 2, long_pattern}}, 84)});
    }
    // A pattern of several blocks, with near copies that fail at each side of
    // the blocks' ends.
    Bytes blocks = random_bytes(static_cast<std::size_t>(3 * block + 5), 85);
    std::vector<Placement> near_copies;
    std::int64_t at = 1000;
    for (std::int64_t flaw : {block - 1, block, 2 * block - 1, 2 * block, 3 * block}) {
        near_copies.push_back({at, spoiled(blocks, static_cast<std::size_t>(flaw))});
        at += 70001;
    }
    near_copies.push_back({at, blocks});
    cases.push_back({"several blocks, near copies", blocks, looked_file_with(at + 4 * block, near_copies, 86)});
    expect_same_as_plain_search(cases);

    TempFolder folder;
    const std::string pattern_path = folder.file("pattern");
    const std::string looked_path = folder.file("looked");
    for (const SearchCase& c : cases) {
        write_file(pattern_path, c.pattern);
        write_file(looked_path, c.looked);
        auto m = static_cast<std::int64_t>(c.pattern.size());
        auto n = static_cast<std::int64_t>(c.looked.size());
        for (std::int64_t start : {std::int64_t{0}, n - m, n + 1}) {
            if (start < 0 || m > n) continue;
            EXPECT_EQ(search_on_disk(pattern_path, looked_path, start), plain_search(c.pattern, c.looked, start))
                << c.name << " on disk, start offset " << start;
        }
    }
}

// A match that would end one byte past the looked file, where the window's
// byte past the file still holds, from a search before, the pattern's last
// byte: a loop whose last step looks one byte too far finds it.
TEST_F(SearchTest, SeesNoMatchPastTheEndOfTheFile)
{
    for (std::int64_t m : {std::int64_t{1}, std::int64_t{2}, std::int64_t{16}, std::int64_t{63}, std::int64_t{64},
                           std::int64_t{65}, std::int64_t{300}, held_limit + 70}) {
        const Bytes pattern = random_bytes(static_cast<std::size_t>(m), static_cast<std::uint32_t>(m + 5));
        for (std::int64_t lead : {std::int64_t{0}, std::int64_t{1}, std::int64_t{31}, std::int64_t{200}, std::int64_t{4097}}) {
            const Bytes whole = looked_file_with(lead + m, {{lead, pattern}}, static_cast<std::uint32_t>(lead));
            const Bytes cut = whole.substr(0, whole.size() - 1);
            for (const SearchWay& way : search_ways) {
                if (!take_way(way)) continue;
                EXPECT_EQ(search_in_memory(pattern, whole, 0).offset, plain_search(pattern, whole, 0))
                    << m << " bytes after " << lead << ", " << way.name;
                EXPECT_EQ(search_in_memory(pattern, cut, 0).offset, plain_search(pattern, cut, 0))
                    << m << " bytes after " << lead << ", cut, " << way.name;
            }
        }
    }
}

// ---- Repetitive data ----------------------------------------------------------------

// Zero-filled and periodic data, where anchors stand at nearly every offset
// and most candidates fail late.
TEST_F(SearchTest, RepetitiveShapes)
{
    auto zeros = [](std::size_t count) { return Bytes(count, '\0'); };
    const Bytes one = "\x01";
    const Bytes noise = random_bytes(70000, 90);
    const Bytes block_unit = random_bytes(5000, 91);
    Bytes periodic_pattern = repeated("ab", 3000) + "b" + repeated("ab", 3000);
    // Periodic text with scattered flaws (a byte of the unit at the wrong
    // place); the pattern is a piece of it that holds some, so candidates
    // differ from it in single bytes anywhere and no byte of it is rare.
    auto flawed = [&](const Bytes& unit, std::size_t size, std::size_t spacing, std::uint32_t seed) {
        Bytes text = repeated(unit, size);
        std::mt19937 generator(seed);
        for (std::size_t at = generator() % spacing; at < size; at += 1 + generator() % spacing)
            text[at] = unit[generator() % unit.size()];
        return text;
    };
    const Bytes flawed_text = flawed("abcab", 300000, 300, 92);
    const Bytes sparse_flaws = flawed(Bytes("\0\0\0\x01", 4), 300000, 20000, 93);
    std::vector<SearchCase> cases = {
        {"periodic text with flaws, short piece", flawed_text.substr(250000, 1500), flawed_text},
        {"periodic text with flaws, long piece", flawed_text.substr(240000, 6000), flawed_text},
        {"zeros with flaws, long piece", sparse_flaws.substr(200000, 30000), sparse_flaws},
        {"zeros with flaws, piece longer than a window", sparse_flaws.substr(150000, 100000), sparse_flaws},
        {"zeros, 2048 zeros and a one at the end", zeros(2048) + one, zeros(300000) + one},
        {"zeros, 70000 zeros and a one at the end", zeros(70000) + one, zeros(300000) + one},
        {"zeros, 70000 zeros and a one absent", zeros(70000) + one, zeros(300000)},
        {"zeros, ones every 1000 bytes", zeros(70000) + one, repeated(zeros(999) + one, 300000) + zeros(70000) + one},
        {"zeros, a one in the middle of a long pattern", zeros(30000) + one + zeros(50000),
         repeated(zeros(4999) + one, 200000) + zeros(30000) + one + zeros(50000) + one},
        {"zeros, zeros everywhere", zeros(5000), zeros(200000)},
        // A right half of zeros, which stand at every offset, after a left
        // half that stands nowhere.
        {"zeros, a byte and two zeros", "\xF2" + zeros(2), zeros(30976)},
        {"zeros, a byte and a few zeros", "\xF2" + zeros(5), zeros(30976)},
        {"zeros, longer zeros everywhere", zeros(100000), zeros(200000)},
        {"zeros, a late one in a long pattern", zeros(60000) + one + zeros(100), zeros(250000) + one + zeros(100)},
        {"zero prefix then long noise", zeros(1024) + noise, zeros(150000) + zeros(1024) + noise + zeros(10)},
        {"zero prefix then long noise, absent", zeros(1024) + noise, zeros(150000) + zeros(1024) + noise.substr(0, 69999)},
        {"periodic text, one break", periodic_pattern, repeated("ab", 200000) + periodic_pattern},
        {"periodic text, absent", periodic_pattern, repeated("ab", 200000)},
        {"periodic text, long pattern", repeated("ab", 66000) + "b", repeated("ab", 70000) + "b"},
        {"repeated blocks", repeated(block_unit, 16000), repeated(block_unit, 200000)},
        {"repeated blocks, spoiled", spoiled(repeated(block_unit, 16000), 15000), repeated(block_unit, 200000)},
        {"repeated blocks, long", repeated(block_unit, 80000) + one, repeated(block_unit, 250000) + one},
    };
    expect_same_as_plain_search(cases);
}

// Zeros and short periods, with patterns that are pieces of the same data
// but for one flawed byte at the start, in the middle or at the end, with
// sizes around every edge; the looked file holds the pattern at its end or
// not at all.
std::vector<SearchCase> flawed_periods(std::int64_t smallest, std::int64_t largest)
{
    std::vector<SearchCase> cases;
    const Bytes units[] = {Bytes(1, '\0'), "ab", "abc", "abcabcd"};
    const std::int64_t sizes[] = {1023, 1025, block - 1, block + 1, held_limit - 1, held_limit + 1, 256000, 2 * mebibyte};
    for (std::int64_t m : sizes) {
        if (m < smallest || m > largest) continue;
        for (const Bytes& unit : units) {
            if (m > 256000 && unit.size() > 2) continue;  // the largest on two units only, for time
            auto pattern_size = static_cast<std::size_t>(m);
            Bytes fill = repeated(unit, std::max<std::size_t>(2 * pattern_size, 150000));
            Bytes whole = repeated(unit, pattern_size);
            std::string name = std::to_string(m) + " bytes of period " + std::to_string(unit.size());
            cases.push_back({name + ", unflawed", whole, fill});
            for (std::size_t flaw : {std::size_t{0}, pattern_size / 2, pattern_size - 1}) {
                Bytes pattern = whole;
                pattern[flaw] = '\x01';
                std::string flawed = name + ", flawed at " + std::to_string(flaw);
                cases.push_back({flawed + ", absent", pattern, fill});
                cases.push_back({flawed + ", at the end", pattern, fill + pattern});
            }
        }
    }
    return cases;
}

TEST_F(SearchTest, FlawedPeriods)
{
    expect_same_as_plain_search(flawed_periods(0, 256000));
}

TEST_F(SearchTest, FlawedPeriodsOfTwoMebibytes)
{
    expect_same_as_plain_search(flawed_periods(256001, 2 * mebibyte), false);
}

// The families of shapes that once took tens of times the time to read the
// files, smaller: periodic text of short periods with a piece flawed
// anywhere; runs of a few letters, as in bitmaps; a looked file whose first
// bytes are unlike the rest; long periodic patterns with a flaw just past
// the first block, in the middle and near the end.
std::vector<SearchCase> slow_families()
{
    std::vector<SearchCase> cases;
    for (const Bytes unit : {"ab", "abc", "abcdef", "abcdefghijklmno"}) {
        for (std::size_t m : {std::size_t{1024}, std::size_t{40000}, static_cast<std::size_t>(held_limit + 3000)}) {
            for (std::size_t flaw_at : {std::size_t{0}, std::size_t{1}, m / 2, m - 2, m - 1})
                for (bool placed : {false, true})
                    cases.push_back(periodic_with_flawed_piece(unit, 3 * mebibyte / 2, m, flaw_at, placed));
        }
    }
    for (const Bytes& letters : {Bytes("\0\xFF", 2), Bytes("abc"), Bytes("\x10\x20\x30\x40")})
        for (std::size_t longest_run : {4, 40})
            for (std::size_t m : {std::size_t{700}, std::size_t{20000}, static_cast<std::size_t>(3 * block)})
                for (bool changed : {false, true})
                    cases.push_back(runs_with_piece(letters, mebibyte, m, longest_run, changed,
                                                    static_cast<std::uint32_t>(m + longest_run)));
    cases.push_back(unlike_start(32 * 1024, 2 * mebibyte, 1024));
    cases.push_back(unlike_start(100000, 2 * mebibyte, 60000));
    for (const Bytes unit : {"ab", "abcdef", "abc\xFF"}) {
        const std::size_t m = 2 * mebibyte;
        for (std::size_t swap_at : {std::size_t{64600}, m / 2, m - 100})
            cases.push_back(long_periodic_with_swap(unit, m, swap_at, 4096));
    }
    return cases;
}

TEST_F(SearchTest, ShapesOfTheSlowFamilies)
{
    expect_same_as_plain_search(slow_families(), false);
}

// Patterns of a short period (a run, a period of four, one of 13, ones whose
// first period holds no byte once, but a pair or three bytes side by side)
// in text of the same period flawed at random gaps a
// little shorter and a little longer than the pattern, so that stretches of
// the period end just before, at and past its length; stretches whose
// period is not a turn of the pattern's (the landmark standing twice a
// period, or not at all); the pattern at the end or absent.
TEST_F(SearchTest, PeriodicPatternsInPeriodicTextFlawedAtRandomGaps)
{
    std::vector<SearchCase> cases;
    std::mt19937 rng(33);
    const Bytes units[] = {"a", "abcd", "abcdefghijklm", "aab", "cbbc", "aabbabab", "abaaab"};
    for (const Bytes& unit : units)
        for (std::size_t periods : {std::size_t{5}, std::size_t{9}, std::size_t{40}})
            for (std::size_t longest_gap : {periods * unit.size() - 2, periods * unit.size() + 3}) {
                const Bytes pattern = repeated(unit, periods * unit.size());
                Bytes looked = repeated(unit, 300000);
                for (std::size_t at = rng() % longest_gap; at < looked.size(); at += 1 + rng() % longest_gap)
                    looked[at] = static_cast<char>(looked[at] + 1);
                // Stretches of a period that is no turn of the pattern's.
                for (std::size_t at = 1000; at + 4 * pattern.size() < looked.size(); at += 50000) {
                    Bytes other = unit;
                    other[other.size() / 2] = unit.size() > 1 ? unit[0] : 'b';
                    looked.replace(at, 3 * pattern.size(), repeated(other, 3 * pattern.size()));
                }
                const std::string name = std::to_string(pattern.size()) + " bytes of period " + std::to_string(unit.size()) +
                                         ", gaps to " + std::to_string(longest_gap);
                cases.push_back({name, pattern, looked});
                cases.push_back({name + ", at the end", pattern, looked + pattern});
            }
    // The pattern right after the byte that breaks a stretch that failed.
    for (const Bytes& unit : units) {
        const Bytes pattern = repeated(unit, 9 * unit.size());
        Bytes other = unit;
        other[other.size() / 2] = unit.size() > 1 ? unit[0] : 'b';
        for (std::size_t more : {std::size_t{0}, std::size_t{1}, unit.size() + 1})
            cases.push_back({"period " + std::to_string(unit.size()) + ", after a stretch that fails, " + std::to_string(more), pattern,
                             repeated(other, 3 * pattern.size() + more) + pattern});
    }
    expect_same_as_plain_search(cases, false);
}

// A held periodic pattern, whose left half a full right half is followed by
// at every period, and the looked bytes of its left half flawed so that
// each such left half differs: the search remembers what agreed already.
TEST_F(SearchTest, PeriodicPatternsWhoseLeftHalvesDiffer)
{
    std::vector<SearchCase> cases;
    std::mt19937 rng(17);
    for (std::size_t period : {std::size_t{7}, std::size_t{40}, std::size_t{131}, std::size_t{70001}}) {
        const Bytes unit = random_bytes(period, static_cast<std::uint32_t>(period));
        const std::size_t m = period > 1000 ? 4 * period + 3 : 25 * period + 5;
        const Bytes pattern = repeated(unit, m);
        for (int trial = 0; trial < 6; ++trial) {
            Bytes looked = repeated(unit, 12 * m);
            for (std::size_t at = rng() % period; at < looked.size(); at += period + rng() % (3 * period))
                looked[at] ^= static_cast<char>(1 + rng() % 255);
            if (trial % 2 == 0) looked.replace(6 * m + period * (rng() % 6), m, pattern);
            cases.push_back({"period " + std::to_string(period) + ", trial " + std::to_string(trial), pattern, looked});
        }
    }
    expect_same_as_plain_search(cases, false);
}

// A periodic pattern after a copy of it with a byte of its first period
// changed, so that at some its left half differs: the candidate one period
// on agrees already over the pattern's first m - period bytes and not one
// byte more, so the looked bytes just past them are compared, a flaw there
// seen. Or that period is of other bytes, so that the scanner passes the
// candidate, and a copy follows with a byte of its first m - period changed:
// what agreed holds only for that one candidate.
TEST_F(SearchTest, ComparesAPeriodicPatternOnFromTheBytesThatAgreeAlready)
{
    std::vector<SearchCase> cases;
    for (std::size_t period : {std::size_t{40}, std::size_t{300}, std::size_t{5000}}) {
        const Bytes pattern = repeated(random_bytes(period, static_cast<std::uint32_t>(period)), 3 * period + period / 2);
        const std::size_t agreeing = pattern.size() - period;
        // The left half lies within the first period.
        for (std::size_t left_flaw = 0; left_flaw < period; left_flaw += 1 + period / 32) {
            Bytes flawed = pattern;
            flawed[left_flaw] ^= 0x21;
            const std::string name = "period " + std::to_string(period) + ", left half flawed at " + std::to_string(left_flaw);
            for (std::size_t tail_flaw : {std::size_t{0}, std::size_t{1}, period}) {
                Bytes tail = pattern.substr(agreeing);
                if (tail_flaw < period) tail[tail_flaw] ^= 0x44;
                cases.push_back({name + (tail_flaw < period ? ", the period after flawed at " + std::to_string(tail_flaw) : ""),
                                 pattern, flawed + tail});
            }
            Bytes copy = pattern;
            copy[agreeing / 2 + left_flaw] ^= 0x44;
            cases.push_back({name + ", other bytes, a copy flawed at " + std::to_string(agreeing / 2 + left_flaw), pattern,
                             flawed + random_bytes(period, 3) + copy});
        }
    }
    expect_same_as_plain_search(cases);
}

// Shapes of long periods, on which the factorization walks far apart and
// the plain way hands over in the middle of long compares.
TEST_F(SearchTest, LongPeriodsPiecedTogether)
{
    std::vector<SearchCase> cases;
    for (std::uint32_t seed = 1; seed <= 6; ++seed) cases.push_back(pieced_shape(seed, 6, file_block_size));
    cases.push_back(first_byte_off_a_period(static_cast<std::size_t>(5 * block), static_cast<std::size_t>(3 * block) + 7, 5, 4));
    cases.push_back(copies_at_changing_distances(static_cast<std::size_t>(4 * block), static_cast<std::size_t>(2 * block) + 1000,
                                                 100, 3, 0, 12, 47));
    // Three copies of a unit, looked for in six with a flaw before the third,
    // so that the first two candidates fail at two thirds and one third of
    // the pattern and the plain way may hand over in the middle of the
    // compare that would succeed.
    for (std::int64_t unit_size : {block + 1, 3 * block + 5}) {
        const Bytes unit = random_bytes(static_cast<std::size_t>(unit_size), static_cast<std::uint32_t>(unit_size));
        Bytes looked = repeated(unit, static_cast<std::size_t>(6 * unit_size));
        looked[static_cast<std::size_t>(2 * unit_size - 1)] ^= 1;
        cases.push_back({"three copies of " + std::to_string(unit_size) + " in six, a flaw before the third",
                         repeated(unit, static_cast<std::size_t>(3 * unit_size)), looked});
    }
    expect_same_as_plain_search(cases, false);
}

// A periodic pattern over and over, each copy flawed in its left half (at
// places that change from copy to copy, so that the scanner cannot key on
// one) and followed by one more period whose first byte is flawed: at each
// copy the right half agrees and the left half differs, and the candidate a
// period on stands at every place of the pattern but one, the first of its
// last period. Compared on from the bytes that agreed already, that
// candidate costs a byte, and each looked byte is compared about once;
// compared from the right half's first byte again, nearly twice.
TEST_F(SearchTest, TheTwoWaySearchComparesAPeriodicPatternOnFromWhatAgreedAlready)
{
    for (std::size_t period : {std::size_t{300}, std::size_t{1000}}) {
        const Bytes unit = random_bytes(period, static_cast<std::uint32_t>(period));
        const Bytes pattern = repeated(unit, 20 * period);
        PatternSource held;
        held.size = static_cast<std::int64_t>(pattern.size());
        held.held = reinterpret_cast<const unsigned char*>(pattern.data());
        const Factorization factors = factorize(held);
        ASSERT_TRUE(factors.periodic && factors.critical >= 20) << period;
        Bytes looked;
        for (std::size_t k = 0; looked.size() < 2 * static_cast<std::size_t>(mebibyte); ++k) {
            Bytes copy = pattern + unit;
            copy[k * 7 % static_cast<std::size_t>(factors.critical + 1)] ^= 0x40;
            copy[pattern.size()] ^= 0x40;
            looked += copy;
        }
        for (const auto& [level, level_name] : {std::pair{VectorLevel::portable, "portable"}, std::pair{VectorLevel::best, "best"}}) {
            use_vector_level(level);
            engine_settings = {held_limit, false};
            const CountedSearch counted = search_in_memory(pattern, looked + pattern, 0);
            EXPECT_EQ(counted.offset, static_cast<std::int64_t>(looked.size())) << period << ", " << level_name;
            EXPECT_LT(counted.work.bytes_in_bulk, 3 * static_cast<std::int64_t>(looked.size()) / 2)
                << "period " << period << ", " << level_name;
        }
    }
}

// Patterns whose period is the shift after a left half that differs, a^k b
// a^k (its left half its border) and a^k b (its period its length), each
// after a copy of it with a byte of the left half changed: there the right
// half agrees and the left half does not, and the pattern stands one period
// on, which a longer shift would pass.
TEST_F(SearchTest, FindsThePatternAPeriodAfterACandidateWhoseLeftHalfDiffers)
{
    std::vector<SearchCase> cases;
    for (std::size_t k : {1, 2, 5, 64, 3000, 70000})
        for (const Bytes letters : {"ab", "ba"})
            for (bool bordered : {true, false})
                for (std::size_t flaw : {std::size_t{0}, k / 2, k - 1}) {
                    const Bytes half(k, letters[0]);
                    const Bytes pattern = half + letters[1] + (bordered ? half : "");
                    const std::size_t period = bordered ? k + 1 : pattern.size();
                    Bytes looked = pattern;
                    looked[flaw] = letters[1];
                    looked += pattern.substr(pattern.size() - period);
                    cases.push_back({letters + (bordered ? " bordered, " : ", ") + std::to_string(k) +
                                         " letters before the other, the left half flawed at " + std::to_string(flaw),
                                     pattern, looked});
                }
    expect_same_as_plain_search(cases);
}

// a^1000 b after traps a^L c a^(999 - L) b b: at each, the right half (the
// last b) agrees and the left half differs at the c, and one byte on the
// trap's a^(999 - L) b stands for all but the first byte of the left half.
// A pattern taken as periodic there would be found one byte into a trap.
TEST_F(SearchTest, FindsNothingInTrapsWhoseLeftHalfRepeatsButForItsFirstByte)
{
    const Bytes pattern = Bytes(1000, 'a') + "b";
    Bytes looked;
    for (std::size_t left = 0; left < 1000; left += 37) looked += Bytes(left, 'a') + "c" + Bytes(999 - left, 'a') + "bb";
    const std::vector<SearchCase> cases = {{"traps alone", pattern, looked}, {"traps, then the pattern", pattern, looked + pattern}};
    expect_same_as_plain_search(cases);
}

// Every pattern on a small alphabet up to a length, in texts that hold
// every short word and near copies of the pattern: the two-way search's
// shifts and memory, with the pattern held and read in blocks.
void for_every_word(const Bytes& alphabet, std::size_t longest, const std::function<void(const Bytes&)>& use)
{
    std::vector<Bytes> words = {""};
    for (std::size_t length = 1; length <= longest; ++length) {
        std::vector<Bytes> longer;
        for (const Bytes& word : words)
            for (char letter : alphabet) longer.push_back(word + letter);
        for (const Bytes& word : longer) use(word);
        words = std::move(longer);
    }
}

// Texts in which the word nearly stands again and again: every copy with one
// letter changed, then the word; the word's start repeated, then the word.
std::vector<Bytes> near_copy_texts(const Bytes& word, const Bytes& alphabet)
{
    Bytes changed;
    for (std::size_t at = 0; at < word.size(); ++at)
        for (char letter : alphabet)
            if (letter != word[at]) {
                Bytes copy = word;
                copy[at] = letter;
                changed += copy;
            }
    Bytes overlapping;
    for (std::size_t length = 1; length < word.size(); ++length) overlapping += word.substr(0, length);
    return {changed + word, overlapping + word, word.substr(1) + word + word};
}

void expect_two_way_finds_every_word(const Bytes& alphabet, std::size_t longest)
{
    for_every_word(alphabet, longest, [&](const Bytes& word) {
        for (const Bytes& text : near_copy_texts(word, alphabet)) {
            for (const EngineSettings settings : {EngineSettings{held_limit, false}, EngineSettings{0, false}}) {
                engine_settings = settings;
                for (std::int64_t start : {0, 1}) {
                    ASSERT_EQ(search_in_memory(word, text, start).offset, plain_search(word, text, start))
                        << word << " in " << text.substr(0, 80) << " from " << start
                        << (settings.held_pattern_limit == 0 ? ", in blocks" : ", held");
                }
            }
        }
    });
}

TEST_F(SearchTest, TwoWaySearchFindsEveryWordOfTwoLetters)
{
    expect_two_way_finds_every_word("ab", 10);
}

TEST_F(SearchTest, TwoWaySearchFindsEveryWordOfThreeLetters)
{
    expect_two_way_finds_every_word("abc", 6);
}

// A right half that stands at every offset after a left half that stands
// nowhere: the scanner keys on the left half's byte, held or read in
// blocks, and stops hardly at all.
TEST_F(SearchTest, KeysOnTheLeftHalfWhereTheRightHalfStandsEverywhere)
{
    const Bytes zeros(1048576, '\0');
    for (const Bytes& pattern : {Bytes("\xF2\0\0", 3), "\xF2" + Bytes(1000, '\0'), "\xF2" + Bytes(200000, '\0')})
        for (const SearchWay& way : search_ways) {
            if (!take_way(way)) continue;
            const CountedSearch counted = search_in_memory(pattern, zeros, 10);
            EXPECT_EQ(counted.offset, -1) << pattern.size() << " bytes, " << way.name;
            EXPECT_LE(counted.work.scanner_stops, 64) << pattern.size() << " bytes, " << way.name;
        }
}

// ---- The work and the bytes read, at full size ------------------------------------

// The shapes that were slow, at the sizes that showed it, and the families
// they stand for: every search within the bounds, at every vector level.
// (search_in_memory holds each to them.)
TEST_F(SearchTest, KeepsItsWorkWithinTheBoundsOnSlowShapes)
{
    std::vector<SearchCase> cases;
    {
        Bytes text = repeated("abcdef", static_cast<std::size_t>(16 * mebibyte));
        cases.push_back({"(abcdef)* with a 1 KiB piece, its first byte changed", changed_to_next(text.substr(1000, 1024), 0, "abcdef"),
                         text});
    }
    cases.push_back(unlike_start(32 * 1024, static_cast<std::size_t>(16 * mebibyte), 1024));
    cases.push_back(long_periodic_with_swap("ab", static_cast<std::size_t>(8 * mebibyte), 64600, 4096));
    cases.push_back(long_periodic_with_swap("ab", static_cast<std::size_t>(8 * mebibyte), static_cast<std::size_t>(4 * mebibyte), 4096));
    cases.push_back(long_periodic_with_swap("abcdef", static_cast<std::size_t>(8 * mebibyte), static_cast<std::size_t>(8 * mebibyte) - 100, 4096));
    cases.push_back(periodic_with_flawed_piece("abc", static_cast<std::size_t>(8 * mebibyte), 60000, 30000, false));
    // A period long enough that the stops pass their price, each candidate
    // failing at the piece's last byte: only the plain way's own price on
    // its compares hands the search over.
    cases.push_back(periodic_with_flawed_piece(random_bytes(300, 8), static_cast<std::size_t>(4 * mebibyte), 100000, 99999, false));
    cases.push_back(runs_with_piece(Bytes("\0\xFF", 2), static_cast<std::size_t>(8 * mebibyte), 4000, 30, true, 3));
    {
        Bytes bits = random_bytes(static_cast<std::size_t>(8 * mebibyte), 9);
        make_letters(bits, 2);
        cases.push_back({"random a b, its last 2 MiB changed", changed_to_next(bits.substr(bits.size() - 2 * mebibyte), 2 * mebibyte - 2, "ab"),
                         bits});
        cases.push_back({"random a b, its last 1 KiB changed", changed_to_next(bits.substr(bits.size() - 1024), 1022, "ab"), bits});
    }
    cases.push_back(first_byte_off_a_period(776412, 395659, 344177700, 12));
    cases.push_back(copies_at_changing_distances(static_cast<std::size_t>(10 * block), static_cast<std::size_t>(5 * block) + 1000,
                                                 100, 2, static_cast<std::size_t>(10 * block) - 1, 12, 41));
    for (std::uint32_t seed = 10; seed <= 13; ++seed) cases.push_back(pieced_shape(seed, 6, file_block_size));
    for (const SearchCase& c : cases)
        for (const SearchWay& way : search_ways) {
            if (!take_way(way)) continue;
            EXPECT_EQ(search_in_memory(c.pattern, c.looked, 0).offset, plain_search(c.pattern, c.looked, 0))
                << c.name << ", " << way.name;
        }
}

// ---- The search against the plain search on random shapes ------------------------

// Shapes drawn at random, of the families where a compare that goes wrong
// shows (a word's bytes taken in the wrong order, a count cut to 32 bits):
// periodic text of a unit of 1 to 3000 bytes of two to four letters, random
// text of a few letters, runs of letters, random bytes; the pattern a piece
// cut from the looked file, as it is, with a byte changed or changed and
// placed further on; from the start or from a random offset; in a way drawn
// at random. It draws 300 shapes, or as many as TOOLS_DIFFERENTIAL_SHAPES
// says (the test command's run on each other architecture draws thousands),
// and prints how many of each family ran and how many answers were wrong.
const char* const family_names[] = {"periodic", "random letters", "runs of letters", "random bytes"};
constexpr int family_count = 4;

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

TEST_F(SearchTest, RandomShapesAgreeWithThePlainSearch)
{
    const char* asked = std::getenv("TOOLS_DIFFERENTIAL_SHAPES");
    const long shapes = asked != nullptr ? std::strtol(asked, nullptr, 10) : 300;
    long ran[family_count] = {};
    long wrong = 0;
    for (long k = 0; k < shapes; ++k) {
        std::mt19937 random(7000021u + static_cast<std::uint32_t>(k));
        const int family = static_cast<int>(random() % family_count);
        const std::size_t n = between(random, 1, 400000);
        Bytes looked = looked_of_family(family, random, n);
        const std::size_t m = spread_length(random, std::min<std::size_t>(n, 70000));
        const std::size_t cut_at = random() % (n - m + 1);
        Bytes pattern = looked.substr(cut_at, m);
        const int kind = static_cast<int>(random() % 3);  // as it is, changed, changed and placed further on
        if (kind > 0) pattern = changed_to_next(pattern, random() % m, letters_of(4));
        if (kind == 2 && cut_at + m < n) looked.replace(between(random, cut_at, n - m), m, pattern);
        const auto start = static_cast<std::int64_t>(random() % 2 == 0 ? 0 : random() % (n + 2));
        const SearchWay& way = search_ways[random() % (sizeof search_ways / sizeof search_ways[0])];
        if (!take_way(way)) continue;
        ++ran[family];
        const std::int64_t expected = plain_search(pattern, looked, start);
        const std::int64_t found = search_in_memory(pattern, looked, start).offset;
        wrong += found != expected;
        EXPECT_EQ(found, expected) << "shape " << k << ": " << family_names[family] << ", n " << n << ", m " << m
                                   << ", kind " << kind << ", start " << start << ", " << way.name;
    }
    long run = 0;
    for (const long count : ran) run += count;
    std::printf("random shapes against the plain search: %ld (", run);
    for (int family = 0; family < family_count; ++family)
        std::printf("%s%s %ld", family == 0 ? "" : ", ", family_names[family], ran[family]);
    std::printf("), %ld wrong\n", wrong);
}

}  // namespace
