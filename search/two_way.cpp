#include "search/two_way.hpp"

#include <algorithm>

#include "search/candidate_compare.hpp"
#include "search/search_sizes.hpp"

SearchOutcome search_two_way(LookedWindow& window, PatternSource& pattern, Scanner& scanner,
                             const Factorization& factors, std::int64_t from, std::int64_t last)
{
    const std::int64_t m = pattern.size;
    const std::int64_t ell = factors.critical;
    // A held pattern's anchors may stand anywhere in it; one read in blocks
    // keys on its right half's first blocks, where the window stands, and on
    // the bytes before them that the window keeps.
    if (pattern.held != nullptr) {
        aim_scanner(scanner, window, pattern, 0, m, ell + 1, from, last);
    } else {
        const std::int64_t base = std::max<std::int64_t>(0, ell + 1 - static_cast<std::int64_t>(search_window_keep));
        aim_scanner(scanner, window, pattern, base, ell + 1 - base + std::min(m - ell - 1, search_anchor_span), ell + 1,
                    from, last);
    }
    std::int64_t candidate = from;
    std::int64_t memory = -1;  // pattern bytes up to here known to agree (periodic patterns)
    while (candidate <= last) {
        if (memory < 0) {
            candidate = next_candidate(scanner, window, pattern, candidate, last);
            if (candidate < 0) return {false, 0};
        }
        const std::int64_t differing = agree_forward(window, pattern, candidate, std::max(ell, memory) + 1, m, true);
        if (differing < m) {
            note_difference(scanner, differing);
            candidate += differing - ell;
            memory = -1;
            continue;
        }
        const std::int64_t left_differing = agree_backward(window, pattern, candidate, ell, memory);
        if (left_differing <= memory) return {true, candidate};
        note_difference(scanner, left_differing);
        candidate += factors.period;
        memory = factors.periodic ? m - factors.period - 1 : -1;
    }
    return {false, 0};
}
