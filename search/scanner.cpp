#include "search/scanner.hpp"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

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

// The first s in [from, last] with text[s + first] == first_byte and
// text[s + second] == second_byte, or none.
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

bool vector_scanner = __builtin_cpu_supports("avx2");
#else
bool vector_scanner = false;
#endif

std::size_t next_anchor_match(const unsigned char* text, std::size_t from, std::size_t last, AnchorPair anchors)
{
#if defined(__x86_64__)
    if (vector_scanner) return next_anchor_match_avx2(text, from, last, anchors);
#endif
    return next_anchor_match_portable(text, from, last, anchors);
}

}  // namespace

std::size_t two_way_find(Needle& needle, const unsigned char* text, std::size_t from, std::size_t last)
{
    const unsigned char* x = needle.bytes;
    auto m = static_cast<std::int64_t>(needle.length);
    if (!needle.factorized) {
        auto byte_at = [x](std::int64_t i) { return x[i]; };
        auto agree = [x](std::int64_t a, std::int64_t b, std::int64_t count) {
            return std::memcmp(x + a, x + b, static_cast<std::size_t>(count)) == 0;
        };
        needle.factors = factorize(byte_at, agree, m);
        needle.factorized = true;
    }
    const std::int64_t ell = needle.factors.critical;
    const std::int64_t per = needle.factors.period;
    auto j = static_cast<std::int64_t>(from);
    auto final_start = static_cast<std::int64_t>(last);
    std::int64_t memory = -1;  // needle bytes up to here known to match (periodic needles)
    while (j <= final_start) {
        std::int64_t i = std::max(ell, memory) + 1;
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
        memory = needle.factors.periodic ? m - per - 1 : -1;
    }
    return none;
}

void use_portable_scanner(bool portable)
{
#if defined(__x86_64__)
    vector_scanner = !portable && __builtin_cpu_supports("avx2");
#else
    (void)portable;
#endif
}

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

std::size_t agreeing_length(const unsigned char* first, const unsigned char* second, std::size_t count)
{
    constexpr std::size_t step = 32;
    std::size_t done = 0;
    while (done + step <= count && std::memcmp(first + done, second + done, step) == 0) done += step;
    while (done < count && first[done] == second[done]) ++done;
    return done;
}

std::size_t agreeing_tail_length(const unsigned char* first_end, const unsigned char* second_end, std::size_t count)
{
    constexpr std::size_t step = 32;
    std::size_t done = 0;
    while (done + step <= count && std::memcmp(first_end - done - step, second_end - done - step, step) == 0)
        done += step;
    while (done < count && first_end[-1 - static_cast<std::ptrdiff_t>(done)] ==
                               second_end[-1 - static_cast<std::ptrdiff_t>(done)])
        ++done;
    return done;
}

std::size_t find_needle(Needle& needle, const unsigned char* text, std::size_t from, std::size_t last)
{
    if (from > last || last == none) return none;
    if (needle.length == 0) return from;
    const AnchorPair anchors = {needle.first_anchor, needle.bytes[needle.first_anchor], needle.second_anchor,
                                needle.bytes[needle.second_anchor]};
    // Bytes compared at anchor hits in vain; when they cost more than the
    // offsets passed (repetitive data), the two-way search takes over.
    std::size_t compared = 0;
    for (std::size_t s = from; s <= last; ++s) {
        s = next_anchor_match(text, s, last, anchors);
        if (s == none) return none;
        std::size_t agreeing = agreeing_length(text + s, needle.bytes, needle.length);
        if (agreeing == needle.length) return s;
        compared += agreeing + 1;
        if (compared > 2 * (s - from) + 256) return two_way_find(needle, text, s + 1, last);
    }
    return none;
}
