#pragma once
// The two-way search (Crochemore and Perrin), over a pattern held in memory
// or read in blocks alike. With the pattern split at its critical place, a
// candidate's right half is compared first, forward; where it differs,
// every candidate up to that place is passed at once. Only a right half
// that agrees whole leads to its left half, compared backward, and after
// one the candidate moves on by the pattern's period (remembering, for a
// periodic pattern, the bytes that then agree already) or by more than
// half the pattern. The compares of right halves lie apart, and so do
// those of left halves: each looked byte is compared at most twice, and
// the candidates that the scanner skips are never compared at all.

#include <cstdint>

#include "search/engine.hpp"
#include "search/factorization.hpp"
#include "search/looked_window.hpp"
#include "search/pattern_source.hpp"
#include "search/scanner.hpp"

SearchOutcome search_two_way(LookedWindow& window, PatternSource& pattern, Scanner& scanner,
                             const Factorization& factors, std::int64_t from, std::int64_t last);
