#pragma once
// A fuzz input taken apart as bytes and numbers.

#include <cstddef>
#include <cstdint>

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
