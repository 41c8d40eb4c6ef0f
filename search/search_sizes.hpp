#pragma once
// The sizes the search is built around.

#include <cstddef>
#include <cstdint>

#include "search/pattern_source.hpp"

// The window over the looked file.
constexpr std::size_t search_window_size = 384 * 1024;
// The longest pattern held whole, and the pattern's stretch that a scanner
// reading it in blocks keys on: two blocks.
constexpr std::int64_t search_anchor_span = 2 * static_cast<std::int64_t>(file_block_size);
// Bytes before the place that the window keeps as it moves on, for a
// pattern read in blocks: a short left half is compared there.
constexpr std::size_t search_window_keep = 16 * 1024;
