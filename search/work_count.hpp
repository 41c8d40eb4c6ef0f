#pragma once
// What the search does, counted in the build that the tests take
// (TOOLS_COUNT_WORK): the scanner's stops, the calls of vector loops (each
// with its set-up and the step where it ends), the bytes taken one at a
// time, and the bytes passed in bulk by the vector loops. The tests hold
// every search to the bounds below; ploc itself counts nothing.

#include <cstdint>

struct WorkCount {
    std::int64_t scanner_stops = 0;
    std::int64_t vector_calls = 0;
    std::int64_t bytes_stepped = 0;
    std::int64_t bytes_in_bulk = 0;
};

// Zeroed as each search begins.
extern WorkCount work_count;

// What a search may do at most, with n the looked bytes from the start
// offset on and m the pattern's size: engine.cpp tells why.
constexpr std::int64_t most_scanner_stops(std::int64_t n, std::int64_t m) { return (n + m) / 2 + (n + m) / 64 + 512; }
constexpr std::int64_t most_vector_calls(std::int64_t n, std::int64_t m) { return 8 * (n + m) + (1 << 20); }
constexpr std::int64_t most_bytes_stepped(std::int64_t n, std::int64_t m) { return 2 * (n + m) + (1 << 20); }
constexpr std::int64_t most_bytes_in_bulk(std::int64_t n, std::int64_t m) { return 192 * (n + m) + (8 << 20); }

#if defined(TOOLS_COUNT_WORK)
inline constexpr bool counting_work = true;
#else
inline constexpr bool counting_work = false;
#endif

inline void count_stop()
{
    if constexpr (counting_work) ++work_count.scanner_stops;
}
inline void count_vector_call()
{
    if constexpr (counting_work) ++work_count.vector_calls;
}
inline void count_stepped(std::int64_t bytes)
{
    if constexpr (counting_work) work_count.bytes_stepped += bytes;
}
inline void count_in_bulk(std::int64_t bytes)
{
    if constexpr (counting_work) work_count.bytes_in_bulk += bytes;
}
