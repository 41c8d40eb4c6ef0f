#pragma once
// The critical factorization that the two-way search needs: the pattern x
// splits after the byte at `critical` into a left and a right half such that
// no shift shorter than the pattern's period brings the two halves' bytes
// around the split into agreement. It is the later of x's two maximal
// suffixes, for the byte order and for the order turned round.

#include <cstdint>

#include "search/pattern_source.hpp"

struct Factorization {
    std::int64_t critical = -1;  // the left half is x[0 .. critical]
    // The pattern's period where it is periodic (its left half a part of the
    // right half's first period); else the shift after a right half that
    // agreed and a left half that did not.
    std::int64_t period = 1;
    bool periodic = false;
};

// The walk to the maximal suffix of x for one byte order: where it ends,
// x[suffix + 1 ..] is x's greatest suffix, of the given period; where it
// stops on the way, its state is one that the classic walk passes or one
// from which it goes on as the classic walk does (a run of offsets before
// the suffix's first bytes may look at bytes past the limit). The
// classic walk steps one byte at a time; here each of its long stretches
// goes in one vector call: where x[leading] equals the byte a period before
// it, and where every offset in turn comes before the suffix's first bytes
// (each such offset only lengthens the period).
struct SuffixWalk {
    bool reversed = false;
    std::int64_t suffix = -1;
    std::int64_t leading = 1;
    std::int64_t period = 1;
};

// Walks on until the leading place reaches limit, at most the pattern's size.
void walk_to(PatternSource& x, SuffixWalk& walk, std::int64_t limit);

// How many leading bytes of x[a .. a + count) and x[b .. b + count) agree.
std::int64_t pattern_agreement(PatternSource& x, std::int64_t a, std::int64_t b, std::int64_t count);

// The two walks go side by side, the one behind first, each at most a
// block past the other, so that where x is read in blocks both find the
// blocks they need in the cache.
Factorization factorize(PatternSource& x);
