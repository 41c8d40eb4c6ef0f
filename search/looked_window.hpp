#pragma once
// The looked file as the search sees it: a window that streams forward
// through the file, keeping a few bytes before the place it moves to, and
// one block beside it for the bytes of a compare that lie outside it (a
// long compare ahead of the window, a long left half behind it).

#include <cstddef>
#include <cstdint>

#include "support/tool_support.hpp"

struct LookedWindow {
    ByteFile* file = nullptr;
    std::int64_t file_size = 0;
    unsigned char* bytes = nullptr;
    std::size_t capacity = 0;
    // Bytes before the place that a compare keeps where it moves the window
    // on: the candidate's first bytes, for its left half.
    std::size_t keep = 0;
    std::int64_t start = 0;
    std::size_t length = 0;
    // The block outside the window.
    unsigned char* block = nullptr;
    std::size_t block_capacity = 0;
    std::int64_t block_start = 0;
    std::size_t block_length = 0;
};

inline std::int64_t window_end(const LookedWindow& window)
{
    return window.start + static_cast<std::int64_t>(window.length);
}

// Makes the window hold the bytes from place on to place + count (fewer
// where the file ends), reading only what it lacks: moving on, it keeps up
// to keep bytes before place; sent back before its start, it begins at
// place. count + keep is at most the capacity.
void fill_window(LookedWindow& window, std::int64_t place, std::size_t count, std::size_t keep);

// The looked bytes from place on, no further than until: from the window,
// moved on first where moves is set and place lies past its end, else from
// the block. *length tells how many.
const unsigned char* looked_forward(LookedWindow& window, std::int64_t place, std::int64_t until, bool moves,
                                    std::size_t* length);

// The looked bytes up to place, no further down than floor: a pointer just
// past place's byte, and in *length how many bytes lie below it.
const unsigned char* looked_backward(LookedWindow& window, std::int64_t place, std::int64_t floor,
                                     std::size_t* length);
