#include "search/pattern_source.hpp"

#include <algorithm>

#include "search/search_places.hpp"

void hold_pattern(PatternSource& pattern, ByteFile& file, std::int64_t size, unsigned char* room)
{
    pattern = {};
    pattern.file = &file;
    pattern.size = size;
    seek_file(file, 0);
    check(at_pattern_seek);
    read_exact(file, room, static_cast<std::size_t>(size));
    check(at_pattern_read);
    pattern.held = room;
}

void read_pattern_in_blocks(PatternSource& pattern, ByteFile& file, std::int64_t size, unsigned char* const* slots,
                            std::size_t slot_count)
{
    pattern = {};
    pattern.file = &file;
    pattern.size = size;
    pattern.slot_count = std::min(slot_count, most_pattern_slots);
    for (std::size_t slot = 0; slot < pattern.slot_count; ++slot) pattern.slots[slot].bytes = slots[slot];
}

namespace {

constexpr auto block_size = static_cast<std::int64_t>(file_block_size);

// Using the older entry again swaps the two, so they never name the same slot.
void note_recent(PatternSource& pattern, const PatternSlot& slot)
{
    const int index = static_cast<int>(&slot - pattern.slots);
    if (pattern.recent[0] == index) return;
    pattern.recent[1] = pattern.recent[0];
    pattern.recent[0] = index;
}

const unsigned char* block_bytes(PatternSource& pattern, std::int64_t block)
{
    // Unused slots have last_use 0 and the clock's first stamp is 1, so they fill before any block
    // is dropped.
    PatternSlot* chosen = &pattern.slots[0];
    for (std::size_t slot = 0; slot < pattern.slot_count; ++slot) {
        PatternSlot& candidate = pattern.slots[slot];
        if (candidate.block == block) {
            candidate.last_use = ++pattern.use_clock;
            note_recent(pattern, candidate);
            return candidate.bytes;
        }
        if (candidate.last_use < chosen->last_use) chosen = &candidate;
    }
    const std::int64_t from = block * block_size;
    seek_file(*pattern.file, from);
    check(at_pattern_seek);
    // The last block may be short: of 100000 bytes, block 1 holds 35488.
    read_exact(*pattern.file, chosen->bytes, static_cast<std::size_t>(std::min(block_size, pattern.size - from)));
    check(at_block_read);
    chosen->block = block;
    chosen->last_use = ++pattern.use_clock;
    note_recent(pattern, *chosen);
    return chosen->bytes;
}

}  // namespace

const unsigned char* pattern_forward_in_slots(PatternSource& pattern, std::int64_t at, std::size_t* length)
{
    // With size 100000, place 65000 is byte 488 of block 1, which leaves 35000 bytes.
    const std::int64_t block = at / block_size;
    const std::int64_t in_block = at - block * block_size;
    *length = static_cast<std::size_t>(std::min(block_size, pattern.size - block * block_size) - in_block);
    return block_bytes(pattern, block) + in_block;
}

const unsigned char* pattern_backward(PatternSource& pattern, std::int64_t at, std::size_t* length)
{
    // The byte at the place itself counts, so the length is at least 1.
    if (pattern.held != nullptr) {
        *length = static_cast<std::size_t>(at + 1);
        return pattern.held + at + 1;
    }
    const std::int64_t block = at / block_size;
    const std::int64_t in_block = at - block * block_size;
    *length = static_cast<std::size_t>(in_block + 1);
    return block_bytes(pattern, block) + in_block + 1;
}
