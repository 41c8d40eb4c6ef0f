#pragma once
// The reference that the search is compared with: Knuth-Morris-Pratt over
// bytes in memory, too plain to be wrong.

#include <cstdint>
#include <vector>

// The first offset at or after start where the whole pattern stands in the
// looked bytes, or -1. An empty pattern stands at start while start <= size.
template <typename Bytes>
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
