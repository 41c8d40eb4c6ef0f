#pragma once
// A candidate compared with the pattern, a stretch at a time: the looked
// bytes from the window or its block, the pattern's from where it is held
// or from its cache.

#include <cstdint>

#include "search/looked_window.hpp"
#include "search/pattern_source.hpp"

// From pattern place at on, below stop, the first place where the pattern
// differs from the looked file at candidate, or stop. Where window_moves is
// set, the window moves on with the compare.
std::int64_t agree_forward(LookedWindow& window, PatternSource& pattern, std::int64_t candidate, std::int64_t at,
                           std::int64_t stop, bool window_moves);

// From pattern place at down, above floor, the first place where the
// pattern differs from the looked file at candidate, or floor.
std::int64_t agree_backward(LookedWindow& window, PatternSource& pattern, std::int64_t candidate, std::int64_t at,
                            std::int64_t floor);
