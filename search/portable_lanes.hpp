#pragma once
// The portable code's vectors: 16 lanes of bytes (the compiler's generic
// vectors, which each host's own instructions carry out, or its scalar
// code where it has none), and the lanes of a compare (0 or 0xFF each) as
// a word of bits, the first lane lowest, in either byte order.

#include <bit>
#include <cstdint>
#include <cstring>

using Lanes = unsigned char __attribute__((vector_size(16)));

inline Lanes lanes_at(const unsigned char* bytes)
{
    Lanes lanes;
    std::memcpy(&lanes, bytes, sizeof lanes);
    return lanes;
}

inline bool all_zero(Lanes lanes)
{
    std::uint64_t words[2];
    std::memcpy(words, &lanes, sizeof words);
    return (words[0] | words[1]) == 0;
}

// Bit b of a word of 8 bytes' flags (0 or 0xFF each, the first byte lowest
// in a little-endian word) set where byte b's flag is.
inline std::uint64_t flags_to_bits(std::uint64_t flags)
{
    return ((flags >> 7) & 0x0101010101010101ull) * 0x0102040810204080ull >> 56;
}

// 8 bytes as a little-endian word on every host, the first byte lowest.
inline std::uint64_t little_endian_word(const unsigned char* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// The 16 lanes' flags as bits, the first lane lowest.
inline std::uint64_t bits_of(Lanes flags)
{
    unsigned char lanes[16];
    std::memcpy(lanes, &flags, sizeof lanes);
    return flags_to_bits(little_endian_word(lanes)) | flags_to_bits(little_endian_word(lanes + 8)) << 8;
}
