#include "search/engine.hpp"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::uint16_t engine_unit = 3;
constexpr ErrorPlace at_prefix_read{engine_unit, 1};
constexpr ErrorPlace at_window_seek{engine_unit, 2};
constexpr ErrorPlace at_window_read{engine_unit, 3};
constexpr ErrorPlace at_chunk_read{engine_unit, 4};
constexpr ErrorPlace at_refill_read{engine_unit, 5};
constexpr ErrorPlace at_pattern_rewind{engine_unit, 6};
}  // namespace

SearchOutcome search(ByteFile& pattern_file, ByteFile& looked_file, std::int64_t pattern_size,
                     std::int64_t looked_size, std::int64_t start_offset, unsigned char* chunk_buffer,
                     unsigned char* window_buffer)
{
    std::int64_t window_start = start_offset;
    std::int64_t looked_position = 0;
    std::size_t chunk_length = 0;
    std::size_t previous_chunk_length = 0;
    std::size_t extra = 0;
    std::size_t compare_offset = 0;
    std::size_t candidate_shift = 0;
    std::int64_t remaining = 0;
    bool verifying = false;

read_prefix:
    verifying = false;
    chunk_length = static_cast<std::size_t>(std::min<std::int64_t>(pattern_size, prefix_limit));
    read_exact(pattern_file, chunk_buffer, chunk_length);
    check(at_prefix_read);
new_window:
    if (looked_size - window_start < static_cast<std::int64_t>(chunk_length)) return {false, 0};
    compare_offset = 0;
    seek_file(looked_file, window_start);
    check(at_window_seek);
    extra = static_cast<std::size_t>(std::min<std::int64_t>(
        looked_size - static_cast<std::int64_t>(chunk_length) - window_start, window_extra_limit));
    read_exact(looked_file, window_buffer, chunk_length + extra);
    check(at_window_read);
    looked_position = window_start + static_cast<std::int64_t>(chunk_length + extra);
    remaining = pattern_size;
    candidate_shift = 0;
compare:
    if (std::memcmp(chunk_buffer, window_buffer + compare_offset, chunk_length) == 0) goto matched;
mismatch:
    if (verifying) {
        window_start += static_cast<std::int64_t>(candidate_shift) + 1;
        goto carry_on;
    }
    if (compare_offset < extra) {
        ++compare_offset;
        ++candidate_shift;
        goto compare;
    }
    window_start += static_cast<std::int64_t>(extra) + 1;
    goto carry_on;
matched:
    remaining -= static_cast<std::int64_t>(chunk_length);
    previous_chunk_length = chunk_length;
    chunk_length = static_cast<std::size_t>(std::min<std::int64_t>(remaining, search_buffer_size));
    if (chunk_length == 0) return {true, window_start + static_cast<std::int64_t>(candidate_shift)};
    verifying = true;
    read_exact(pattern_file, chunk_buffer, chunk_length);
    check(at_chunk_read);
    if (extra - compare_offset >= chunk_length) {
        compare_offset += previous_chunk_length;
        goto compare;
    }
    {
        std::size_t kept = extra - compare_offset;
        std::memmove(window_buffer, window_buffer + compare_offset + previous_chunk_length, kept);
        std::size_t missing = chunk_length - kept;
        compare_offset = 0;
        extra = 0;
        if (looked_size - looked_position < static_cast<std::int64_t>(missing)) goto mismatch;
        read_exact(looked_file, window_buffer + kept, missing);
        check(at_refill_read);
        looked_position += static_cast<std::int64_t>(missing);
        goto compare;
    }
carry_on:
    if (looked_size - window_start < static_cast<std::int64_t>(chunk_length)) return {false, 0};
    if (!verifying) goto new_window;
    seek_file(pattern_file, 0);
    check(at_pattern_rewind);
    goto read_prefix;
}
