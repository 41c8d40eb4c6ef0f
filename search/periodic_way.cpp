#include "search/periodic_way.hpp"

#include <algorithm>

#include "search/scanner_kernels.hpp"
#include "search/stretch_compare.hpp"
#include "search/work_count.hpp"

Landmark periodic_landmark(PatternSource& pattern, const Factorization& factors)
{
    const std::int64_t m = pattern.size;
    if (pattern.held == nullptr || !factors.periodic || 2 * factors.period > m) return {};
    const unsigned char* first_period = pattern.held;
    std::int64_t counts[256] = {};
    for (std::int64_t i = 0; i < factors.period; ++i) ++counts[first_period[i]];
    count_stepped(2 * factors.period);
    for (std::int64_t i = 0; i < factors.period; ++i)
        if (counts[first_period[i]] == 1) return {true, i, first_period[i]};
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
            p, static_cast<std::size_t>(agreeing), static_cast<std::size_t>(landmark.place), landmark.byte);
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
