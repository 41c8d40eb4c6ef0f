// The search's parts on their own, at every vector level: the compares of
// stretches and the scanner's loops against plain loops, up to the last
// partial step; the scanner's price and what it learns; the factorization's
// walk against the classic walk, the pattern held and read in blocks.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>

#include "search/factorization.hpp"
#include "search/scanner.hpp"
#include "search/scanner_kernels.hpp"
#include "search/search_sizes.hpp"
#include "search/stretch_compare.hpp"
#include "search/vector_level.hpp"
#include "search/work_count.hpp"
#include "tests/memory_files.hpp"
#include "tests/search_shapes.hpp"
#include "tests/test_helpers.hpp"
#include "tests/vector_levels.hpp"

namespace {

class SearchPartsTest : public AtVectorLevels {
protected:
    void TearDown() override
    {
        platform = host_platform;
        set_open_mode(AccessMode::read_write);
        AtVectorLevels::TearDown();
    }
};

// Bytes of exactly the count asked for, each in a block of its own, so
// that a loop that reads past them is caught under the sanitizers; and in
// a plain build, the bytes past them in the test's own copy agree, so that
// a loop that counts them is caught too.
struct ExactBytes {
    std::unique_ptr<unsigned char[]> bytes;
    explicit ExactBytes(const Bytes& from) : bytes(new unsigned char[std::max<std::size_t>(from.size(), 1)])
    {
        std::copy(from.begin(), from.end(), bytes.get());
    }
    const unsigned char* get() const { return bytes.get(); }
};

// ---- The vector level --------------------------------------------------------------

// Every test that takes a level runs that level's code: the level asked for
// is taken where the processor and the build have it, else one that the
// processor has, and the search says why it cannot take the one asked for.
TEST_F(SearchPartsTest, TakesTheVectorLevelAskedFor)
{
    // What the processor has, asked here apart from the search's own look.
    auto processor_has = [](VectorLevel level) {
        switch (level) {
        case VectorLevel::portable: return true;
        case VectorLevel::neon:
#if defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            return true;
#else
            return false;
#endif
#if defined(__x86_64__)
        case VectorLevel::avx2: return __builtin_cpu_supports("avx2") != 0;
        case VectorLevel::avx512: return __builtin_cpu_supports("avx512bw") != 0;
#endif
        default: return false;
        }
    };
    const std::pair<VectorLevel, const char*> every_level[] = {
        {VectorLevel::portable, "portable"}, {VectorLevel::avx2, "AVX2"}, {VectorLevel::avx512, "AVX-512"}, {VectorLevel::neon, "NEON"}};
    for (const auto& [level, level_name] : every_level) {
        use_vector_level(level);
        EXPECT_TRUE(processor_has(vector_level())) << level_name;
        if (!processor_has(level)) {
            EXPECT_NE(vector_level(), level) << level_name;
        }
        if (processor_has(level) && VectorLevel::TOOLS_VECTOR_LIMIT == VectorLevel::best) {
            EXPECT_EQ(vector_level(), level) << level_name;
        }
        EXPECT_EQ(vector_level_missing(level) == nullptr, vector_level() == level) << level_name;
    }
}

// ---- Compares of stretches -------------------------------------------------------

TEST_F(SearchPartsTest, StretchesAgreeAsFarAsTheirBytes)
{
    for (const auto& [level, level_name] : vector_levels) {
        if (!take_level(level, level_name)) continue;
        for (std::size_t count = 0; count <= 200; ++count) {
            const Bytes same = random_bytes(count, static_cast<std::uint32_t>(count));
            for (std::size_t differ_at = 0; differ_at <= count; differ_at += 1 + count / 40) {
                Bytes other = same;
                if (differ_at < count) other[differ_at] ^= 0x20;
                const ExactBytes a(same);
                const ExactBytes b(other);
                const std::string at = std::to_string(count) + " bytes, differing at " + std::to_string(differ_at) + ", " + level_name;
                EXPECT_EQ(agreeing_length(a.get(), b.get(), count), differ_at) << at;
                const std::size_t from_end = differ_at < count ? count - 1 - differ_at : count;
                EXPECT_EQ(agreeing_tail_length(a.get() + count, b.get() + count, count), from_end) << at;
            }
        }
    }
}

// The first difference at each byte of a word and of each vector step, with
// more differences after it (before it, backward): a compare that takes the
// lowest or highest differing byte of a word loaded from memory for its
// first in the wrong byte order finds one of the later ones. From bases off
// a word's alignment too.
TEST_F(SearchPartsTest, StretchesAgreeUpToTheirFirstDifferenceAtEachByteOfAWord)
{
    // Which bytes past the first difference differ as well.
    const std::pair<const char*, bool (*)(std::size_t past, std::size_t left)> also_differing[] = {
        {"every byte after it", [](std::size_t, std::size_t) { return true; }},
        {"every other byte after it", [](std::size_t past, std::size_t) { return past % 2 == 0; }},
        {"the last byte", [](std::size_t, std::size_t left) { return left == 1; }},
    };
    for (const auto& [level, level_name] : vector_levels) {
        if (!take_level(level, level_name)) continue;
        for (std::size_t misalign : {0, 3}) {
            for (std::size_t count = 1; count <= 140; ++count) {
                const Bytes same = random_bytes(misalign + count, static_cast<std::uint32_t>(count));
                for (std::size_t first_difference = 0; first_difference < count; ++first_difference) {
                    for (const auto& [also_name, also] : also_differing) {
                        // Forward: bytes first_difference on; backward: the
                        // mirror, from the end back.
                        Bytes forward = same;
                        Bytes backward = same;
                        for (std::size_t i = first_difference; i < count; ++i) {
                            if (i != first_difference && !also(i - first_difference, count - i)) continue;
                            forward[misalign + i] ^= 0x41;
                            backward[misalign + count - 1 - i] ^= 0x41;
                        }
                        const ExactBytes a(same);
                        const ExactBytes b(forward);
                        const ExactBytes c(backward);
                        const std::string at = std::to_string(count) + " bytes from " + std::to_string(misalign) +
                                               ", the first difference at " + std::to_string(first_difference) +
                                               " and " + also_name + ", " + level_name;
                        EXPECT_EQ(agreeing_length(a.get() + misalign, b.get() + misalign, count), first_difference) << at;
                        EXPECT_EQ(agreeing_tail_length(a.get() + misalign + count, c.get() + misalign + count, count),
                                  first_difference)
                            << at << ", backward";
                    }
                }
            }
        }
    }
}

// How many leading offsets come before the word within its length, one at
// a time.
std::size_t plain_ordered_run(const Bytes& bytes, std::size_t count, const Bytes& word, bool reversed)
{
    std::size_t s = 0;
    for (; s < count; ++s) {
        std::size_t d = 0;
        while (d < word.size() && bytes[s + d] == word[d]) ++d;
        if (d == word.size()) break;
        const auto byte = static_cast<unsigned char>(bytes[s + d]);
        const auto other = static_cast<unsigned char>(word[d]);
        if (reversed ? byte <= other : byte >= other) break;
    }
    return s;
}

TEST_F(SearchPartsTest, RunsBeforeAWordEndWhereAPlainLoopEnds)
{
    std::mt19937 rng(5);
    for (const auto& [level, level_name] : vector_levels) {
        if (!take_level(level, level_name)) continue;
        for (std::size_t length = 1; length <= most_ordered_bytes; ++length) {
            for (int trial = 0; trial < 300; ++trial) {
                const std::size_t count = 1 + rng() % 200;
                Bytes bytes = random_bytes(count + length - 1, static_cast<std::uint32_t>(trial));
                make_letters(bytes, 2 + rng() % 3);
                Bytes word = bytes.substr(rng() % count, length);
                word.resize(length, 'b');
                for (bool reversed : {false, true}) {
                    const ExactBytes exact(bytes);
                    EXPECT_EQ(ordered_run_length(exact.get(), count, reinterpret_cast<const unsigned char*>(word.data()),
                                                 length, reversed),
                              plain_ordered_run(bytes, count, word, reversed))
                        << bytes << " against " << word << (reversed ? ", reversed, " : ", ") << level_name;
                }
            }
        }
    }
}

// A run that ends at each offset of a step, every offset after it ending it
// too: the run's end is the first of them, in either order.
TEST_F(SearchPartsTest, RunsBeforeAWordEndAtTheirFirstStopInEachLane)
{
    for (const auto& [level, level_name] : vector_levels) {
        if (!take_level(level, level_name)) continue;
        for (std::size_t length = 1; length <= most_ordered_bytes; ++length) {
            const Bytes word(length, 'm');
            for (bool reversed : {false, true}) {
                for (std::size_t count = 1; count <= 140; count += count < 70 ? 1 : 7) {
                    for (std::size_t end = 0; end <= count; ++end) {
                        // Offsets before the end start with a byte before the
                        // word's first; from the end on, with one after it.
                        Bytes bytes(count + length - 1, reversed ? 'a' : 'z');
                        std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end), reversed ? 'z' : 'a');
                        const ExactBytes exact(bytes);
                        EXPECT_EQ(ordered_run_length(exact.get(), count, reinterpret_cast<const unsigned char*>(word.data()),
                                                     length, reversed),
                                  end)
                            << count << " offsets, the run ending at " << end << ", a word of " << length
                            << (reversed ? ", reversed, " : ", ") << level_name;
                    }
                }
            }
        }
    }
}

// Bit s of the words where byte s is the letter, a plain loop's bits, up to
// the last partial word, whose other bits are clear; no word past it is
// written.
TEST_F(SearchPartsTest, EqualBitsMarkWhereTheByteStands)
{
    constexpr unsigned long long untouched = 0xA5A5A5A5A5A5A5A5ull;
    for (const auto& [level, level_name] : vector_levels) {
        if (!take_level(level, level_name)) continue;
        for (std::size_t count = 0; count <= 300; ++count) {
            Bytes bytes = random_bytes(count, static_cast<std::uint32_t>(count));
            make_letters(bytes, 3);
            const ExactBytes exact(bytes);
            const std::size_t words = (count + 63) / 64;
            std::vector<unsigned long long> bits(words + 1, untouched);
            equal_bits(exact.get(), count, 'a', bits.data());
            for (std::size_t w = 0; w < words; ++w) {
                unsigned long long expected = 0;
                for (std::size_t b = 0; b < 64 && w * 64 + b < count; ++b)
                    if (bytes[w * 64 + b] == 'a') expected |= 1ull << b;
                EXPECT_EQ(bits[w], expected) << count << " bytes, word " << w << ", " << level_name;
            }
            EXPECT_EQ(bits[words], untouched) << count << " bytes, the word past them, " << level_name;
        }
    }
}

std::size_t plain_common_bits(const std::vector<unsigned long long>& a, const std::vector<unsigned long long>& b)
{
    std::size_t count = 0;
    for (std::size_t w = 0; w < a.size(); ++w)
        for (int bit = 0; bit < 64; ++bit) count += (a[w] >> bit & b[w] >> bit & 1) != 0;
    return count;
}

TEST_F(SearchPartsTest, CommonBitsCountWhatBothMasksHold)
{
    std::mt19937_64 rng(5);
    for (const auto& [level, level_name] : vector_levels) {
        if (!take_level(level, level_name)) continue;
        for (std::size_t words = 0; words <= 12; ++words)
            for (int density = 0; density <= 4; ++density) {
                // From no bit set, through sparse and dense masks, to every bit.
                std::vector<unsigned long long> a(words), b(words);
                for (std::size_t w = 0; w < words; ++w) {
                    a[w] = density == 0 ? 0 : density == 4 ? ~0ull : rng();
                    b[w] = density == 4 ? ~0ull : density == 1 ? rng() & rng() & rng() : density == 2 ? rng() : rng() | rng();
                }
                const std::string at = std::to_string(words) + " words, density " + std::to_string(density) + ", " + level_name;
                EXPECT_EQ(common_bits(a.data(), b.data(), words), plain_common_bits(a, b)) << at;
                EXPECT_EQ(common_bits(b.data(), b.data(), words), plain_common_bits(b, b)) << at << ", one mask";
            }
    }
}

// ---- The scanner's loops ----------------------------------------------------------

std::size_t plain_anchor_match(const Bytes& text, std::size_t from, std::size_t last, const Anchors& anchors)
{
    for (std::size_t s = from; s <= last; ++s) {
        bool all = true;
        for (std::size_t a = 0; a < anchors.count; ++a)
            all = all && static_cast<unsigned char>(text[s + anchors.places[a]]) == anchors.bytes[a];
        if (all) return s;
    }
    return none;
}

// Anchors of each kind, at places from a first one below 70: each byte's
// own, up to most_direct_anchors spread over 300 places; a letter's, sixteen
// side by side, or spread below 64 places. Their bytes are left to the test.
void for_each_kind_of_anchors(std::mt19937& rng, const std::function<void(Anchors&, int kind)>& use)
{
    for (int kind = 0; kind < 3; ++kind) {
        const bool by_letter = kind > 0;
        for (std::size_t count : {1, 2, 5, 12, 16}) {
            if (!by_letter && count > most_direct_anchors) continue;
            if (by_letter && count < 16 && kind == 1) continue;
            Anchors anchors;
            anchors.count = count;
            anchors.by_letter = by_letter;
            anchors.letter = 'a';
            const std::size_t first_place = rng() % 70;
            for (std::size_t a = 0; a < count; ++a)
                anchors.places[a] = kind == 1 ? first_place + a : first_place + (a == 0 ? 0 : rng() % (by_letter ? 64 : 300));
            use(anchors, kind);
        }
    }
}

// Text over which the anchors are tried at so many offsets: random bytes,
// or in the letter's way two letters, where the letter's kind of byte is
// the byte itself.
Bytes text_for(const Anchors& anchors, std::size_t offsets, std::uint32_t seed)
{
    const std::size_t reach = *std::max_element(anchors.places, anchors.places + anchors.count) + 1;
    Bytes text = random_bytes(offsets - 1 + reach, seed);
    if (anchors.by_letter) make_letters(text, 2);
    return text;
}

// The anchors' bytes: the text's at the offset.
void take_bytes_at(Anchors& anchors, const Bytes& text, std::size_t offset)
{
    for (std::size_t a = 0; a < anchors.count; ++a) anchors.bytes[a] = static_cast<unsigned char>(text[offset + anchors.places[a]]);
}

// Anchors taken from a needle that the text holds once, at its last offset:
// found there from every start, and not at all when the last offset is one
// before it.
TEST_F(SearchPartsTest, FindsAMatchInTheLastPartialStep)
{
    std::mt19937 rng(11);
    for (const auto& [level, level_name] : vector_levels) {
        if (!take_level(level, level_name)) continue;
        for_each_kind_of_anchors(rng, [&](Anchors& anchors, int kind) {
            for (std::size_t offsets = 1; offsets <= 700; offsets += offsets < 150 ? 1 : 37) {
                const Bytes text = text_for(anchors, offsets, static_cast<std::uint32_t>(offsets));
                take_bytes_at(anchors, text, offsets - 1);
                const ExactBytes exact(text);
                const std::string at = std::to_string(anchors.count) + " anchors, kind " + std::to_string(kind) + ", " +
                                       std::to_string(offsets) + " offsets, " + level_name;
                for (std::size_t from : {std::size_t{0}, offsets / 2, offsets - 1}) {
                    // The letter's way stops where every anchor's kind
                    // agrees, which in two letters is where the bytes do.
                    EXPECT_EQ(first_anchor_match(exact.get(), from, offsets - 1, anchors),
                              plain_anchor_match(text, from, offsets - 1, anchors))
                        << at << " from " << from;
                }
                if (offsets > 1) {
                    EXPECT_EQ(first_anchor_match(exact.get(), 0, offsets - 2, anchors), plain_anchor_match(text, 0, offsets - 2, anchors))
                        << at << ", the last offset left out";
                }
            }
        });
    }
}

// Anchors taken from a needle at any offset of several steps of the vector
// loops, each lane of each step: found there, or at an earlier offset where
// a plain loop finds them.
TEST_F(SearchPartsTest, FindsAMatchInEveryLaneOfEveryStep)
{
    constexpr std::size_t offsets = 1100;
    std::vector<std::size_t> needles = {63, 64, 255, 256, 257, 319, 320, 511, 512, 575, 576, 767, 768, 1023, 1024, 1099};
    for (std::size_t at = 0; at < offsets; at += 13) needles.push_back(at);
    std::mt19937 rng(12);
    for (const auto& [level, level_name] : vector_levels) {
        if (!take_level(level, level_name)) continue;
        for_each_kind_of_anchors(rng, [&](Anchors& anchors, int kind) {
            const Bytes text = text_for(anchors, offsets, static_cast<std::uint32_t>(anchors.count + 100 * kind));
            const ExactBytes exact(text);
            for (std::size_t needle : needles) {
                take_bytes_at(anchors, text, needle);
                EXPECT_EQ(first_anchor_match(exact.get(), 0, offsets - 1, anchors), plain_anchor_match(text, 0, offsets - 1, anchors))
                    << anchors.count << " anchors, kind " << kind << ", the needle at " << needle << ", " << level_name;
            }
        });
    }
}

// The anchors standing at one offset and every offset after it, that offset
// at each lane of several steps: the first is found, whatever stands after
// it in its word or its step.
TEST_F(SearchPartsTest, FindsTheFirstOfMatchesFromEachLaneOn)
{
    constexpr std::size_t offsets = 600;
    std::mt19937 rng(13);
    for (const auto& [level, level_name] : vector_levels) {
        if (!take_level(level, level_name)) continue;
        for_each_kind_of_anchors(rng, [&](Anchors& anchors, int kind) {
            // Every anchor's byte is the letter: the text holds another byte
            // below the threshold and the letter from it on.
            const std::size_t lowest = *std::min_element(anchors.places, anchors.places + anchors.count);
            const std::size_t reach = *std::max_element(anchors.places, anchors.places + anchors.count) + 1;
            std::fill(anchors.bytes, anchors.bytes + anchors.count, static_cast<unsigned char>('a'));
            for (std::size_t first = 0; first < offsets; first += first < 300 ? 1 : 17) {
                Bytes text(offsets - 1 + reach, 'b');
                std::fill(text.begin() + static_cast<std::ptrdiff_t>(first + lowest), text.end(), 'a');
                const ExactBytes exact(text);
                EXPECT_EQ(first_anchor_match(exact.get(), 0, offsets - 1, anchors), first)
                    << anchors.count << " anchors, kind " << kind << ", standing from " << first << " on, " << level_name;
            }
        });
    }
}

// With a check, the loops hand on the first stop whose check agrees, or the
// one with which the checks they may make run out, as a plain loop does: in
// every lane of every step, with checks of every length that agree at few
// stops or at many, or differ at the last byte alone, with stops taken two
// at a time or, dense, in every step.
TEST_F(SearchPartsTest, HandsOnTheFirstStopThatAgreesOrWhereTheChecksRunOut)
{
    constexpr std::size_t offsets = 900;
    std::mt19937 rng(13);
    for (const auto& [level, level_name] : vector_levels) {
        use_vector_level(level);
        for_each_kind_of_anchors(rng, [&](Anchors& anchors, int kind) {
            Bytes text = text_for(anchors, offsets + 700, static_cast<std::uint32_t>(anchors.count + 7 * kind));
            if (!anchors.by_letter) make_letters(text, 2);
            const ExactBytes exact(text);
            for (std::size_t needle : {std::size_t{0}, std::size_t{63}, std::size_t{64}, std::size_t{300}, offsets - 1}) {
                take_bytes_at(anchors, text, needle);
                for (std::size_t allowed : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4}, std::size_t{1000}})
                for (const int dense : {0, 2, 4}) {
                    StopCheck check;
                    check.dense = dense;
                    check.place = rng() % 40;
                    check.length = allowed == 1 ? 1 + rng() % 40 : 1 + rng() % most_checked;
                    std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(needle + check.place), check.length, check.bytes);
                    // Or the needle's stop differs in the check's last byte alone.
                    if (allowed == 3) check.bytes[check.length - 1] ^= 1;
                    check.checks_left = allowed;
                    std::size_t expected = none;
                    std::size_t left = allowed;
                    bool differed = false;
                    for (std::size_t s = 0; s < offsets && expected == none; ++s) {
                        if (plain_anchor_match(text, s, s, anchors) == none) continue;
                        // A check for each stop.
                        differed = text.compare(s + check.place, check.length, reinterpret_cast<const char*>(check.bytes),
                                                check.length) != 0;
                        if (!differed || left == 1) expected = s;
                        left -= differed ? 1 : 0;
                    }
                    const std::string at = std::to_string(anchors.count) + " anchors, kind " + std::to_string(kind) +
                                           ", the needle at " + std::to_string(needle) + ", " + std::to_string(allowed) +
                                           " stops allowed, " + (dense > 0 ? "dense " + std::to_string(dense) + ", " : std::string()) + level_name;
                    EXPECT_EQ(first_anchor_match(exact.get(), 0, offsets - 1, anchors, &check), expected) << at;
                    EXPECT_EQ(check.checks_left, left) << at;
                    if (expected != none) {
                        EXPECT_EQ(check.differed, differed) << at;
                    }
                }
            }
        });
    }
}

// The first offset whose window agrees with itself a period on and holds the
// landmark's bytes (and, where given, whose first period is first_period),
// one offset at a time.
std::size_t plain_periodic_window(const Bytes& text, std::size_t from, std::size_t last, std::size_t period,
                                  std::size_t agreeing, const Landmark& landmark, const Bytes* first_period = nullptr)
{
    for (std::size_t s = from; s <= last; ++s) {
        std::size_t i = 0;
        while (i < agreeing && text[s + i] == text[s + i + period]) ++i;
        bool stands = true;
        for (std::size_t k = 0; k < landmark.length; ++k)
            stands = stands && static_cast<unsigned char>(text[s + landmark.place + k]) == landmark.bytes[k];
        if (i == agreeing && stands && (first_period == nullptr || text.compare(s, period, *first_period) == 0)) return s;
    }
    return none;
}

// Whether the landmark's word stands once in the period, taken round.
bool stands_once(const Bytes& period_bytes, const Landmark& landmark)
{
    const std::size_t period = period_bytes.size();
    std::size_t times = 0;
    for (std::size_t at = 0; at < period; ++at) {
        bool stands = true;
        for (std::size_t k = 0; k < landmark.length; ++k)
            stands = stands && static_cast<unsigned char>(period_bytes[(at + k) % period]) == landmark.bytes[k];
        times += stands ? 1 : 0;
    }
    return times == 1;
}

// Runs and periodic text flawed at random gaps, windows that agree shorter,
// as long as, and longer than a mask, from starts before, in and past the
// first mask, and last offsets in every lane of the last steps: the first
// window that the kernel finds is the one a plain loop finds; with the
// pattern's first period (a turn of the text's, or not), the first window
// that holds it.
TEST_F(SearchPartsTest, FindsTheFirstWindowThatAgreesWithItselfAPeriodOn)
{
    std::mt19937 rng(21);
    for (const auto& [level, level_name] : vector_levels) {
        use_vector_level(level);
        for (int trial = 0; trial < 400; ++trial) {
            const std::size_t period = 1 + rng() % (trial % 4 == 0 ? 70 : 5);
            const std::size_t agreeing = std::max<std::size_t>(period, 1 + rng() % (trial % 3 == 0 ? 1200 : 70));
            const Bytes unit = random_bytes(period, static_cast<std::uint32_t>(trial));
            const std::size_t offsets = 1 + rng() % 3000;
            Bytes text = repeated(unit, offsets + agreeing + period - 1);
            const std::size_t gap = 2 + rng() % (agreeing + 40);
            for (std::size_t at = rng() % gap; at < text.size(); at += 1 + rng() % gap) text[at] ^= static_cast<char>(1 + rng() % 3);
            // The pattern's first period: a turn of the text's unit, or, now
            // and then, the unit with a byte changed.
            const std::size_t turn = rng() % period;
            Bytes first_period = unit.substr(turn) + unit.substr(0, turn);
            if (trial % 5 == 0) first_period[rng() % period] ^= 4;
            Landmark landmark;
            landmark.place = rng() % period;
            landmark.length = 1 + rng() % std::min(period, most_landmark_bytes);
            for (std::size_t i = 0; i < landmark.length; ++i)
                landmark.bytes[i] = static_cast<unsigned char>(first_period[(landmark.place + i) % period]);
            // Its first period, where the landmark's word stands once in it.
            const bool once = stands_once(first_period, landmark);
            const ExactBytes exact(text);
            const ExactBytes first_exact(first_period);
            for (std::size_t from : {std::size_t{0}, std::size_t{1}, offsets / 3, offsets - 1}) {
                if (from >= offsets) continue;
                for (std::size_t last : {offsets - 1, offsets - 1 - (offsets - 1 - from) / 2}) {
                    const std::string at = "period " + std::to_string(period) + ", " + std::to_string(agreeing) +
                                           " agreeing, gaps to " + std::to_string(gap) + ", from " + std::to_string(from) +
                                           " to " + std::to_string(last) + ", " + level_name;
                    EXPECT_EQ(first_periodic_window(exact.get(), from, last, period, agreeing, landmark),
                              plain_periodic_window(text, from, last, period, agreeing, landmark))
                        << at;
                    if (once) {
                        EXPECT_EQ(first_periodic_window(exact.get(), from, last, period, agreeing, landmark, first_exact.get()),
                                  plain_periodic_window(text, from, last, period, agreeing, landmark, &first_period))
                            << at << ", with the first period";
                    }
                }
            }
        }
    }
}

// ---- The scanner: its price and what it learns --------------------------------------

unsigned char window_room[search_window_size + check_slack];
unsigned char block_room[file_block_size];

// A scanner over a looked file in memory, its pattern held, for a search
// whose compares begin at first_compared.
struct ScannerOnFiles {
    MemoryFile pattern_file;
    MemoryFile looked_file;
    ByteFile pattern_bytes;
    ByteFile looked_bytes;
    LookedWindow window;
    PatternSource pattern;
    Scanner scanner;
    Bytes pattern_room;
    std::int64_t last = 0;

    ScannerOnFiles(const Bytes& pattern_text, const Bytes& looked_text, std::int64_t first_compared = 0)
        : pattern_file{{pattern_text.begin(), pattern_text.end()}}, looked_file{{looked_text.begin(), looked_text.end()}},
          pattern_room(pattern_text.size(), '\0')
    {
        use_memory_files({{"pattern", &pattern_file}, {"looked", &looked_file}});
        set_open_mode(AccessMode::read_only);
        EXPECT_EQ(open_file(pattern_bytes, "pattern"), 0);
        EXPECT_EQ(open_file(looked_bytes, "looked"), 0);
        const auto m = static_cast<std::int64_t>(pattern_text.size());
        window.file = &looked_bytes;
        window.file_size = static_cast<std::int64_t>(looked_text.size());
        window.bytes = window_room;
        window.capacity = search_window_size;
        window.keep = static_cast<std::size_t>(m);
        window.block = block_room;
        window.block_capacity = file_block_size;
        hold_pattern(pattern, pattern_bytes, m, reinterpret_cast<unsigned char*>(pattern_room.data()));
        last = window.file_size - m;
        aim_scanner(scanner, window, pattern, 0, m, first_compared, 0, last);
    }

    // Every candidate in turn, each noted to differ at the place that a
    // plain compare finds, as a search does; how many the scanner gave.
    std::int64_t candidates(const Bytes& pattern_text, const Bytes& looked_text)
    {
        work_count = {};
        std::int64_t given = 0;
        for (std::int64_t candidate = 0;; ++candidate) {
            candidate = next_candidate(scanner, window, pattern, candidate, last);
            if (candidate < 0) break;
            ++given;
            std::size_t differs = 0;
            while (differs < pattern_text.size() && pattern_text[differs] == looked_text[static_cast<std::size_t>(candidate) + differs])
                ++differs;
            note_difference(scanner, static_cast<std::int64_t>(differs));
        }
        return given;
    }
};

// Periodic text and a piece of it with one byte changed to another of the
// unit's, far past the places that the first choice tries: every offset of
// the period's phase is a candidate until the place where they all differ
// becomes an anchor, at the first weighing of the stops.
TEST_F(SearchPartsTest, TheScannerLearnsTheFlawThatEveryCandidateMeets)
{
    const Bytes looked = repeated("abcdef", 4 * 1048576);
    const Bytes pattern = changed_to_next(looked.substr(6, 90000), 77777, "abcdef");
    for (const auto& [level, level_name] : vector_levels) {
        if (!take_level(level, level_name)) continue;
        ScannerOnFiles on(pattern, looked);
        const std::int64_t given = on.candidates(pattern, looked);
        EXPECT_LE(given, 2 * 64) << level_name;
        EXPECT_LE(work_count.scanner_stops, 2 * 64) << level_name;
    }
}

// Text of one letter and a pattern of it, which stands at every offset:
// after the anchors are chosen anew in vain, the scanner keys on the first
// bytes that the compare looks at (the pattern's first, or the right half's
// for the two-way search), stopping wherever they stand (here at every
// offset, as a compare there passes them), and chooses again past the
// stretch.
TEST_F(SearchPartsTest, AScannerThatPassesTooLittleFallsBackOnTheComparesFirstBytes)
{
    const Bytes looked(3 * 1048576, 'a');
    const Bytes pattern(300, 'a');
    for (const auto& [level, level_name] : vector_levels) {
        if (!take_level(level, level_name)) continue;
        for (std::int64_t first_compared : {0, 1, 150}) {
            const std::string at = std::string(level_name) + ", compares from " + std::to_string(first_compared);
            ScannerOnFiles on(pattern, looked, first_compared);
            std::int64_t candidate = 0;
            for (; candidate < 1048576 && !on.scanner.on_first_bytes; ++candidate)
                EXPECT_EQ(next_candidate(on.scanner, on.window, on.pattern, candidate, on.last), candidate) << at;
            EXPECT_TRUE(on.scanner.on_first_bytes) << at;
            EXPECT_LE(candidate, 4 * 64) << at;
            EXPECT_EQ(on.scanner.anchors.count, 4u) << at;
            for (std::size_t a = 0; a < on.scanner.anchors.count; ++a)
                EXPECT_EQ(on.scanner.anchors.places[a], static_cast<std::size_t>(first_compared) + a) << at;
            const std::int64_t fell_back_at = candidate;
            for (; on.scanner.on_first_bytes; ++candidate)
                EXPECT_EQ(next_candidate(on.scanner, on.window, on.pattern, candidate, on.last), candidate) << at;
            EXPECT_GE(candidate - fell_back_at, 256 * 1024) << at;
        }
    }
}

// ---- The factorization --------------------------------------------------------------

struct MaximalSuffix {
    std::int64_t suffix;
    std::int64_t period;
};

// The maximal suffix as the classic walk finds it, one byte at a time.
MaximalSuffix classic_maximal_suffix(const Bytes& word, bool reversed)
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
    return {suffix, period};
}

PatternSource held_source(const Bytes& word)
{
    PatternSource x;
    x.size = static_cast<std::int64_t>(word.size());
    x.held = reinterpret_cast<const unsigned char*>(word.data());
    return x;
}

void expect_walks_as_classic(const Bytes& word, PatternSource& x, const std::string& how)
{
    for (bool reversed : {false, true}) {
        SuffixWalk walk;
        walk.reversed = reversed;
        walk_to(x, walk, x.size);
        const MaximalSuffix classic = classic_maximal_suffix(word, reversed);
        const std::string at = word.substr(0, 16) + ", " + std::to_string(word.size()) + " bytes, " +
                               (reversed ? "reversed, " : "ordered, ") + how;
        ASSERT_EQ(walk.suffix, classic.suffix) << at;
        ASSERT_EQ(walk.period, classic.period) << at;
    }
}

// The walk ends where the classic walk ends, for both orders: on every word
// of two letters up to 13 bytes and of three up to 8, on long text of a few
// letters, on pieces of repeated units and on runs that cross a block's end;
// held, and read in blocks.
TEST_F(SearchPartsTest, WalkFindsTheMaximalSuffixOfTheClassicWalk)
{
    std::vector<Bytes> words;
    std::function<void(const Bytes&, const Bytes&, std::size_t)> every = [&](const Bytes& word, const Bytes& alphabet,
                                                                           std::size_t longest) {
        if (!word.empty()) words.push_back(word);
        if (word.size() < longest)
            for (char letter : alphabet) every(word + letter, alphabet, longest);
    };
    every("", "ab", 13);
    every("", "abc", 8);
    std::vector<Bytes> long_words;
    for (std::size_t letters = 2; letters <= 4; ++letters) {
        Bytes text = random_bytes(300000, static_cast<std::uint32_t>(letters));
        make_letters(text, letters);
        long_words.push_back(text);
        long_words.push_back(runs_of_letters("abc", 200000, 9, static_cast<std::uint32_t>(letters)));
    }
    for (std::uint32_t seed = 1; seed <= 8; ++seed) long_words.push_back(pieced_shape(seed, 3, file_block_size).pattern);
    long_words.push_back(long_periodic_with_swap("ab", 400000, 64600, 0).pattern);
    long_words.push_back(long_periodic_with_swap("abc\xFF", 400000, 200000, 0).pattern);
    // After a run of offsets that come before the suffix's first bytes, those
    // bytes at one of a block's last offsets but for their last, which lies in
    // the next block and tells whether a greater suffix starts there.
    for (std::size_t back = 1; back <= most_ordered_bytes; ++back)
        for (const char last : {'a', 'c'}) {
            const Bytes first_bytes = "zzzzzzzb";
            long_words.push_back(first_bytes + Bytes(file_block_size - back - first_bytes.size(), 'a') +
                                 first_bytes.substr(0, 7) + last + Bytes(2000, 'a'));
        }
    for (const auto& [level, level_name] : vector_levels) {
        if (!take_level(level, level_name)) continue;
        for (const Bytes& word : words) {
            PatternSource x = held_source(word);
            expect_walks_as_classic(word, x, level_name);
        }
        for (const Bytes& word : long_words) {
            PatternSource x = held_source(word);
            expect_walks_as_classic(word, x, std::string("held, ") + level_name);
            MemoryFile file{{word.begin(), word.end()}};
            use_memory_files({{"pattern", &file}});
            set_open_mode(AccessMode::read_only);
            ByteFile bytes;
            ASSERT_EQ(open_file(bytes, "pattern"), 0);
            static unsigned char slots[3][file_block_size];
            unsigned char* const slot_pointers[] = {slots[0], slots[1], slots[2]};
            PatternSource blocks;
            read_pattern_in_blocks(blocks, bytes, x.size, slot_pointers, 3);
            expect_walks_as_classic(word, blocks, std::string("in blocks, ") + level_name);
            // Both walks side by side, their blocks through the same few slots.
            const Factorization from_blocks = factorize(blocks);
            const Factorization from_held = factorize(x);
            EXPECT_EQ(from_blocks.critical, from_held.critical) << word.size() << " bytes, " << level_name;
            EXPECT_EQ(from_blocks.period, from_held.period) << word.size() << " bytes, " << level_name;
            EXPECT_EQ(from_blocks.periodic, from_held.periodic) << word.size() << " bytes, " << level_name;
            close_file(bytes);
            platform = host_platform;
        }
    }
}

// On every prefix of a text of two letters, the walk ends where the
// classic walk ends; and a walk that stops every so many bytes on its way
// and goes on, as the factorization's two walks do, ends there too.
TEST_F(SearchPartsTest, WalkEndsAsTheClassicWalkOnEveryPrefixAndWhenStoppedOnTheWay)
{
    for (std::uint32_t seed : {2, 6}) {
        Bytes text = random_bytes(3000, seed);
        make_letters(text, 2);
        for (bool reversed : {false, true}) {
            for (std::size_t length = 1; length <= text.size(); ++length) {
                const Bytes prefix = text.substr(0, length);
                PatternSource x = held_source(prefix);
                SuffixWalk walk;
                walk.reversed = reversed;
                walk_to(x, walk, x.size);
                const MaximalSuffix classic = classic_maximal_suffix(prefix, reversed);
                ASSERT_EQ(walk.suffix, classic.suffix) << seed << ", " << length << (reversed ? " reversed" : "");
                ASSERT_EQ(walk.period, classic.period) << seed << ", " << length << (reversed ? " reversed" : "");
            }
        }
    }
    std::vector<Bytes> words;
    for (std::size_t letters = 2; letters <= 3; ++letters) {
        Bytes text = random_bytes(200000, static_cast<std::uint32_t>(letters + 10));
        make_letters(text, letters);
        words.push_back(text);
    }
    words.push_back(runs_of_letters("ab", 200000, 20, 3));
    words.push_back(long_periodic_with_swap("ab", 200000, 64600, 0).pattern);
    for (const Bytes& word : words)
        for (bool reversed : {false, true})
            for (std::int64_t step : {1, 7, 4096}) {
                PatternSource x = held_source(word);
                SuffixWalk walk;
                walk.reversed = reversed;
                for (std::int64_t limit = step; walk.leading < x.size; limit += step) walk_to(x, walk, std::min(limit, x.size));
                const MaximalSuffix classic = classic_maximal_suffix(word, reversed);
                ASSERT_EQ(walk.suffix, classic.suffix) << word.size() << " bytes, step " << step << (reversed ? ", reversed" : "");
                ASSERT_EQ(walk.period, classic.period) << word.size() << " bytes, step " << step << (reversed ? ", reversed" : "");
            }
}

// The smallest period of the word, plainly.
std::int64_t smallest_period(const Bytes& word)
{
    const auto m = static_cast<std::int64_t>(word.size());
    for (std::int64_t p = 1; p < m; ++p)
        if (word.compare(0, static_cast<std::size_t>(m - p), word, static_cast<std::size_t>(p)) == 0) return p;
    return m;
}

// A pattern is taken as periodic exactly where its whole left half stands
// again a period on: then that period is the pattern's own; else the shift
// is longer than either half. At the edge, a^k b, a^k b b and a^k b a^(k-1)
// have left halves that stand again but for their last byte.
TEST_F(SearchPartsTest, APatternIsPeriodicExactlyWhereItsWholeLeftHalfStandsAPeriodOn)
{
    std::vector<Bytes> words;
    std::function<void(const Bytes&)> every = [&](const Bytes& word) {
        if (!word.empty()) words.push_back(word);
        if (word.size() < 11)
            for (char letter : {'a', 'b'}) every(word + letter);
    };
    every("");
    for (std::size_t k : {1, 2, 3, 7, 64, 1000}) {
        const Bytes run(k, 'a');
        for (const Bytes& word : {run + "b", run + "bb", run + "b" + run.substr(1), "b" + run, run + "ba" + run})
            words.push_back(word);
    }
    for (const Bytes& word : words) {
        PatternSource x = held_source(word);
        const Factorization factors = factorize(x);
        const auto m = static_cast<std::int64_t>(word.size());
        bool stands_again = true;
        for (std::int64_t i = 0; stands_again && i <= factors.critical; ++i)
            stands_again = i + factors.period < m && word[static_cast<std::size_t>(i)] == word[static_cast<std::size_t>(i + factors.period)];
        ASSERT_EQ(factors.periodic, stands_again) << word.substr(0, 40) << ", " << m << " bytes";
        if (factors.periodic) {
            ASSERT_EQ(factors.period, smallest_period(word)) << word.substr(0, 40) << ", " << m << " bytes";
        } else {
            ASSERT_EQ(factors.period, std::max(factors.critical + 1, m - factors.critical - 1) + 1) << word.substr(0, 40);
        }
    }
}

}  // namespace
