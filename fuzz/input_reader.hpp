#pragma once
// A fuzz input taken apart as bytes and numbers.

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads the fuzz input as numbers, 0 once it is used up.
struct InputReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    std::uint32_t byte() { return at < size ? data[at++] : 0; }
    // Little-endian, of the given number of bytes.
    std::uint32_t number(int bytes)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) value |= byte() << (8 * i);
        return value;
    }
};

// Bytes that differ from block to block, from a seed (xorshift), so that a
// block copied to the wrong place shows.
inline std::vector<unsigned char> varied_bytes(std::size_t length, std::uint32_t seed)
{
    std::vector<unsigned char> bytes(length);
    std::uint32_t state = seed | 1;
    for (unsigned char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<unsigned char>(state);
    }
    return bytes;
}
