// The windowed search against a plain in-memory search: the first occurrence
// at or after the start offset, over sizes around every boundary of the
// window, the held pattern and the pattern's blocks, on random and on
// repetitive data, in every way the engine can take; and the bytes that it
// reads, counted through the platform, against the files' sizes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <random>

#include "search/engine.hpp"
#include "search/scanner.hpp"
#include "tests/memory_files.hpp"
#include "tests/memory_search.hpp"
#include "tests/plain_search.hpp"
#include "tests/test_helpers.hpp"

namespace {

constexpr std::int64_t kilobyte = 1024;
constexpr auto block_size = static_cast<std::int64_t>(search_buffer_size);
constexpr auto window_capacity = static_cast<std::int64_t>(search_window_size);
constexpr std::int64_t held_limit = EngineSettings{}.held_pattern_limit;

struct Placement {
    std::int64_t offset;
    Bytes bytes;
};

struct SearchCase {
    std::string name;
    Bytes pattern;
    Bytes looked;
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

// The pattern with one byte changed: a candidate that fails late.
Bytes spoiled(Bytes pattern, std::size_t at)
{
    if (!pattern.empty()) pattern[std::min(at, pattern.size() - 1)] ^= 0x5A;
    return pattern;
}

std::vector<SearchCase> random_cases()
{
    std::vector<SearchCase> cases;
    const std::int64_t pattern_sizes[] = {0,     1,     7,     1023,  1024,  1025,   2047,   2048,
                                          40000, 63487, 63488, 63489, 64511, 64512,  64513,  65535,
                                          65536, 65537, 66560, 66561, 129025, 140000};
    const std::int64_t match_offsets[] = {0, 1, 63487, 63488, 63489, 64511, 64512, 126976, 126977};
    std::uint32_t seed = 1;
    for (std::int64_t m : pattern_sizes) {
        Bytes pattern = random_bytes(static_cast<std::size_t>(m), seed++);
        auto pattern_size = static_cast<std::size_t>(m);
        Bytes prefix = pattern.substr(0, std::min<std::size_t>(pattern_size, kilobyte));
        for (std::int64_t at : match_offsets) {
            for (std::int64_t tail : {std::int64_t{0}, std::int64_t{3001}}) {
                // Earlier candidates that fail: the prefix alone, the pattern
                // spoiled in its last byte and in its second chunk.
                std::vector<Placement> placements = {
                    {at - 4000, prefix},
                    {at - m - 70000, spoiled(pattern, pattern_size - 1)},
                    {at - m - 9, spoiled(pattern, kilobyte + 3)},
                    {at - m - 1, spoiled(pattern, pattern_size - 1)},
                    {at, pattern},
                };
                cases.push_back({"size " + std::to_string(m) + " at " + std::to_string(at) + " tail " +
                                     std::to_string(tail),
                                 pattern, looked_file_with(at + m + tail, placements, seed++)});
            }
        }
        // No full occurrence: near misses everywhere, the prefix at the very end.
        std::int64_t size = std::max<std::int64_t>(3 * block_size, 2 * m + 10);
        std::vector<Placement> misses = {
            {0, spoiled(pattern, pattern_size / 2)},
            {block_size - static_cast<std::int64_t>(prefix.size()), spoiled(pattern, pattern_size - 1)},
            {size - static_cast<std::int64_t>(prefix.size()), prefix},
        };
        cases.push_back({"size " + std::to_string(m) + " absent", pattern, looked_file_with(size, misses, seed++)});
    }
    return cases;
}

// The plain search from the start, knowing its first result from 0.
std::int64_t plain_search_from(const SearchCase& c, std::int64_t start, std::int64_t first)
{
    if (first < 0 || start <= first) return first < 0 ? -1 : first;
    return plain_search(c.pattern, c.looked, start);
}

// ---- The search over files on disk, and over files in memory ------------------

unsigned char chunk_buffer[search_buffer_size];
unsigned char window_buffer[search_buffer_size];

// Puts back, as the search's tests end, what they change outside the engine:
// the host's platform table and the open mode that the support layer starts
// with, so that any later test, in this process too, finds them as ever.
struct HostAsFound {
    HostAsFound() = default;
    HostAsFound(const HostAsFound&) = delete;
    HostAsFound& operator=(const HostAsFound&) = delete;
    ~HostAsFound()
    {
        platform = host_platform;
        set_open_mode(AccessMode::read_write);
    }
};

std::int64_t windowed_search(const std::string& pattern_path, const std::string& looked_path, std::int64_t start)
{
    HostAsFound host_as_found;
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
    set_open_mode(AccessMode::read_write);  // as every test finds it
    return outcome.found ? outcome.offset : -1;
}

// The two files in memory, behind the platform table, with every byte that
// the engine reads counted.
CountedSearch search_in_memory(const Bytes& pattern, const Bytes& looked, std::int64_t start)
{
    MemoryFile pattern_bytes{{pattern.begin(), pattern.end()}};
    MemoryFile looked_bytes{{looked.begin(), looked.end()}};
    HostAsFound host_as_found;
    const CountedSearch counted = search_memory_files(pattern_bytes, looked_bytes, start, chunk_buffer, window_buffer);
    EXPECT_TRUE(counted.opened);
    EXPECT_EQ(recorded_failure(), 0);
    return counted;
}

// The ways the engine can take: its own choice on this processor, the
// portable scanner, and a pattern of any size read in blocks, with and
// without the plain way first (the first with the AVX2 scanner, which the
// processor's best may stand in front of).
struct SearchWay {
    const char* name;
    ScannerLevel scanner;
    EngineSettings settings;
};
const SearchWay search_ways[] = {
    {"as built", ScannerLevel::best, {}},
    {"portable scanner", ScannerLevel::portable, {}},
    {"in blocks, plain way first", ScannerLevel::avx2, {0, true}},
    {"in blocks, two-way search", ScannerLevel::portable, {0, false}},
};

void take_way(const SearchWay& way)
{
    use_scanner(way.scanner);
    engine_settings = way.settings;
}

const std::pair<ScannerLevel, const char*> scanner_levels[] = {
    {ScannerLevel::portable, "portable"}, {ScannerLevel::avx2, "AVX2"}, {ScannerLevel::best, "best"}};

// Every way, from the start offsets where a search can go wrong.
void expect_same_as_plain_search(const std::vector<SearchCase>& cases)
{
    for (const SearchCase& c : cases) {
        auto m = static_cast<std::int64_t>(c.pattern.size());
        auto n = static_cast<std::int64_t>(c.looked.size());
        if (m > n) continue;
        std::int64_t first = plain_search(c.pattern, c.looked, 0);
        std::vector<std::int64_t> starts = {0, 1, n - m, n - m + 1, n, n + 1, n + 70000};
        if (first >= 0) starts.insert(starts.end(), {first, first + 1, first + 63488, first + 63489});
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        for (std::int64_t start : starts) {
            if (start < 0) continue;
            const std::int64_t expected = plain_search_from(c, start, first);
            for (const SearchWay& way : search_ways) {
                take_way(way);
                EXPECT_EQ(search_in_memory(c.pattern, c.looked, start).offset, expected)
                    << c.name << ", start offset " << start << ", " << way.name;
            }
        }
    }
    take_way(search_ways[0]);
}

// The same through real files, as ploc reads them.
void expect_same_as_plain_search_on_disk(const std::vector<SearchCase>& cases)
{
    TempFolder folder;
    std::string pattern_path = folder.file("pattern");
    std::string looked_path = folder.file("looked");
    for (const SearchCase& c : cases) {
        write_file(pattern_path, c.pattern);
        write_file(looked_path, c.looked);
        auto m = static_cast<std::int64_t>(c.pattern.size());
        auto n = static_cast<std::int64_t>(c.looked.size());
        for (std::int64_t start : {std::int64_t{0}, n - m, n + 1}) {
            if (start < 0 || m > n) continue;
            EXPECT_EQ(windowed_search(pattern_path, looked_path, start), plain_search(c.pattern, c.looked, start))
                << c.name << ", start offset " << start;
        }
    }
}

TEST(WindowedSearch, FindsWhatAPlainSearchFindsOnRandomData)
{
    expect_same_as_plain_search(random_cases());
}

TEST(WindowedSearch, BoundaryShapes)
{
    Bytes pattern = random_bytes(2048, 77);
    Bytes looked = random_bytes(200000, 78);
    std::vector<SearchCase> cases = {
        // The first half of a 2048-byte pattern at the very end: not found.
        {"half at the end", pattern, looked + pattern.substr(0, 1024)},
        // The last candidate of the first window, and the first of the second.
        {"last candidate of window", pattern, looked_file_with(200000, {{63488, pattern}}, 79)},
        {"first candidate of next window", pattern, looked_file_with(200000, {{63489, pattern}}, 80)},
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
    Bytes blocks = random_bytes(static_cast<std::size_t>(3 * block_size + 5), 85);
    std::vector<Placement> near_copies;
    std::int64_t at = 1000;
    for (std::int64_t flaw : {block_size - 1, block_size, 2 * block_size - 1, 2 * block_size, 3 * block_size}) {
        near_copies.push_back({at, spoiled(blocks, static_cast<std::size_t>(flaw))});
        at += 70001;
    }
    near_copies.push_back({at, blocks});
    cases.push_back({"several blocks, near copies", blocks, looked_file_with(at + 4 * block_size, near_copies, 86)});
    expect_same_as_plain_search(cases);
    expect_same_as_plain_search_on_disk(cases);
}

// The bytes made text of the alphabet's first letters, each by its value.
void make_letters(Bytes& bytes, std::size_t letters)
{
    for (char& byte : bytes) byte = static_cast<char>('a' + static_cast<unsigned char>(byte) % letters);
}

// The unit repeated to count bytes.
Bytes repeated(const Bytes& unit, std::size_t count)
{
    Bytes bytes;
    bytes.reserve(count + unit.size());
    while (bytes.size() < count) bytes += unit;
    bytes.resize(count);
    return bytes;
}

// Zero-filled and periodic data, where prefixes and anchor bytes recur at
// nearly every offset and most candidates fail late.
TEST(WindowedSearch, RepetitiveShapes)
{
    auto zeros = [](std::size_t count) { return Bytes(count, '\0'); };
    const Bytes one = "\x01";
    const Bytes noise = random_bytes(70000, 90);
    const Bytes block = random_bytes(5000, 91);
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
        {"zeros, 40000 zeros and a one at the end", zeros(40000) + one, zeros(300000) + one},
        {"zeros, 70000 zeros and a one at the end", zeros(70000) + one, zeros(300000) + one},
        {"zeros, 2048 zeros and a one absent", zeros(2048) + one, zeros(300000)},
        {"zeros, 70000 zeros and a one absent", zeros(70000) + one, zeros(300000)},
        {"zeros, ones every 1000 bytes", zeros(70000) + one, repeated(zeros(999) + one, 300000) + zeros(70000) + one},
        {"zeros, a one in the middle of a long pattern", zeros(30000) + one + zeros(50000),
         repeated(zeros(4999) + one, 200000) + zeros(30000) + one + zeros(50000) + one},
        {"zeros, zeros everywhere", zeros(5000), zeros(200000)},
        {"zeros, longer zeros everywhere", zeros(100000), zeros(200000)},
        {"zeros, a one in the middle", zeros(3000) + one + zeros(1000), zeros(150000) + zeros(3000) + one + zeros(1000)},
        {"zeros, a late one in a long pattern", zeros(60000) + one + zeros(100), zeros(250000) + one + zeros(100)},
        {"zero prefix then noise", zeros(1024) + noise.substr(0, 2000), zeros(200000) + zeros(1024) + noise.substr(0, 2000)},
        {"zero prefix then long noise", zeros(1024) + noise, zeros(150000) + zeros(1024) + noise + zeros(10)},
        {"zero prefix then long noise, absent", zeros(1024) + noise, zeros(150000) + zeros(1024) + noise.substr(0, 69999)},
        {"periodic text, one break", periodic_pattern, repeated("ab", 200000) + periodic_pattern},
        {"periodic text, absent", periodic_pattern, repeated("ab", 200000)},
        // Longer than a window, periodic: every candidate is verified past its window (slow, so small).
        {"periodic text, long pattern", repeated("ab", 66000) + "b", repeated("ab", 70000) + "b"},
        {"repeated blocks", repeated(block, 16000), repeated(block, 200000)},
        {"repeated blocks, spoiled", spoiled(repeated(block, 16000), 15000), repeated(block, 200000)},
        {"repeated blocks, long", repeated(block, 80000) + one, repeated(block, 250000) + one},
    };
    expect_same_as_plain_search(cases);
}

// ---- Adversarial shapes: periodic data, near copies ----------------------------

// The pattern with the byte at the place replaced by one of no unit.
Bytes flawed_at(Bytes pattern, std::size_t at)
{
    pattern[at] = '\x01';
    return pattern;
}

// Zeros and short periods, with patterns that are pieces of the same data
// but for one flawed byte at the start, in the middle or at the end, with
// sizes around every boundary; the looked file holds the pattern at its end
// or not at all.
std::vector<SearchCase> adversarial_cases(std::int64_t smallest, std::int64_t largest)
{
    std::vector<SearchCase> cases;
    const Bytes units[] = {Bytes(1, '\0'), "ab", "abc", "abcabcd"};
    const std::int64_t sizes[] = {1023,  1025,  63487, 63489, 64511,      64513,     65535,
                                  65537, 129023, 129025, 256000, 2 * 1048576};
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
                Bytes pattern = flawed_at(whole, flaw);
                std::string flawed = name + ", flawed at " + std::to_string(flaw);
                cases.push_back({flawed + ", absent", pattern, fill});
                cases.push_back({flawed + ", at the end", pattern, fill + pattern});
            }
        }
    }
    return cases;
}

// A pattern of m bytes of one period of a block, flawed in its last byte; the
// looked file holds the period from one period before the pattern's start,
// and is flawed just before m / 2 into its copy at 0. The factorization's two
// readers then stand a block apart, each in its own pair of blocks.
SearchCase period_of_one_block(std::int64_t m)
{
    const Bytes period = random_bytes(static_cast<std::size_t>(block_size), static_cast<std::uint32_t>(m));
    Bytes looked = repeated(period, static_cast<std::size_t>(m + block_size));
    looked[static_cast<std::size_t>(block_size + m * 499 / 1000)] ^= 0x55;
    Bytes pattern = looked.substr(static_cast<std::size_t>(block_size), static_cast<std::size_t>(m));
    pattern.back() ^= 1;
    return {std::to_string(m) + " bytes of a period of one block", pattern, looked};
}

// The five shapes on which the search once lost linear time, at full size.
// A pattern of k copies of a random unit of several blocks, its last byte
// changed; the looked file has k + 3 copies and a byte, a flaw early on (so
// the first candidates fail late) and the pattern's changed byte at the
// third copy, whose right half then agrees. The plain way hands over after
// two long compares, and both walks of the factorization read the pattern at
// two places a unit apart, beyond the cache.
SearchCase long_period_with_two_flaws(std::int64_t unit_size, int k)
{
    const Bytes unit = random_bytes(static_cast<std::size_t>(unit_size), static_cast<std::uint32_t>(unit_size + k));
    const std::int64_t m = unit_size * k;
    Bytes pattern = repeated(unit, static_cast<std::size_t>(m));
    pattern.back() ^= 1;
    const std::int64_t n = m + 3 * unit_size + 1;
    Bytes looked = repeated(unit, static_cast<std::size_t>(n));
    looked[static_cast<std::size_t>(3 * unit_size + m - 1)] ^= 1;
    looked[static_cast<std::size_t>(m / 20)] ^= 0x33;
    return {std::to_string(k) + " copies of " + std::to_string(unit_size) + " random bytes, two flaws", pattern,
            looked};
}

// A pattern pieced together of a few random units (some of two or three
// letters) of up to unit_blocks blocks, each repeated a few times, with
// flaws at the seams; the looked file of pieces of the pattern, its units
// and flawed copies. Periods of several blocks, new maximal suffixes and
// long compares drive the factorization's two walks apart.
SearchCase pieced_shape(std::uint32_t seed, std::size_t unit_blocks = 6)
{
    std::mt19937 rng(seed);
    std::vector<Bytes> units(1 + rng() % 3);
    for (Bytes& unit : units) {
        // Drawn one after the other: the order of a call's arguments is not
        // fixed, and each seed must make the same shape with every compiler.
        const auto unit_seed = static_cast<std::uint32_t>(rng());
        const std::size_t unit_size = 1000 + rng() % (unit_blocks * block_size);
        unit = random_bytes(unit_size, unit_seed);
        if (rng() % 3 == 0) make_letters(unit, 2 + rng() % 2);
    }
    const std::size_t m = 3 * block_size + rng() % (30 * block_size);
    Bytes pattern;
    while (pattern.size() < m) {
        const Bytes& unit = units[rng() % units.size()];
        for (std::size_t copies = 1 + rng() % 4; copies > 0; --copies) pattern += unit;
        if (rng() % 2 != 0)
            pattern[pattern.size() - 1 - rng() % std::min<std::size_t>(pattern.size(), 5000)] ^= static_cast<char>(1 + rng() % 255);
    }
    pattern.resize(m);
    Bytes looked;
    const std::size_t n = m + rng() % (2 * m);
    while (looked.size() < n) {
        switch (rng() % 4) {
        case 0: looked += pattern.substr(0, rng() % m); break;
        case 1: looked += units[rng() % units.size()]; break;
        case 2: looked += spoiled(pattern, rng() % m); break;
        default: looked += pattern.substr(rng() % m);
        }
    }
    return {"pieced shape " + std::to_string(seed) + " of units up to " + std::to_string(unit_blocks) + " blocks",
            pattern, looked};
}

// A pattern whose first byte breaks a period of a little over half its
// length, in a looked file of that period alone: the two-way search's worst
// once. Its critical place stands near the middle, its shift is about the
// period, so at every shift the right half agrees and the left half differs
// only at its first byte: read again from the file each time, each looked
// byte was read nearly four times.
SearchCase first_byte_off_a_period(std::int64_t m, std::int64_t period, std::uint32_t seed, std::int64_t periods)
{
    const Bytes unit = random_bytes(static_cast<std::size_t>(period), seed);
    Bytes pattern = repeated(unit, static_cast<std::size_t>(m));
    pattern[0] ^= 75;
    return {"first byte off a period of " + std::to_string(period) + " in " + std::to_string(m) + " bytes", pattern,
            repeated(unit, static_cast<std::size_t>(periods * period))};
}

// Where copy k of copies_at_changing_distances stands.
std::size_t copy_place(std::size_t k, std::size_t first_distance, std::size_t step, std::size_t distances)
{
    std::size_t place = 0;
    for (std::size_t i = 0; i < k; ++i) place += first_distance + i % distances * step;
    return place;
}

// Copies of a pattern all of whose bytes but one have several periods of a
// little over half its length, each copy those periods on from the one
// before in turn. Where the critical place stands near the middle, every
// right half agrees, and every left half differs from the file at the odd
// byte only, at a distance from the last full right half that changes from
// shift to shift.
SearchCase copies_at_changing_distances(std::size_t m, std::size_t first_distance, std::size_t step,
                                        std::size_t distances, std::size_t odd_at, std::size_t copies,
                                        std::uint32_t seed)
{
    // z r z with z of period step: z less whole steps are its borders, so
    // first_distance + k step are its periods, for k < distances.
    const std::size_t border = m - first_distance;
    const Bytes z = repeated(random_bytes(step, seed), border);
    Bytes pattern = z + random_bytes(m - 2 * border, seed + 1) + z;
    if (odd_at < m) pattern[odd_at] ^= 0x5A;  // none past the end: the copies are the pattern's own
    Bytes looked;
    for (std::size_t k = 0; k < copies; ++k)
        looked += pattern.substr(looked.size() - copy_place(k, first_distance, step, distances));
    looked[0] ^= 1;
    return {std::to_string(copies) + " copies of " + std::to_string(m) + " bytes at " + std::to_string(distances) +
                " distances, byte " + std::to_string(odd_at) + " off their periods",
            pattern, looked};
}

std::vector<SearchCase> once_slow_cases()
{
    const std::size_t mebibyte = 1048576;
    Bytes scattered(8 * mebibyte, '\0');
    std::mt19937 generator(7);
    for (int k = 0; k < 10; ++k) scattered[generator() % scattered.size()] = static_cast<char>(1 + generator() % 255);
    Bytes abab = repeated("ab", 2 * mebibyte);
    std::swap(abab[abab.size() - 100], abab[abab.size() - 99]);
    Bytes half_flawed(64511, '\0');
    half_flawed[32256] = '\x01';
    return {
        {"8 MiB zeros with 10 other bytes, 256000 zeros", Bytes(256000, '\0'), scattered},
        {"2 MiB zeros with one flaw in 4 MiB zeros", flawed_at(Bytes(2 * mebibyte, '\0'), mebibyte), Bytes(4 * mebibyte, '\0')},
        {"2 MiB abab with a swapped pair in 4 MiB abab", abab, repeated("ab", 4 * mebibyte)},
        {"64511 zeros with a one at 32256, at the end of 8 MiB zeros", half_flawed,
         Bytes(8 * mebibyte, '\0') + half_flawed},
        {"100000 bytes 8C and one FF in 256 KiB of 8C", Bytes(99999, '\x8C') + "\xFF", Bytes(256 * 1024, '\x8C')},
    };
}

TEST(WindowedSearch, AdversarialShapes)
{
    expect_same_as_plain_search(adversarial_cases(0, 256000));
}

TEST(WindowedSearch, AdversarialShapesOfTwoMebibytes)
{
    expect_same_as_plain_search(adversarial_cases(256001, 2 * 1048576));
}

TEST(WindowedSearch, ShapesThatOnceTookLong)
{
    std::vector<SearchCase> cases = once_slow_cases();
    cases.push_back(period_of_one_block(4 * block_size + 7));
    expect_same_as_plain_search(cases);
}

// The plain way's compares run out of what they may cost in the middle of
// the compare that would succeed: three copies of a unit, looked for in six
// with a flaw before the third, so that the first two candidates fail at
// two thirds and one third of the pattern. The two-way search must take up
// that very candidate.
TEST(WindowedSearch, HandsOverInTheMiddleOfACompare)
{
    std::vector<SearchCase> cases;
    for (std::int64_t unit_size : {block_size + 1, 3 * block_size + 5}) {
        const Bytes unit = random_bytes(static_cast<std::size_t>(unit_size), static_cast<std::uint32_t>(unit_size));
        Bytes looked = repeated(unit, static_cast<std::size_t>(6 * unit_size));
        looked[static_cast<std::size_t>(2 * unit_size - 1)] ^= 1;
        cases.push_back({"three copies of " + std::to_string(unit_size) + " random bytes in six, a flaw before the third",
                         repeated(unit, static_cast<std::size_t>(3 * unit_size)), looked});
    }
    expect_same_as_plain_search(cases);
}

// Candidates a short shift after one that agreed far: the plain way compares
// the bytes that the earlier compare showed within the pattern. A periodic
// pattern with a flaw; random bytes, then periodic text with its flaws
// placed so that the first candidate fails at the pattern's flaw or past it,
// and a later one (or none) agrees; unit sizes around the farthest shift
// compared so.
TEST(WindowedSearch, ComparesWithinThePatternWhatAnEarlierCompareShowed)
{
    std::vector<SearchCase> cases;
    for (std::int64_t unit_size : {std::int64_t{1000}, block_size + 3, 2 * block_size - 5, 2 * block_size + 7}) {
        const std::int64_t u = unit_size;
        const Bytes unit = random_bytes(static_cast<std::size_t>(u), static_cast<std::uint32_t>(u + 5));
        const std::int64_t m = 5 * block_size + 11;
        const std::int64_t f = m / 2;
        Bytes pattern = repeated(unit, static_cast<std::size_t>(m));
        pattern[static_cast<std::size_t>(f)] ^= 1;
        const std::vector<std::int64_t> flaw_sets[] = {
            {u + f},          // the first fails at the flaw, the second agrees
            {2 * u + f},      // the second fails at the flaw too, the third agrees
            {f, u + f + 7},   // the first fails past the flaw, the second at it
            {f + 1},          // the first fails past the flaw; none agrees
        };
        for (const std::vector<std::int64_t>& flaws : flaw_sets) {
            Bytes periodic = repeated(unit, static_cast<std::size_t>(m + 3 * u));
            std::string name = "period " + std::to_string(u) + ", flaws at";
            for (std::int64_t flaw : flaws) {
                periodic[static_cast<std::size_t>(flaw)] ^= 1;
                name += ' ';
                name += std::to_string(flaw);
            }
            Bytes looked = random_bytes(1000, 6);
            looked += periodic;
            cases.push_back({name, pattern, looked});
        }
    }
    expect_same_as_plain_search(cases);
}

// Left halves that lie within the last full right half, where a distance at
// which one differed is kept: periodic text with a few flaws, where full
// right halves stand a period or a few apart and right halves that fail
// between them make the search forget what it knew of a periodic pattern.
TEST(WindowedSearch, LeftHalvesWithinTheLastFullRightHalf)
{
    std::mt19937 rng(17);
    for (std::size_t period : {std::size_t{7}, std::size_t{40}, std::size_t{131}}) {
        const Bytes unit = random_bytes(period, static_cast<std::uint32_t>(period));
        for (std::size_t m : {3 * period + 5, 5 * period + 1}) {
            for (bool first_byte_changed : {false, true}) {
                Bytes pattern = repeated(unit, m);
                if (first_byte_changed) pattern[0] ^= 0x4B;
                for (int trial = 0; trial < 400; ++trial) {
                    Bytes looked = repeated(unit, 8 * m);
                    for (std::uint32_t flaws = 1 + rng() % 4; flaws > 0; --flaws)
                        looked[rng() % looked.size()] ^= static_cast<char>(1 + rng() % 255);
                    if (first_byte_changed && rng() % 2 == 0)
                        looked.replace(period * (rng() % 6), m, pattern);  // a real one among them
                    const std::int64_t expected = plain_search(pattern, looked, 0);
                    for (const SearchWay& way : {search_ways[2], search_ways[3]}) {
                        take_way(way);
                        ASSERT_EQ(search_in_memory(pattern, looked, 0).offset, expected)
                            << "period " << period << ", m " << m << ", trial " << trial << ", " << way.name;
                    }
                }
            }
        }
    }
    take_way(search_ways[0]);
}

// Full right halves at distances that change, the left halves differing at
// one byte at each, and some flaws besides, with or without a real copy
// placed among them. The odd bytes stand at the first, around the end of
// the first bytes compared of a long left half (4096), within it and last.
TEST(WindowedSearch, LeftHalvesAtDistancesSeenToDiffer)
{
    const auto unit = static_cast<std::size_t>(block_size);
    const std::size_t m = 4 * unit;
    const std::size_t first_distance = 2 * unit + 1000;
    std::mt19937 rng(43);
    for (std::size_t distances : {2, 9}) {
        for (std::size_t odd_at : {std::size_t{0}, std::size_t{4095}, std::size_t{4096}, m / 3, m - 1}) {
            const SearchCase shape = copies_at_changing_distances(m, first_distance, 100, distances, odd_at, 14, 47);
            for (int trial = 0; trial < 6; ++trial) {
                Bytes looked = shape.looked;
                for (std::uint32_t flaws = rng() % 3; flaws > 0; --flaws)
                    looked[rng() % looked.size()] ^= static_cast<char>(1 + rng() % 255);
                if (trial % 2 == 0)
                    looked.replace(copy_place(distances + 2 + rng() % 3, first_distance, 100, distances), m,
                                   shape.pattern);
                const std::int64_t expected = plain_search(shape.pattern, looked, 0);
                for (const SearchWay& way : {search_ways[2], search_ways[3]}) {
                    take_way(way);
                    ASSERT_EQ(search_in_memory(shape.pattern, looked, 0).offset, expected)
                        << shape.name << ", trial " << trial << ", " << way.name;
                }
            }
        }
    }
    take_way(search_ways[0]);
}

// A distance is kept only where a left half differs within the full right
// half before: copies of a pattern with those periods, whose left halves
// differ only just above it, at each distance in turn, then one whole copy,
// at a distance where left halves have differed.
TEST(WindowedSearch, LeftHalvesThatDifferAboveTheLastFullRightHalf)
{
    const auto unit = static_cast<std::size_t>(block_size);
    const std::size_t m = 4 * unit;
    const std::size_t first_distance = 2 * unit + 1000;
    const std::size_t step = 100;
    for (std::size_t distances : {1, 2, 3}) {
        SearchCase shape = copies_at_changing_distances(m, first_distance, step, distances, m, 3 * distances + 2, 53);
        BytesInMemory bytes{reinterpret_cast<const unsigned char*>(shape.pattern.data())};
        const auto ell = static_cast<std::size_t>(factorize(bytes, static_cast<std::int64_t>(m)).critical);
        // Each copy differs at its first byte above those that stand in the
        // full right half before it, m - its distance from that one.
        ASSERT_LT(m - first_distance, ell);
        const std::size_t whole = 3 * distances + 1;
        for (std::size_t k = 0; k < whole; ++k) {
            const std::size_t place = copy_place(k, first_distance, step, distances);
            const std::size_t distance = k == 0 ? first_distance : place - copy_place(k - 1, first_distance, step, distances);
            shape.looked[place + m - distance] ^= 1;
        }
        const auto expected = static_cast<std::int64_t>(copy_place(whole, first_distance, step, distances));
        ASSERT_EQ(plain_search(shape.pattern, shape.looked, 0), expected);
        for (const SearchWay& way : {search_ways[2], search_ways[3]}) {
            take_way(way);
            EXPECT_EQ(search_in_memory(shape.pattern, shape.looked, 0).offset, expected) << shape.name << ", " << way.name;
        }
    }
    take_way(search_ways[0]);
}

// Near copies of long patterns that differ right where the two-way search
// over the files splits its compares: around the critical place and the end
// of the right half's first block, which the scanner looks for.
TEST(WindowedSearch, NearCopiesWhereTheTwoWaySearchSplitsItsCompares)
{
    Bytes zeros_with_one(200000, '\0');
    zeros_with_one[60000] = '\x01';
    Bytes periods_with_z = repeated("abcabcd", 200000);
    periods_with_z[70000] = 'Z';
    std::vector<SearchCase> cases;
    std::uint32_t seed = 88;
    for (const Bytes& pattern : {zeros_with_one, periods_with_z, random_bytes(300000, 87)}) {
        auto x = reinterpret_cast<const unsigned char*>(pattern.data());
        auto m = static_cast<std::int64_t>(pattern.size());
        BytesInMemory bytes{x};
        const Factorization factors = factorize(bytes, m);
        const std::int64_t head_end = factors.critical + 1 + std::min(m - factors.critical - 1, block_size);
        std::vector<Placement> near_copies;
        std::int64_t at = 500;
        for (std::int64_t flaw : {std::int64_t{0}, factors.critical, factors.critical + 1, head_end - 1, head_end,
                                  head_end + 1, m - 1}) {
            if (flaw < 0 || flaw >= m) continue;
            near_copies.push_back({at, spoiled(pattern, static_cast<std::size_t>(flaw))});
            at += m + 1001;
        }
        near_copies.push_back({at, pattern});
        cases.push_back({std::to_string(m) + " bytes split after " + std::to_string(factors.critical), pattern,
                         looked_file_with(at + m + 10, near_copies, seed++)});
    }
    expect_same_as_plain_search(cases);
}

// Whatever the data, the engine reads at most four times the bytes of the
// looked file from the start offset on and of the pattern: as built, and with
// the two-way search over the files from the start.
TEST(WindowedSearch, ReadsAtMostFourTimesTheFiles)
{
    std::vector<SearchCase> cases = adversarial_cases(0, 2 * 1048576);
    for (SearchCase& c : once_slow_cases()) cases.push_back(std::move(c));
    for (std::int64_t m : {3 * block_size + 1, 4 * block_size + 7, std::int64_t{1048576}, std::int64_t{4 * 1048576}})
        cases.push_back(period_of_one_block(m));
    for (std::int64_t unit_size : {2 * block_size + 1, 5 * block_size})
        cases.push_back(long_period_with_two_flaws(unit_size, 10));
    for (std::uint32_t seed = 1; seed <= 16; ++seed) cases.push_back(pieced_shape(seed));
    // The ones that read the most of 126000 tried: longer units, past the cache.
    const std::pair<std::uint32_t, std::size_t> most_read[] = {{16155, 6}, {206033, 10}, {212020, 10}, {3159, 14},
                                                               {1240, 14}};
    for (auto [seed, unit_blocks] : most_read) cases.push_back(pieced_shape(seed, unit_blocks));
    // Found by a search for the shapes that read the most per looked byte.
    cases.push_back(first_byte_off_a_period(776412, 395659, 344177700, 78));
    // Full right halves at distances that change: fewer than the engine
    // keeps, and more.
    const auto unit = static_cast<std::size_t>(block_size);
    for (std::size_t distances : {2, 9})
        for (std::size_t odd_at : {std::size_t{0}, std::size_t{5000}, 10 * unit - 1})
            cases.push_back(copies_at_changing_distances(10 * unit, 5 * unit + 1000, 100, distances, odd_at, 40, 41));
    double largest_share = 0;  // of the bound
    std::string largest_at;
    for (const SearchCase& c : cases) {
        auto m = static_cast<std::int64_t>(c.pattern.size());
        auto n = static_cast<std::int64_t>(c.looked.size());
        const std::int64_t first = plain_search(c.pattern, c.looked, 0);
        for (const SearchWay& way : {search_ways[0], search_ways[3]}) {
            take_way(way);
            for (std::int64_t start : {std::int64_t{0}, (n - m) / 2}) {
                CountedSearch counted = search_in_memory(c.pattern, c.looked, start);
                const std::string at = c.name + ", start offset " + std::to_string(start) + ", " + way.name;
                EXPECT_EQ(counted.offset, plain_search_from(c, start, first)) << at;
                const std::int64_t bound = 4 * ((n - start) + m);
                EXPECT_LE(counted.bytes_read, bound) << at;
                double share = static_cast<double>(counted.bytes_read) / static_cast<double>(bound);
                if (share > largest_share) {
                    largest_share = share;
                    largest_at = at;
                }
            }
        }
    }
    take_way(search_ways[0]);
    RecordProperty("largest_share_of_bound", std::to_string(largest_share));
    std::cout << "largest share of the bound of reads: " << largest_share << " (" << largest_at << ")\n";
}

// The bytes read on a few fixed shapes, exactly: a change in how the engine
// reads shows here first, to be weighed and the figures set anew on purpose.
TEST(WindowedSearch, ReadsExactlyTheseBytesOnFixedShapes)
{
    const auto unit = static_cast<std::size_t>(block_size);
    const Bytes period = random_bytes(3 * unit + 5, 61);
    const Bytes periodic = repeated(period, 12 * unit);
    Bytes flawed_periodic;
    for (int copy = 0; copy < 4; ++copy) flawed_periodic += spoiled(periodic, 9 * periodic.size() / 10) + period;
    const Bytes noise = random_bytes(300000, 95);
    const Bytes pattern = random_bytes(200000, 96);
    Bytes zeros_then_one(70000, '\0');
    zeros_then_one += '\x01';
    struct Row {
        SearchCase shape;
        std::int64_t start;
        const SearchWay& way;
        std::int64_t bytes_read;
    };
    const Row rows[] = {
        // Held whole: the pattern once, the looked file from the start once.
        {{"held, found", noise.substr(200000, 1000), noise}, 0, search_ways[0], 301000},
        {{"held, from the middle", noise.substr(200000, 1000), noise}, 150000, search_ways[0], 151000},
        // In blocks, one candidate that fails in its last byte: both files once.
        {{"near copy", pattern, spoiled(pattern, pattern.size() - 1)}, 0, search_ways[0], 400000},
        {{"near copy, found after it", pattern, spoiled(pattern, pattern.size() - 1) + pattern}, 0, search_ways[0], 600000},
        // Repetitive: the plain way hands over, the factorization's blocks stay in the cache.
        {{"zeros, absent", zeros_then_one, Bytes(300000, '\0')}, 0, search_ways[2], 370001},
        {{"zeros, absent, two-way", zeros_then_one, Bytes(300000, '\0')}, 0, search_ways[3], 370001},
        // A period of one block: the plain way reads both once; so do the
        // factorization and the two-way compares, the pattern's four blocks
        // staying in the cache for both walks and the compares.
        {period_of_one_block(3 * block_size + 1), 0, search_ways[0], 451586},
        {period_of_one_block(3 * block_size + 1), 0, search_ways[3], 451586},
        // A period of five blocks, in a pattern longer than the six slots
        // hold: the window lends its room to the factorization, whose two
        // walks then read the pattern once (20746244 and 13910020 before);
        // a left half's first bytes, compared first, read the pattern's
        // first block once more (17843204 and 11136004 before).
        {long_period_with_two_flaws(5 * block_size, 10), 0, search_ways[0], 17907716},
        {long_period_with_two_flaws(5 * block_size, 10), 0, search_ways[3], 11200516},
        // At every shift a full right half and a left half that differs at
        // its first byte, which lies within the full right half before, a
        // unit back: the first left half stops within its first bytes, and
        // the later ones, at the same distance, are not read (10179086
        // bytes when they were compared within the pattern, 17147704
        // before, and 18502456 before the blocks where the compares begin
        // stayed in the cache).
        {first_byte_off_a_period(776412, 395659, 344177700, 12), 0, search_ways[3], 8738250},
        // Full right halves two distances apart in turn, every left half
        // differing where the copy before ends: after the first at each
        // distance, none is read (14403820 when they were compared within
        // the pattern, from their first byte on).
        {copies_at_changing_distances(10 * unit, 5 * unit + 1000, 100, 2, 10 * unit - 1, 12, 41), 0, search_ways[3],
         8368808},
        // Nine distances, more than the search keeps: every left half is
        // read, and stops within its first bytes (9439596 before).
        {copies_at_changing_distances(10 * unit, 5 * unit + 1000, 100, 9, 0, 12, 41), 0, search_ways[3], 8989480},
        // A periodic pattern: after a full right half, the compare goes on
        // from the bytes a period holds no memory of, and their block stays
        // once read (3908262 before).
        {{"periodic, flawed copies", periodic, flawed_periodic}, 0, search_ways[3], 3843750},
    };
    for (const Row& row : rows) {
        take_way(row.way);
        CountedSearch counted = search_in_memory(row.shape.pattern, row.shape.looked, row.start);
        EXPECT_EQ(counted.offset, plain_search(row.shape.pattern, row.shape.looked, row.start)) << row.shape.name;
        EXPECT_EQ(counted.bytes_read, row.bytes_read) << row.shape.name << ", " << row.way.name;
    }
    take_way(search_ways[0]);
}

// ---- The in-memory scanner ----------------------------------------------------------

// A match at the last offset, with fewer offsets left than one step of the
// vector or of the portable scanner, for every count of offsets up to a few
// steps; with the anchors of random bytes, and with all twelve of a needle
// whose letters fill the text.
TEST(Scanner, FindsAMatchInTheLastPartialStep)
{
    const Bytes letters = repeated("ab", 4096);
    for (const auto& [level, level_name] : scanner_levels) {
        use_scanner(level);
        for (std::size_t needle_length : {1, 2, 7, 100, 101}) {
            const bool of_letters = needle_length == 101;
            Bytes needle = random_bytes(needle_length, static_cast<std::uint32_t>(needle_length));
            if (of_letters)
                for (char& byte : needle) byte = "ab"[byte & 1];
            Needle scanned = make_needle(reinterpret_cast<const unsigned char*>(needle.data()), needle.size(),
                                         reinterpret_cast<const unsigned char*>(letters.data()),
                                         of_letters ? letters.size() : 0);
            if (of_letters) {
                EXPECT_EQ(scanned.anchor_count, most_anchors);
            }
            for (std::size_t offsets = 1; offsets <= 200; ++offsets) {
                Bytes text = Bytes(offsets - 1, needle[0] == 'Q' ? 'R' : 'Q') + needle;
                auto bytes = reinterpret_cast<const unsigned char*>(text.data());
                for (std::size_t from : {std::size_t{0}, offsets / 2, offsets - 1}) {
                    EXPECT_EQ(find_needle(scanned, bytes, from, offsets - 1), offsets - 1)
                        << needle_length << " bytes, " << offsets << " offsets from " << from << ", " << level_name;
                }
                if (offsets > 1) {
                    EXPECT_EQ(find_needle(scanned, bytes, 0, offsets - 2), none)
                        << needle_length << " bytes, " << offsets << " offsets, " << level_name;
                }
            }
        }
    }
    use_scanner(ScannerLevel::best);
}

// Text of two to four letters, where the scanner keys on which bytes are one
// letter: pieces of the text, whole and with a letter changed, at every place
// that a step of the scanner can leave them, against a plain find.
TEST(Scanner, FindsPiecesOfTextOfAFewLetters)
{
    for (const std::string alphabet : {"ab", "abc", "abcd"}) {
        Bytes text = random_bytes(20000, 97);
        make_letters(text, alphabet.size());
        auto bytes = reinterpret_cast<const unsigned char*>(text.data());
        for (const auto& [level, level_name] : scanner_levels) {
            use_scanner(level);
            for (std::size_t length : {16, 17, 40, 300}) {
                for (std::size_t at = 19000; at < 19000 + 130; at += 3) {
                    for (bool changed : {false, true}) {
                        Bytes needle = text.substr(at, length);
                        if (changed) needle[length / 2] = alphabet[(alphabet.find(needle[length / 2]) + 1) % alphabet.size()];
                        Needle scanned = make_needle(reinterpret_cast<const unsigned char*>(needle.data()), length,
                                                     bytes, text.size());
                        const std::string at_what = alphabet + ": " + std::to_string(length) + " bytes from " +
                                                    std::to_string(at) + (changed ? ", changed" : "") + ", " +
                                                    level_name;
                        EXPECT_TRUE(scanned.by_letter) << at_what;
                        const std::size_t expected = text.find(needle, 18000);
                        EXPECT_EQ(find_needle(scanned, bytes, 18000, text.size() - length),
                                  expected == Bytes::npos ? none : expected)
                            << at_what;
                    }
                }
            }
        }
    }
    use_scanner(ScannerLevel::best);
}

// The scanner hands over to the two-way search when its compares cost more
// than the offsets they pass; the search goes on right after the candidate
// that failed, where the first match may stand.
TEST(Scanner, HandsOverRightAfterTheCandidateThatFailed)
{
    for (const auto& [level, level_name] : scanner_levels) {
        use_scanner(level);
        for (std::size_t run : {300, 1000}) {
            const Bytes needle = Bytes(run, 'b') + "aa";
            Needle scanned = make_needle(reinterpret_cast<const unsigned char*>(needle.data()), needle.size());
            for (std::size_t before : {1, 2, 3}) {
                const Bytes text = Bytes(run + before, 'b') + "aa";
                auto bytes = reinterpret_cast<const unsigned char*>(text.data());
                EXPECT_EQ(find_needle(scanned, bytes, 0, before), before)
                    << run << " b, " << before << " before, " << level_name;
            }
        }
    }
    use_scanner(ScannerLevel::best);
}

// Every needle on a small alphabet in texts that hold every short word and
// near copies of the needle: the two-way search's shifts and memory, in
// memory and over the files.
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

// A text with every word of the length on the alphabet (de Bruijn).
Bytes every_word_text(const Bytes& alphabet, std::size_t length)
{
    const std::size_t k = alphabet.size();
    std::vector<std::size_t> a(k * length + 1, 0);
    Bytes text;
    std::function<void(std::size_t, std::size_t)> build = [&](std::size_t t, std::size_t p) {
        if (t > length) {
            if (length % p == 0)
                for (std::size_t j = 1; j <= p; ++j) text += alphabet[a[j]];
            return;
        }
        a[t] = a[t - p];
        build(t + 1, p);
        for (std::size_t j = a[t - p] + 1; j < k; ++j) {
            a[t] = j;
            build(t + 1, t);
        }
    };
    build(1, 1);
    return text + text.substr(0, length - 1);
}

// Texts in which the needle nearly stands again and again: every copy with
// one letter changed, then the needle; the needle's start repeated, then
// the needle.
std::vector<Bytes> near_copy_texts(const Bytes& needle, const Bytes& alphabet)
{
    Bytes changed;
    for (std::size_t at = 0; at < needle.size(); ++at)
        for (char letter : alphabet)
            if (letter != needle[at]) {
                Bytes copy = needle;
                copy[at] = letter;
                changed += copy;
            }
    Bytes overlapping;
    for (std::size_t length = 1; length < needle.size(); ++length) overlapping += needle.substr(0, length);
    return {changed + needle, overlapping + needle, needle.substr(1) + needle + needle};
}

void expect_two_way_finds_every_word(const Bytes& alphabet, std::size_t longest)
{
    const Bytes every_word = every_word_text(alphabet, longest);
    for_every_word(alphabet, longest, [&](const Bytes& word) {
        Needle needle = make_needle(reinterpret_cast<const unsigned char*>(word.data()), word.size());
        std::vector<Bytes> texts = near_copy_texts(word, alphabet);
        texts.push_back(every_word);
        for (const Bytes& text : texts) {
            const std::size_t first = text.find(word);
            ASSERT_NE(first, Bytes::npos);
            const std::size_t last = text.size() - word.size();
            auto bytes = reinterpret_cast<const unsigned char*>(text.data());
            EXPECT_EQ(two_way_find(needle, bytes, 0, last), first) << word << " in " << text.substr(0, 80);
            const std::size_t second = text.find(word, first + 1);
            EXPECT_EQ(two_way_find(needle, bytes, first + 1, last), second == Bytes::npos ? none : second)
                << word << " after " << first << " in " << text.substr(0, 80);
        }
        // Over the files: the two-way search with the pattern in blocks.
        engine_settings = {0, false};
        const Bytes& text = texts[0];
        EXPECT_EQ(search_in_memory(word, text, 0).offset, plain_search(word, text, 0)) << word << " over files";
        EXPECT_EQ(search_in_memory(word, text, 1).offset, plain_search(word, text, 1)) << word << " over files";
        engine_settings = {};
    });
}

// The maximal suffix as the classic walk finds it, one byte at a time.
Factorization classic_maximal_suffix(const Bytes& word, bool reversed)
{
    auto x = reinterpret_cast<const unsigned char*>(word.data());
    auto m = static_cast<std::int64_t>(word.size());
    std::int64_t suffix = -1;
    std::int64_t j = 0;
    std::int64_t k = 1;
    std::int64_t period = 1;
    while (j + k < m) {
        const unsigned char a = x[j + k];
        const unsigned char b = x[suffix + k];
        if (reversed ? a > b : a < b) {
            j += k;
            k = 1;
            period = j - suffix;
        } else if (a == b) {
            if (k == period) {
                j += period;
                k = 1;
            } else {
                ++k;
            }
        } else {
            suffix = j++;
            k = period = 1;
        }
    }
    return {suffix, period, false};
}

// The pattern in memory, with how far the walk's leading place went and how
// many bytes it passed again behind that.
struct PatternWalked : BytesInMemory {
    std::int64_t furthest = 0;
    std::int64_t passed_again = 0;
    void passes(std::int64_t from, std::int64_t count)
    {
        passed_again += std::max<std::int64_t>(0, std::min(from + count, furthest) - from);
        furthest = std::max(furthest, from + count);
    }
    std::int64_t agree(std::int64_t a, std::int64_t b, std::int64_t count)
    {
        const std::int64_t agreeing = BytesInMemory::agree(a, b, count);
        passes(a, agreeing);
        return agreeing;
    }
    std::int64_t before(std::int64_t i, unsigned char byte, bool reversed, std::int64_t count)
    {
        const std::int64_t passed = BytesInMemory::before(i, byte, reversed, count);
        passes(i, passed);
        return passed;
    }
};

// The walk ends where the classic walk ends, for both orders: on every word
// of two letters up to 12 bytes, and on long patterns whose borderless
// lengths outgrow their room (text of a few letters, pieces of repeated
// units), so that new suffixes also start within coarse runs. Its leading
// place goes back only within those: it passes at most a hundredth of the
// pattern again, where the classic walk passes up to half of it again.
TEST(Scanner, WalkFindsTheMaximalSuffixWithoutGoingBack)
{
    std::vector<Bytes> words;
    for_every_word("ab", 12, [&](const Bytes& word) { words.push_back(word); });
    for (std::size_t letters = 2; letters <= 4; ++letters) {
        Bytes text = random_bytes(300000, static_cast<std::uint32_t>(letters));
        make_letters(text, letters);
        words.push_back(text);
    }
    for (std::uint32_t seed = 1; seed <= 40; ++seed) words.push_back(pieced_shape(seed).pattern);
    for (const Bytes& word : words) {
        for (bool reversed : {false, true}) {
            PatternWalked x{{reinterpret_cast<const unsigned char*>(word.data())}};
            SuffixWalk walk;
            walk.reversed = reversed;
            auto m = static_cast<std::int64_t>(word.size());
            walk_to(x, walk, m);
            const Factorization classic = classic_maximal_suffix(word, reversed);
            const std::string at = word.substr(0, 16) + ", " + std::to_string(m) + " bytes, " +
                                   (reversed ? "reversed" : "ordered");
            EXPECT_EQ(walk.suffix, classic.critical) << at;
            EXPECT_EQ(walk.period, classic.period) << at;
            EXPECT_LE(x.passed_again, m / 100) << at;
        }
    }
    // Stopped at every length of text of two letters, the walk holds the
    // maximal suffix of the bytes up to there: new suffixes that start within
    // coarse runs are among them.
    for (std::uint32_t seed : {2, 6}) {
        Bytes text = random_bytes(8000, seed);
        make_letters(text, 2);
        for (bool reversed : {false, true}) {
            BytesInMemory x{reinterpret_cast<const unsigned char*>(text.data())};
            SuffixWalk walk;
            walk.reversed = reversed;
            for (std::size_t length = 1; length <= text.size(); ++length) {
                walk_to(x, walk, static_cast<std::int64_t>(length));
                const Factorization classic = classic_maximal_suffix(text.substr(0, length), reversed);
                ASSERT_EQ(walk.suffix, classic.critical) << seed << ", " << length << (reversed ? " reversed" : "");
                ASSERT_EQ(walk.period, classic.period) << seed << ", " << length << (reversed ? " reversed" : "");
            }
        }
    }
}

TEST(Scanner, TwoWaySearchFindsEveryWordOfTwoLetters)
{
    expect_two_way_finds_every_word("ab", 12);
}

TEST(Scanner, TwoWaySearchFindsEveryWordOfThreeLetters)
{
    expect_two_way_finds_every_word("abc", 7);
}

}  // namespace
