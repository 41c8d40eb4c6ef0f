#pragma once
// Where the search detects a failed read or seek, as the run-time error
// report names it.

#include "support/tool_support.hpp"

constexpr std::uint16_t search_unit = 3;
constexpr ErrorPlace at_pattern_read{search_unit, 1};
constexpr ErrorPlace at_window_seek{search_unit, 2};
constexpr ErrorPlace at_window_read{search_unit, 3};
constexpr ErrorPlace at_block_read{search_unit, 4};
constexpr ErrorPlace at_look_back_read{search_unit, 5};
constexpr ErrorPlace at_pattern_seek{search_unit, 6};
constexpr ErrorPlace at_look_back_seek{search_unit, 9};
