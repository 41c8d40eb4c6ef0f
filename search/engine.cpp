#include "search/engine.hpp"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The pattern's first 64512 bytes (the head; the whole pattern when it fits)
// stay in the chunk buffer. A window of the looked file holds the prefix
// length plus up to 63488 bytes, and every candidate whose bytes the window
// holds is decided there, with a fast scanner: no window is read twice for
// them. Only a candidate whose match would run past the window is verified by
// reading on, chunk by chunk, after a rare byte near the pattern's end has
// been found at its distance in the looked file; if it fails, the next window
// starts one byte after it.

namespace {

constexpr std::uint16_t engine_unit = 3;
constexpr ErrorPlace at_head_read{engine_unit, 1};
constexpr ErrorPlace at_window_seek{engine_unit, 2};
constexpr ErrorPlace at_window_read{engine_unit, 3};
constexpr ErrorPlace at_chunk_read{engine_unit, 4};
constexpr ErrorPlace at_verify_read{engine_unit, 5};
constexpr ErrorPlace at_pattern_rewind{engine_unit, 6};
constexpr ErrorPlace at_probe_seek{engine_unit, 7};
constexpr ErrorPlace at_probe_read{engine_unit, 8};
constexpr ErrorPlace at_verify_seek{engine_unit, 9};

constexpr std::size_t none = static_cast<std::size_t>(-1);

// ---- The scanner ----------------------------------------------------------

// How common a byte is in typical files, higher for more common: the
// scanner keys on the rarest bytes of what it looks for.
int commonness(unsigned char byte)
{
    if (byte == 0) return 100;
    if (byte == ' ') return 80;
    if (byte == 0xFF) return 60;
    if (std::strchr("etaoinsrhl", byte) != nullptr) return 50;  // 0 has returned above
    if (byte >= 'a' && byte <= 'z') return 40;
    if (byte == '\n' || byte == '\r' || byte == '\t') return 30;
    if (byte >= '0' && byte <= '9') return 25;
    if (byte >= 'A' && byte <= 'Z') return 20;
    if (std::strchr(".,;:-_/()'\"", byte) != nullptr) return 15;
    if (byte < 0x20) return 10;
    if (byte < 0x80) return 8;
    return 5;
}

// What the scanner knows of the bytes it looks for.
struct Needle {
    const unsigned char* bytes = nullptr;
    std::size_t length = 0;
    // Two rare bytes of the needle and their places in it.
    std::size_t first_anchor = 0;
    std::size_t second_anchor = 0;
    // The critical factorization for the two-way search, made on first need.
    bool factorized = false;
    std::ptrdiff_t critical = 0;
    std::ptrdiff_t period = 0;
    bool periodic = false;
};

Needle make_needle(const unsigned char* bytes, std::size_t length)
{
    Needle needle;
    needle.bytes = bytes;
    needle.length = length;
    if (length == 0) return needle;
    std::size_t counts[256] = {};
    for (std::size_t i = 0; i < length; ++i) ++counts[bytes[i]];
    std::size_t byte_score[256];  // lower for rarer bytes
    for (int value = 0; value < 256; ++value)
        byte_score[value] = static_cast<std::size_t>(commonness(static_cast<unsigned char>(value))) * (length + 1) +
                            counts[value];
    auto score = [&](std::size_t i) { return byte_score[bytes[i]]; };
    for (std::size_t i = 1; i < length; ++i)
        if (score(i) < score(needle.first_anchor)) needle.first_anchor = i;
    needle.second_anchor = needle.first_anchor == 0 ? length - 1 : 0;
    for (std::size_t i = 0; i < length; ++i)
        if (bytes[i] != bytes[needle.first_anchor] &&
            (bytes[needle.second_anchor] == bytes[needle.first_anchor] || score(i) < score(needle.second_anchor)))
            needle.second_anchor = i;
    return needle;
}

// The first s in [from, last] with text[s + first] == first_byte and
// text[s + second] == second_byte, or none. The portable form compares 16
// offsets at a time; x86-64 processors with AVX2 take 64 at a time.
struct AnchorPair {
    std::size_t first;
    unsigned char first_byte;
    std::size_t second;
    unsigned char second_byte;
};

std::size_t next_anchor_match_portable(const unsigned char* text, std::size_t s, std::size_t last, AnchorPair anchors)
{
    using Lanes = unsigned char __attribute__((vector_size(16)));
    constexpr std::size_t width = sizeof(Lanes);
    const Lanes zero = {};
    const Lanes first_lanes = zero + anchors.first_byte;
    const Lanes second_lanes = zero + anchors.second_byte;
    for (; s + width <= last + 1; s += width) {
        Lanes at_first;
        Lanes at_second;
        std::memcpy(&at_first, text + s + anchors.first, width);
        std::memcpy(&at_second, text + s + anchors.second, width);
        auto hits = (at_first == first_lanes) & (at_second == second_lanes);
        std::uint64_t words[2];
        std::memcpy(words, &hits, width);
        if ((words[0] | words[1]) == 0) continue;
        for (std::size_t lane = 0; lane < width; ++lane)
            if (hits[lane] != 0) return s + lane;
    }
    for (; s <= last; ++s)
        if (text[s + anchors.first] == anchors.first_byte && text[s + anchors.second] == anchors.second_byte) return s;
    return none;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m256i anchor_hits(const unsigned char* text, std::size_t at,
                                                           AnchorPair anchors, __m256i first_lanes,
                                                           __m256i second_lanes)
{
    __m256i at_first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + anchors.first));
    __m256i at_second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + anchors.second));
    return _mm256_and_si256(_mm256_cmpeq_epi8(at_first, first_lanes), _mm256_cmpeq_epi8(at_second, second_lanes));
}

__attribute__((target("avx2"))) std::size_t next_anchor_match_avx2(const unsigned char* text, std::size_t s,
                                                                    std::size_t last, AnchorPair anchors)
{
    const __m256i first_lanes = _mm256_set1_epi8(static_cast<char>(anchors.first_byte));
    const __m256i second_lanes = _mm256_set1_epi8(static_cast<char>(anchors.second_byte));
    for (; s + 64 <= last + 1; s += 64) {
        __m256i low = anchor_hits(text, s, anchors, first_lanes, second_lanes);
        __m256i high = anchor_hits(text, s + 32, anchors, first_lanes, second_lanes);
        __m256i any = _mm256_or_si256(low, high);
        if (_mm256_testz_si256(any, any)) continue;
        std::uint64_t mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
                             static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
        return s + static_cast<std::size_t>(__builtin_ctzll(mask));
    }
    return next_anchor_match_portable(text, s, last, anchors);
}

const bool has_avx2 = __builtin_cpu_supports("avx2");
#endif

std::size_t next_anchor_match(const unsigned char* text, std::size_t from, std::size_t last, AnchorPair anchors)
{
#if defined(__x86_64__)
    if (has_avx2) return next_anchor_match_avx2(text, from, last, anchors);
#endif
    return next_anchor_match_portable(text, from, last, anchors);
}

// The maximal suffix of the needle for one of the two byte orders; returns
// its start (-1 for the whole needle) and sets its period.
std::ptrdiff_t maximal_suffix(const unsigned char* x, std::ptrdiff_t m, bool reversed, std::ptrdiff_t* period)
{
    std::ptrdiff_t suffix = -1;
    std::ptrdiff_t j = 0;
    std::ptrdiff_t k = 1;
    *period = 1;
    while (j + k < m) {
        unsigned char a = x[j + k];
        unsigned char b = x[suffix + k];
        if (reversed ? a > b : a < b) {
            j += k;
            k = 1;
            *period = j - suffix;
        } else if (a == b) {
            if (k != *period) {
                ++k;
            } else {
                j += *period;
                k = 1;
            }
        } else {
            suffix = j;
            j = suffix + 1;
            k = *period = 1;
        }
    }
    return suffix;
}

void factorize(Needle& needle)
{
    auto m = static_cast<std::ptrdiff_t>(needle.length);
    std::ptrdiff_t period = 0;
    std::ptrdiff_t reversed_period = 0;
    std::ptrdiff_t suffix = maximal_suffix(needle.bytes, m, false, &period);
    std::ptrdiff_t reversed_suffix = maximal_suffix(needle.bytes, m, true, &reversed_period);
    needle.critical = suffix > reversed_suffix ? suffix : reversed_suffix;
    needle.period = suffix > reversed_suffix ? period : reversed_period;
    needle.periodic = std::memcmp(needle.bytes, needle.bytes + needle.period,
                                  static_cast<std::size_t>(needle.critical + 1)) == 0;
    if (!needle.periodic) needle.period = std::max(needle.critical + 1, m - needle.critical - 1) + 1;
    needle.factorized = true;
}

// The two-way search: linear time in the text whatever the data, for text
// on which the anchors would match too often.
std::size_t two_way_find(Needle& needle, const unsigned char* text, std::size_t from, std::size_t last)
{
    if (!needle.factorized) factorize(needle);
    const unsigned char* x = needle.bytes;
    auto m = static_cast<std::ptrdiff_t>(needle.length);
    const std::ptrdiff_t ell = needle.critical;
    const std::ptrdiff_t per = needle.period;
    auto j = static_cast<std::ptrdiff_t>(from);
    auto final_start = static_cast<std::ptrdiff_t>(last);
    std::ptrdiff_t memory = -1;  // needle bytes up to here known to match (periodic needles)
    while (j <= final_start) {
        std::ptrdiff_t i = std::max(ell, memory) + 1;
        while (i < m && x[i] == text[i + j]) ++i;
        if (i < m) {
            j += i - ell;
            memory = -1;
            continue;
        }
        i = ell;
        while (i > memory && x[i] == text[i + j]) --i;
        if (i <= memory) return static_cast<std::size_t>(j);
        j += per;
        memory = needle.periodic ? m - per - 1 : -1;
    }
    return none;
}

// The first s in [from, last] where the needle stands in the text, which
// holds at least last + needle length bytes; none if there is no such s.
std::size_t find_needle(Needle& needle, const unsigned char* text, std::size_t from, std::size_t last)
{
    if (from > last || last == none) return none;
    if (needle.length == 0) return from;
    const AnchorPair anchors = {needle.first_anchor, needle.bytes[needle.first_anchor], needle.second_anchor,
                                needle.bytes[needle.second_anchor]};
    std::size_t false_hits = 0;
    for (std::size_t s = from; s <= last; ++s) {
        s = next_anchor_match(text, s, last, anchors);
        if (s == none) return none;
        if (std::memcmp(text + s, needle.bytes, needle.length) == 0) return s;
        // Anchors that keep matching in vain: repetitive data, where the
        // two-way search keeps the cost linear.
        if (++false_hits > 16 + (s - from) / 256) return two_way_find(needle, text, s + 1, last);
    }
    return none;
}

// How many leading bytes of the two agree, counted in blocks: the cost of
// finding out that they differ.
std::size_t agreeing_bytes(const unsigned char* first, const unsigned char* second, std::size_t count)
{
    constexpr std::size_t block = 256;
    std::size_t done = 0;
    while (done < count) {
        std::size_t length = std::min(block, count - done);
        if (std::memcmp(first + done, second + done, length) != 0) return done;
        done += length;
    }
    return count;
}

}  // namespace

SearchOutcome search(ByteFile& pattern_file, ByteFile& looked_file, std::int64_t pattern_size,
                     std::int64_t looked_size, std::int64_t start_offset, unsigned char* chunk_buffer,
                     unsigned char* window_buffer)
{
    const auto head_length = static_cast<std::size_t>(std::min<std::int64_t>(pattern_size, search_buffer_size));
    const auto prefix_length = static_cast<std::size_t>(std::min<std::int64_t>(pattern_size, prefix_limit));
    std::int64_t window_start = start_offset;
    bool head_in_buffer = false;  // later chunks of a long pattern overwrite it
    Needle head;
    Needle prefix;

    // A rare byte near the pattern's end, looked at before a candidate is
    // verified past its window: where it is missing from the looked file, a
    // whole block of candidates fails at once.
    std::int64_t far_anchor = 0;
    unsigned char far_byte = 0;
    if (pattern_size > static_cast<std::int64_t>(search_buffer_size) && looked_size - start_offset >= pattern_size) {
        far_anchor = pattern_size - static_cast<std::int64_t>(search_buffer_size);
        seek_file(pattern_file, far_anchor);
        check(at_pattern_rewind);
        read_exact(pattern_file, window_buffer, search_buffer_size);
        check(at_chunk_read);
        std::size_t in_block = make_needle(window_buffer, search_buffer_size).first_anchor;
        far_anchor += static_cast<std::int64_t>(in_block);
        far_byte = window_buffer[in_block];
    }

    while (looked_size - window_start >= pattern_size) {
        if (!head_in_buffer) {
            seek_file(pattern_file, 0);
            check(at_pattern_rewind);
            read_exact(pattern_file, chunk_buffer, head_length);
            check(at_head_read);
            head = make_needle(chunk_buffer, head_length);
            prefix = make_needle(chunk_buffer, prefix_length);
            head_in_buffer = true;
            if (pattern_size <= static_cast<std::int64_t>(search_buffer_size)) {
                far_anchor = static_cast<std::int64_t>(head.first_anchor);
                far_byte = chunk_buffer[head.first_anchor];
            }
        }
        seek_file(looked_file, window_start);
        check(at_window_seek);
        const auto extra = static_cast<std::size_t>(std::min<std::int64_t>(
            looked_size - static_cast<std::int64_t>(prefix_length) - window_start, window_extra_limit));
        const std::size_t window_length = prefix_length + extra;
        read_exact(looked_file, window_buffer, window_length);
        check(at_window_read);
        // Candidates further on would need bytes past the end of the file.
        const auto last_candidate =
            static_cast<std::size_t>(std::min<std::int64_t>(extra, looked_size - pattern_size - window_start));

        // Candidates for which the window holds the whole head.
        std::size_t candidate = 0;
        std::size_t agreed = 0;  // bytes known to match at the candidate
        if (window_length >= head_length) {
            std::size_t last_whole = std::min(last_candidate, window_length - head_length);
            candidate = find_needle(head, window_buffer, 0, last_whole);
            if (candidate != none && head_length == static_cast<std::size_t>(pattern_size))
                return {true, window_start + static_cast<std::int64_t>(candidate)};
            if (candidate != none) agreed = head_length;
            else candidate = last_whole + 1;
        }
        // Candidates whose head runs past the window: the prefix must stand
        // there, and the rest of the window must agree with the head.
        std::size_t compare_budget = 8 * window_length;
        while (agreed == 0) {
            candidate = find_needle(prefix, window_buffer, candidate, last_candidate);
            if (candidate == none) break;
            std::size_t rest = window_length - candidate - prefix_length;
            std::size_t agreeing =
                agreeing_bytes(window_buffer + candidate + prefix_length, chunk_buffer + prefix_length, rest);
            if (agreeing == rest) {
                agreed = window_length - candidate;
            } else if (agreeing <= compare_budget) {
                compare_budget -= agreeing;
                ++candidate;
            } else {
                break;  // enough comparing for one window: the next starts after this candidate
            }
        }
        if (candidate == none) {
            window_start += static_cast<std::int64_t>(last_candidate) + 1;
            continue;
        }
        if (agreed == 0) {
            window_start += static_cast<std::int64_t>(candidate) + 1;
            continue;
        }

        // The candidate runs past the window. Its far anchor, when the window
        // does not hold it, is looked for in a block of the looked file first.
        const std::int64_t candidate_offset = window_start + static_cast<std::int64_t>(candidate);
        if (static_cast<std::int64_t>(candidate) + far_anchor >= static_cast<std::int64_t>(window_length)) {
            const std::int64_t probe_start = candidate_offset + far_anchor;
            const auto probe_length =
                static_cast<std::size_t>(std::min<std::int64_t>(looked_size - probe_start, search_buffer_size));
            seek_file(looked_file, probe_start);
            check(at_probe_seek);
            read_exact(looked_file, window_buffer, probe_length);
            check(at_probe_read);
            const void* found = std::memchr(window_buffer, far_byte, probe_length);
            std::size_t failing = found == nullptr ? probe_length
                                                   : static_cast<std::size_t>(
                                                         static_cast<const unsigned char*>(found) - window_buffer);
            if (failing > 0) {  // the candidates before the anchor's next place all fail
                window_start = candidate_offset + static_cast<std::int64_t>(failing);
                continue;
            }
        }
        // Read on in step with the pattern.
        seek_file(looked_file, candidate_offset + static_cast<std::int64_t>(agreed));
        check(at_verify_seek);
        auto matched = static_cast<std::int64_t>(agreed);
        bool mismatch = false;
        while (!mismatch && matched < pattern_size) {
            auto length = static_cast<std::size_t>(std::min<std::int64_t>(pattern_size - matched, search_buffer_size));
            const unsigned char* expected = chunk_buffer + matched;
            if (matched >= static_cast<std::int64_t>(head_length)) {
                read_exact(pattern_file, chunk_buffer, length);  // continues where the head ended
                check(at_chunk_read);
                head_in_buffer = false;
                expected = chunk_buffer;
            } else {
                length = std::min(length, head_length - static_cast<std::size_t>(matched));
            }
            read_exact(looked_file, window_buffer, length);
            check(at_verify_read);
            mismatch = std::memcmp(window_buffer, expected, length) != 0;
            matched += static_cast<std::int64_t>(length);
        }
        if (!mismatch) return {true, candidate_offset};
        window_start = candidate_offset + 1;
    }
    return {false, 0};
}
