#pragma once
// The plain way, which the search takes first: the scanner finds a
// candidate, and the pattern is compared with it from its first byte on.
// It needs nothing worked out beforehand, and on most data it is all there
// is: one candidate in many thousand offsets, which differs within a few
// bytes. Where the data repeats it would compare the same bytes again and
// again, so its compares may cost no more than the offsets it passed and
// one pattern's length; past that, or where the scanner falls back on the
// pattern's first bytes, it hands the candidate over to the two-way search.
// Of a pattern read in blocks, the head (its first two blocks, which the
// window holds at every candidate) is compared first; the rest, through
// the window's block, only where no candidate a block on repeats the head,
// and where no longer compare before it showed these bytes to be the
// pattern's own: there the two-way search takes over at once.

#include <cstdint>

#include "search/looked_window.hpp"
#include "search/pattern_source.hpp"
#include "search/scanner.hpp"

struct PlainOutcome {
    enum class End { found, absent, handed_over } end;
    std::int64_t candidate;  // where found, or where the two-way search goes on
};

PlainOutcome search_plain_way(LookedWindow& window, PatternSource& pattern, Scanner& scanner, std::int64_t start,
                              std::int64_t last);
