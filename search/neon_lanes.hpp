#pragma once
// The NEON level's ways from the lanes of a compare (0 or 0xFF each) to a
// word of bits, shared by its loops (arm64, little-endian).

#include "search/vector_level.hpp"

#if defined(TOOLS_VECTOR_NEON)
#include <arm_neon.h>

#include <cstdint>

// Four bits for each of 16 lanes, the first lane lowest: the lanes narrowed
// to their middle four bits.
inline std::uint64_t lane_nibbles(uint8x16_t lanes)
{
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(lanes), 4)), 0);
}

// A bit for each lane of four compares of 16 lanes, of 64 bytes in turn, the
// first lowest: each lane keeps its own bit of a byte, and pairwise sums
// gather the bits of each 8 lanes into one byte.
inline std::uint64_t lane_bits(uint8x16_t first, uint8x16_t second, uint8x16_t third, uint8x16_t fourth)
{
    const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t sums = vpaddq_u8(vpaddq_u8(vandq_u8(first, weights), vandq_u8(second, weights)),
                                      vpaddq_u8(vandq_u8(third, weights), vandq_u8(fourth, weights)));
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(sums, sums)), 0);
}
#endif
