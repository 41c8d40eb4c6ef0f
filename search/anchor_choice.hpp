#pragma once
// The choice of the scanner's anchors, from a sample of the text where the
// scanner stands: pieces of the window ahead and the last stops. Each time
// the place of the pattern that leaves the fewest sample offsets where all
// stand, from a pool of places (the bytes rarest in the sample, the places
// where the pattern's bytes change, the span's first bytes, places spread
// over it, the places learned), then more while the sample's count and
// their shares alone say that stops would still be common; or, where the
// text has few letters and that costs less, sixteen places side by side
// keyed on one letter.

#include <cstdint>

#include "search/looked_window.hpp"
#include "search/pattern_source.hpp"
#include "search/scanner.hpp"

// Chooses the scanner's anchors at candidate place, from the sample there.
void choose_anchors(Scanner& scanner, LookedWindow& window, PatternSource& pattern, std::int64_t place,
                    std::int64_t last);

// Finds the places of the pattern's bytes that the pool draws on, for the
// scanner's span: done once as the scanner is aimed.
void places_of_bytes(Scanner& scanner, PatternSource& pattern);
