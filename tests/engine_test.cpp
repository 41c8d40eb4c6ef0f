// The windowed search against a plain in-memory search: the first occurrence
// at or after the start offset, over sizes around every boundary of the
// prefix, the window and the chunks.

#include <gtest/gtest.h>

#include <random>


#include "search/engine.hpp"
#include "tests/test_helpers.hpp"

namespace {

constexpr std::int64_t window_size = static_cast<std::int64_t>(prefix_limit + window_extra_limit);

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
        Bytes prefix = pattern.substr(0, std::min<std::size_t>(pattern_size, prefix_limit));
        for (std::int64_t at : match_offsets) {
            for (std::int64_t tail : {std::int64_t{0}, std::int64_t{3001}}) {
                // Earlier candidates that fail: the prefix alone, the pattern
                // spoiled in its last byte and in its second chunk.
                std::vector<Placement> placements = {
                    {at - 4000, prefix},
                    {at - m - 70000, spoiled(pattern, pattern_size - 1)},
                    {at - m - 9, spoiled(pattern, prefix_limit + 3)},
                    {at - m - 1, spoiled(pattern, pattern_size - 1)},
                    {at, pattern},
                };
                cases.push_back({"size " + std::to_string(m) + " at " + std::to_string(at) + " tail " +
                                     std::to_string(tail),
                                 pattern, looked_file_with(at + m + tail, placements, seed++)});
            }
        }
        // No full occurrence: near misses everywhere, the prefix at the very end.
        std::int64_t size = std::max<std::int64_t>(3 * window_size, 2 * m + 10);
        std::vector<Placement> misses = {
            {0, spoiled(pattern, pattern_size / 2)},
            {window_size - static_cast<std::int64_t>(prefix.size()), spoiled(pattern, pattern_size - 1)},
            {size - static_cast<std::int64_t>(prefix.size()), prefix},
        };
        cases.push_back({"size " + std::to_string(m) + " absent", pattern, looked_file_with(size, misses, seed++)});
    }
    return cases;
}

// Knuth-Morris-Pratt over the bytes in memory: plain, and linear on the
// repetitive shapes too.
std::int64_t plain_search(const Bytes& pattern, const Bytes& looked, std::int64_t start)
{
    auto n = static_cast<std::int64_t>(looked.size());
    auto m = static_cast<std::int64_t>(pattern.size());
    if (start > n) return -1;
    if (m == 0) return start;
    std::vector<std::int64_t> border(static_cast<std::size_t>(m), 0);  // longest proper border of pattern[0..i]
    for (std::int64_t i = 1, k = 0; i < m; ++i) {
        while (k > 0 && pattern[i] != pattern[k]) k = border[k - 1];
        if (pattern[i] == pattern[k]) ++k;
        border[i] = k;
    }
    for (std::int64_t i = start, k = 0; i < n; ++i) {
        while (k > 0 && looked[i] != pattern[k]) k = border[k - 1];
        if (looked[i] == pattern[k]) ++k;
        if (k == m) return i - m + 1;
    }
    return -1;
}

std::int64_t windowed_search(const std::string& pattern_path, const std::string& looked_path, std::int64_t start)
{
    static unsigned char chunk_buffer[search_buffer_size];
    static unsigned char window_buffer[search_buffer_size];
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

void expect_same_as_plain_search(const std::vector<SearchCase>& cases)
{
    TempFolder folder;
    std::string pattern_path = folder.file("pattern");
    std::string looked_path = folder.file("looked");
    for (const SearchCase& c : cases) {
        write_file(pattern_path, c.pattern);
        write_file(looked_path, c.looked);
        auto m = static_cast<std::int64_t>(c.pattern.size());
        auto n = static_cast<std::int64_t>(c.looked.size());
        std::int64_t first = plain_search(c.pattern, c.looked, 0);
        std::vector<std::int64_t> starts = {0, 1, n - m, n - m + 1, n, n + 1, n + 70000};
        if (first >= 0) starts.insert(starts.end(), {first, first + 1, first + 63488, first + 63489});
        for (std::int64_t start : starts) {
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
    expect_same_as_plain_search(cases);
}

// Zero-filled and periodic data, where prefixes and anchor bytes recur at
// nearly every offset and most candidates fail late.
TEST(WindowedSearch, RepetitiveShapes)
{
    auto zeros = [](std::size_t count) { return Bytes(count, '\0'); };
    auto repeated = [](const Bytes& unit, std::size_t count) {
        Bytes bytes;
        while (bytes.size() < count) bytes += unit;
        return bytes.substr(0, count);
    };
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

}  // namespace
