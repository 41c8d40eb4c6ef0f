#include "search/periodic_way.hpp"

#include <algorithm>

#include "search/scanner_kernels.hpp"
#include "search/stretch_compare.hpp"
#include "search/work_count.hpp"

namespace {

// The first period's words of a few bytes side by side, by a hash of 16
// bits: those seen, and those seen more than once. Words that share a hash
// count as one, so that a word taken as seen once is seen once.
std::uint64_t words_seen[65536 / 64];
std::uint64_t words_seen_again[65536 / 64];

bool has(const std::uint64_t* words, unsigned hash) { return (words[hash / 64] >> hash % 64 & 1) != 0; }

unsigned hash_of(const unsigned char* bytes, std::size_t length)
{
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < length; ++i) word = word << 8 | bytes[i];
    return length <= 2 ? word : (word * 2654435761u) >> 16;
}

}  // namespace

Landmark periodic_landmark(PatternSource& pattern, const Factorization& factors)
{
    const std::int64_t m = pattern.size;
    if (pattern.held == nullptr || !factors.periodic || 2 * factors.period > m) return {};
    // x[p + i] is x[i]: the words that run past the first period go on with
    // its first bytes. A word of p bytes at each place is a turn of the
    // first period, all of them different: some length up to p will do, if
    // one up to four does.
    const unsigned char* x = pattern.held;
    const auto p = static_cast<std::size_t>(factors.period);
    for (std::size_t length = 1; length <= std::min(p, most_landmark_bytes); ++length) {
        std::fill(std::begin(words_seen), std::end(words_seen), 0);
        std::fill(std::begin(words_seen_again), std::end(words_seen_again), 0);
        for (std::size_t i = 0; i < p; ++i) {
            const unsigned hash = hash_of(x + i, length);
            if (has(words_seen, hash)) words_seen_again[hash / 64] |= 1ull << hash % 64;
            words_seen[hash / 64] |= 1ull << hash % 64;
        }
        count_stepped(static_cast<std::int64_t>(2 * p * length));
        for (std::size_t i = 0; i < p; ++i)
            if (!has(words_seen_again, hash_of(x + i, length))) {
                Landmark landmark;
                landmark.place = i;
                landmark.length = length;
                std::copy(x + i, x + i + length, landmark.bytes);
                return landmark;
            }
    }
    return {};
}

SearchOutcome search_periodic(LookedWindow& window, PatternSource& pattern, std::int64_t period,
                              const Landmark& landmark, std::int64_t from, std::int64_t last)
{
    const std::int64_t m = pattern.size;
    const std::int64_t agreeing = m - period;
    const auto p = static_cast<std::size_t>(period);
    while (from <= last) {
        fill_window(window, from, static_cast<std::size_t>(m), 0);
        const std::int64_t last_here = std::min(last, window_end(window) - m);
        const unsigned char* text = window.bytes - window.start;  // text[s]: the looked byte at s
        const std::size_t found = first_periodic_window(
            window.bytes, static_cast<std::size_t>(from - window.start), static_cast<std::size_t>(last_here - window.start),
            p, static_cast<std::size_t>(agreeing), landmark);
        if (found == none) {
            from = last_here + 1;
            continue;
        }
        const std::int64_t s = static_cast<std::int64_t>(found) + window.start;
        // The m bytes from s on are of period p: they are the pattern's where
        // their first period is.
        if (agreeing_length(text + s, pattern.held, p) == p) return {true, s};
        // No other place of the stretch, nor one whose window holds the
        // first byte that breaks the period: on past that byte (or past what
        // the window holds, where the scanner looks again).
        const std::int64_t agreed_from = s + agreeing;
        const std::int64_t reach = window_end(window) - period - agreed_from;
        const auto more = static_cast<std::int64_t>(
            agreeing_length(text + agreed_from, text + agreed_from + period, static_cast<std::size_t>(std::max<std::int64_t>(reach, 0))));
        from = agreed_from + more + 1;
    }
    return {false, 0};
}
