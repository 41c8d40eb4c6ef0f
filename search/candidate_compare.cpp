#include "search/candidate_compare.hpp"

#include <algorithm>

#include "search/stretch_compare.hpp"

namespace {

// The bytes of one step: what both stretches hold, and no more than are
// left; those left are taken whole before they are narrowed, as on a 32-bit
// host 4 GiB of them would be none.
std::size_t step_length(std::size_t looked_length, std::size_t pattern_length, std::int64_t left)
{
    const std::size_t held = std::min(looked_length, pattern_length);
    return left < static_cast<std::int64_t>(held) ? static_cast<std::size_t>(left) : held;
}

}  // namespace

std::int64_t agree_forward(LookedWindow& window, PatternSource& pattern, std::int64_t candidate, std::int64_t at,
                           std::int64_t stop, bool window_moves)
{
    while (at < stop) {
        std::size_t looked_length = 0;
        const unsigned char* looked =
            looked_forward(window, candidate + at, candidate + stop, window_moves, &looked_length);
        std::size_t pattern_length = 0;
        const unsigned char* expected = pattern_forward(pattern, at, &pattern_length);
        const std::size_t length = step_length(looked_length, pattern_length, stop - at);
        const std::size_t agreeing = agreeing_length(looked, expected, length);
        at += static_cast<std::int64_t>(agreeing);
        if (agreeing < length) return at;
    }
    return stop;
}

std::int64_t agree_backward(LookedWindow& window, PatternSource& pattern, std::int64_t candidate, std::int64_t at,
                            std::int64_t floor)
{
    while (at > floor) {
        std::size_t looked_length = 0;
        const unsigned char* looked_end = looked_backward(window, candidate + at, candidate + floor, &looked_length);
        std::size_t pattern_length = 0;
        const unsigned char* expected_end = pattern_backward(pattern, at, &pattern_length);
        const std::size_t length = step_length(looked_length, pattern_length, at - floor);
        const std::size_t agreeing = agreeing_tail_length(looked_end, expected_end, length);
        at -= static_cast<std::int64_t>(agreeing);
        if (agreeing < length) return at;
    }
    return floor;
}
