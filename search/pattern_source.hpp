#pragma once
// The pattern as the search reads it: held whole in memory where it is
// short, else read in blocks of 64512 bytes on first need into a small
// cache, the block used longest ago giving way.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "support/tool_support.hpp"

constexpr std::size_t most_pattern_slots = 5;

struct PatternSlot {
    unsigned char* bytes = nullptr;
    std::int64_t block = -1;
    std::uint64_t last_use = 0;
};

struct PatternSource {
    ByteFile* file = nullptr;
    std::int64_t size = 0;
    const unsigned char* held = nullptr;  // the whole pattern, or nullptr
    PatternSlot slots[most_pattern_slots];
    std::size_t slot_count = 0;
    std::uint64_t use_clock = 0;
    // The slots of the two blocks used last, the last first, so that a
    // byte at a time costs no lookup; none while -1.
    int recent[2] = {-1, -1};
};

// Reads the whole pattern into room, which holds size bytes.
void hold_pattern(PatternSource& pattern, ByteFile& file, std::int64_t size, unsigned char* room);

// Reads the pattern in blocks through the slots given, each of
// file_block_size bytes; at least two.
void read_pattern_in_blocks(PatternSource& pattern, ByteFile& file, std::int64_t size, unsigned char* const* slots,
                            std::size_t slot_count);

// Finds or reads the block at the place: for pattern_forward.
const unsigned char* pattern_forward_in_slots(PatternSource& pattern, std::int64_t at, std::size_t* length);

// The pattern's bytes from at on, to the end of its block (of the pattern,
// when held); *length tells how many. A later call may reuse the slot of any
// block but the one used last.
inline const unsigned char* pattern_forward(PatternSource& pattern, std::int64_t at, std::size_t* length)
{
    if (pattern.held != nullptr) {
        *length = static_cast<std::size_t>(pattern.size - at);
        return pattern.held + at;
    }
    for (int k = 0; k < 2 && pattern.recent[k] >= 0; ++k) {
        PatternSlot& slot = pattern.slots[pattern.recent[k]];
        const std::int64_t in_block = at - slot.block * static_cast<std::int64_t>(file_block_size);
        if (in_block < 0 || in_block >= static_cast<std::int64_t>(file_block_size)) continue;
        if (k == 1) {
            slot.last_use = ++pattern.use_clock;
            pattern.recent[1] = pattern.recent[0];
            pattern.recent[0] = static_cast<int>(&slot - pattern.slots);
        }
        *length = static_cast<std::size_t>(
            std::min(static_cast<std::int64_t>(file_block_size), pattern.size - (at - in_block)) - in_block);
        return slot.bytes + in_block;
    }
    return pattern_forward_in_slots(pattern, at, length);
}

// A pointer just past the pattern's byte at, and in *length how many of its
// block's bytes lie from the block's start (the pattern's, when held) up to
// it.
const unsigned char* pattern_backward(PatternSource& pattern, std::int64_t at, std::size_t* length);

inline unsigned char pattern_byte(PatternSource& pattern, std::int64_t at)
{
    std::size_t length;
    return *pattern_forward(pattern, at, &length);
}
