#pragma once
// The periodic way, for a pattern held whole whose period p is at most half
// its length m, and whose first period holds a few bytes side by side (up
// to four, its last and first bytes taken as side by side too) once only:
// its landmark. The pattern stands at s exactly where the looked bytes from s
// on agree with themselves p bytes on for m - p bytes in turn (so that those
// m bytes are of period p) and their first p bytes are the pattern's first
// period. The scanner finds the first place where the looked bytes so agree
// and the landmark stands (scanner_kernels.hpp), a vector at a time, with no
// stop where they do not: runs and periodic text with flaws cost a few
// vector operations for 64 offsets whatever the flaws. In a stretch of
// period p, the landmark stands once a period where the stretch's period
// is a turn of the pattern's, and more often where it is not: so one
// compare of a period decides the whole stretch, and the scanner goes on
// past its end.

#include <cstdint>

#include "search/engine.hpp"
#include "search/factorization.hpp"
#include "search/looked_window.hpp"
#include "search/pattern_source.hpp"
#include "search/scanner_kernels.hpp"

// The landmark of a held pattern that the periodic way takes (none, of
// length 0, where it takes none): its factorization tells the period.
Landmark periodic_landmark(PatternSource& pattern, const Factorization& factors);

SearchOutcome search_periodic(LookedWindow& window, PatternSource& pattern, std::int64_t period,
                              const Landmark& landmark, std::int64_t from, std::int64_t last);
