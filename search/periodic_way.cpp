#include "search/periodic_way.hpp"

#include <algorithm>

#include "search/scanner_kernels.hpp"
#include "search/stretch_compare.hpp"
#include "search/work_count.hpp"

namespace {

// Which pairs of bytes side by side the first period holds, and which of
// them more than once.
std::uint64_t pairs_seen[65536 / 64];
std::uint64_t pairs_seen_again[65536 / 64];

bool has(const std::uint64_t* pairs, unsigned pair) { return (pairs[pair / 64] >> pair % 64 & 1) != 0; }

}  // namespace

Landmark periodic_landmark(PatternSource& pattern, const Factorization& factors)
{
    const std::int64_t m = pattern.size;
    if (pattern.held == nullptr || !factors.periodic || 2 * factors.period > m) return {};
    const unsigned char* x = pattern.held;
    const std::int64_t p = factors.period;
    // x[p] is x[0]: the pair at p - 1 is the last and the first byte.
    auto pair_at = [&](std::int64_t i) { return static_cast<unsigned>(x[i] << 8 | x[i + 1]); };
    std::fill(std::begin(pairs_seen), std::end(pairs_seen), 0);
    std::fill(std::begin(pairs_seen_again), std::end(pairs_seen_again), 0);
    for (std::int64_t i = 0; i < p; ++i) {
        const unsigned pair = pair_at(i);
        if (has(pairs_seen, pair)) pairs_seen_again[pair / 64] |= 1ull << pair % 64;
        pairs_seen[pair / 64] |= 1ull << pair % 64;
    }
    count_stepped(2 * p);
    for (std::int64_t i = 0; i < p; ++i)
        if (!has(pairs_seen_again, pair_at(i))) return {true, i, {x[i], x[i + 1]}};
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
            p, static_cast<std::size_t>(agreeing), static_cast<std::size_t>(landmark.place), landmark.bytes);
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
