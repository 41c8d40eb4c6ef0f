#pragma once
// What every search fuzz target holds the engine to: over files in memory,
// the answer of the plain search, and the bounds that the engine states on
// its work and on the bytes it reads. A finding ends the run.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/memory_search.hpp"
#include "tests/plain_search.hpp"

inline void check_search(MemoryFile& pattern, MemoryFile& looked, std::int64_t start_offset)
{
    // Buffers of the real size, each its own block, so that a step past
    // its end is caught.
    static unsigned char* chunk_buffer = static_cast<unsigned char*>(std::malloc(file_block_size));
    static unsigned char* window_buffer = static_cast<unsigned char*>(std::malloc(file_block_size));
    const CountedSearch counted = search_memory_files(pattern, looked, start_offset, chunk_buffer, window_buffer);
    if (!counted.opened) std::abort();
    const auto n = static_cast<std::int64_t>(looked.bytes.size());
    const auto m = static_cast<std::int64_t>(pattern.bytes.size());
    const std::int64_t expected = plain_search(pattern.bytes, looked.bytes, start_offset);
    if (counted.offset != expected) {
        std::fprintf(stderr, "pattern %lld bytes, looked %lld bytes, start %lld: found %lld, expected %lld\n",
                     static_cast<long long>(m), static_cast<long long>(n), static_cast<long long>(start_offset),
                     static_cast<long long>(counted.offset), static_cast<long long>(expected));
        std::abort();
    }
    const std::int64_t passed = std::max<std::int64_t>(n - start_offset, 0);
    if (!within_bounds(counted, passed, m)) {
        std::fprintf(stderr,
                     "pattern %lld bytes, looked %lld bytes, start %lld: %lld bytes read, %lld stops, %lld vector "
                     "calls, %lld bytes stepped, %lld in bulk\n",
                     static_cast<long long>(m), static_cast<long long>(n), static_cast<long long>(start_offset),
                     static_cast<long long>(counted.bytes_read), static_cast<long long>(counted.work.scanner_stops),
                     static_cast<long long>(counted.work.vector_calls), static_cast<long long>(counted.work.bytes_stepped),
                     static_cast<long long>(counted.work.bytes_in_bulk));
        std::abort();
    }
}
