#include "search/scanner_kernels.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "search/neon_lanes.hpp"
#include "search/portable_lanes.hpp"
#include "search/vector_level.hpp"
#include "search/work_count.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

bool anchors_stand(const unsigned char* text, std::size_t s, const Anchors& anchors)
{
    for (std::size_t a = 0; a < anchors.count; ++a)
        if (text[s + anchors.places[a]] != anchors.bytes[a]) return false;
    return true;
}

// Whether the looked bytes agree with the check's. Shorter than a vector of
// 16: in two words of 8, 4 or 2 bytes, the second ending at the check's
// last byte; the words are only tested for zero, so the byte order of the
// host does not matter.
template <typename Word>
inline Word differ_at(const unsigned char* looked, const unsigned char* expected)
{
    Word a;
    Word b;
    std::memcpy(&a, looked, sizeof a);
    std::memcpy(&b, expected, sizeof b);
    return a ^ b;
}

template <typename Word>
inline bool agree_in_two_words(const unsigned char* looked, const unsigned char* expected, std::size_t length)
{
    const std::size_t second = length - sizeof(Word);
    return (differ_at<Word>(looked, expected) | differ_at<Word>(looked + second, expected + second)) == 0;
}

inline bool agrees_short(const unsigned char* looked, const unsigned char* expected, std::size_t length)
{
    if (length >= 8) return agree_in_two_words<std::uint64_t>(looked, expected, length);
    if (length >= 4) return agree_in_two_words<std::uint32_t>(looked, expected, length);
    if (length >= 2) return agree_in_two_words<std::uint16_t>(looked, expected, length);
    return length == 0 || looked[0] == expected[0];
}

// From 16 bytes on: vectors of 16, the last ending at the check's last
// byte, all of them before the one test.
inline bool agrees_portable(const unsigned char* looked, const unsigned char* expected, std::size_t length)
{
    if (length < 16) return agrees_short(looked, expected, length);
    Lanes differ = lanes_at(looked + length - 16) ^ lanes_at(expected + length - 16);
    for (std::size_t at = 0; at + 16 < length; at += 16) differ |= lanes_at(looked + at) ^ lanes_at(expected + at);
    return all_zero(differ);
}

using Agrees = bool (*)(const unsigned char*, const unsigned char*, std::size_t);

// Of the stops in a mask of offsets from s, the first handed on, or none: a
// stop is handed on where its check agrees, or where the checks the
// scanner allows run out with it; the checks before it cost the loops a
// few vector operations each and no bookkeeping. Two stops at a time are
// checked over the check's head (its first two vectors, held in
// registers) with no branch between them, a missing second at the step's
// last offset, so that a mask of one or two stops takes one branch
// whatever they hold (or four at a time, where stops come denser still);
// a stop that agrees over the head, and the last checks allowed, go one at
// a time over the whole check. A whole step (a group of more than one: all
// 64 offsets from s are candidates the text holds) is needed for the
// groups.
template <typename Head, Agrees agrees, std::size_t group>
inline std::size_t first_handed_on(const unsigned char* text, std::size_t s, std::uint64_t stops, StopCheck* check,
                                   const Head& head)
{
    if (check == nullptr) return stops != 0 ? s + static_cast<std::size_t>(std::countr_zero(stops)) : none;
    const unsigned char* looked = text + s + check->place;
    if constexpr (group > 1) {
        for (;;) {
            // The group's stops, each with the ones after it.
            std::uint64_t from[group];
            from[0] = stops;
            for (std::size_t k = 1; k < group; ++k) from[k] = from[k - 1] & (from[k - 1] - 1);
            int special = static_cast<int>(check->checks_left <= group);
            std::size_t made = 0;
            for (std::size_t k = 0; k < group; ++k) {
                const auto at = static_cast<std::size_t>(std::countr_zero(from[k] | 1ull << 63));
                special |= static_cast<int>(from[k] != 0) & static_cast<int>(head.agrees(looked + at));
                made += static_cast<std::size_t>(from[k] != 0);
            }
            if (special != 0) break;
            check->checks_left -= made;
            if constexpr (counting_work) check->compared += made * head.length;
            stops = from[group - 1] & (from[group - 1] - 1);
            if (stops == 0) return none;
        }
    }
    for (; stops != 0; stops &= stops - 1) {
        const auto at = static_cast<std::size_t>(std::countr_zero(stops));
        if constexpr (counting_work) check->compared += check->length;
        check->differed = !(head.agrees(looked + at) && agrees(looked + at, check->bytes, check->length));
        if (!check->differed || check->checks_left == 1) {
            check->checks_left -= check->differed ? 1 : 0;
            return s + at;
        }
        --check->checks_left;
    }
    return none;
}

// A whole step's stops, in groups of two or four.
template <typename Head, Agrees agrees>
inline std::size_t first_handed_in_step(const unsigned char* text, std::size_t s, std::uint64_t stops, StopCheck* check,
                                        const Head& head, std::size_t group)
{
    return group == 4 ? first_handed_on<Head, agrees, 4>(text, s, stops, check, head)
                      : first_handed_on<Head, agrees, 2>(text, s, stops, check, head);
}

// The check's head in vectors of 16: the first 32 bytes (fewer where the
// check is shorter, the lanes past it masked off; their bytes are read).
struct HeadPortable {
    static constexpr std::size_t capacity = 32;
    Lanes expected[2];
    Lanes lanes[2];
    std::size_t length;
    bool whole;  // the head is the whole check
    explicit HeadPortable(const StopCheck* check)
    {
        length = check != nullptr ? std::min(check->length, capacity) : 0;
        whole = check != nullptr && check->length <= capacity;
        const Lanes index = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        for (std::size_t v = 0; v < 2; ++v) {
            expected[v] = check != nullptr ? lanes_at(check->bytes + 16 * v) : Lanes{};
            const auto in_check = static_cast<unsigned char>(length - std::min(length, 16 * v));
            lanes[v] = reinterpret_cast<Lanes>(index < (Lanes{} + in_check));
        }
    }
    bool agrees(const unsigned char* looked) const
    {
        if (length <= 16) return all_zero((lanes_at(looked) ^ expected[0]) & lanes[0]);
        return all_zero(((lanes_at(looked) ^ expected[0]) & lanes[0]) | ((lanes_at(looked + 16) ^ expected[1]) & lanes[1]));
    }
};

// Where every anchor's byte stands among 64 offsets, 16 lanes at a time,
// each anchor's expected lanes taken once for the four.
inline void anchor_hits_portable(const unsigned char* text, const Anchors& anchors, const Lanes* expected, Lanes* hits)
{
    for (std::size_t q = 0; q < 4; ++q) hits[q] = Lanes{} - 1;
    for (std::size_t a = 0; a < anchors.count; ++a) {
        const Lanes wanted = expected[a];
        const unsigned char* at = text + anchors.places[a];
        for (std::size_t q = 0; q < 4; ++q) hits[q] &= reinterpret_cast<Lanes>(lanes_at(at + 16 * q) == wanted);
    }
}

// 64 offsets a step, 16 lanes at a time; the last offsets one at a time.
std::size_t first_match_portable(const unsigned char* text, std::size_t s, std::size_t last, const Anchors& anchors,
                                 StopCheck* check)
{
    Lanes expected[most_anchors];
    for (std::size_t a = 0; a < anchors.count; ++a) expected[a] = Lanes{} + anchors.bytes[a];
    const HeadPortable head(check);
    const bool dense = check != nullptr && check->dense > 0 && head.whole;
    const std::size_t group = check != nullptr && check->dense > 2 && head.whole ? 4 : 2;
    for (; s + 64 <= last + 1; s += 64) {
        Lanes hits[4];
        anchor_hits_portable(text + s, anchors, expected, hits);
        if (!dense && all_zero(hits[0] | hits[1] | hits[2] | hits[3])) continue;
        const std::uint64_t stops =
            bits_of(hits[0]) | bits_of(hits[1]) << 16 | bits_of(hits[2]) << 32 | bits_of(hits[3]) << 48;
        if (const std::size_t at = first_handed_in_step<HeadPortable, agrees_portable>(text, s, stops, check, head, group); at != none)
            return at;
    }
    for (; s <= last; ++s)
        if (anchors_stand(text, s, anchors) && first_handed_on<HeadPortable, agrees_portable, 1>(text, s, 1, check, head) != none)
            return s;
    return none;
}

#if defined(__x86_64__)
// Where every anchor's byte stands among 64 offsets, in two vectors of 32
// side by side (one pass over the anchors for both): each anchor's bytes are
// those it expects where the ors of the differences are zero.
struct HitsAvx2 {
    __m256i low;
    __m256i high;
};

__attribute__((target("avx2"))) inline HitsAvx2 anchor_hits_avx2(const unsigned char* text, const Anchors& anchors,
                                                                 const __m256i* expected)
{
    const unsigned char* at = text + anchors.places[0];
    __m256i low = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), expected[0]);
    __m256i high = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32)), expected[0]);
    for (std::size_t a = 1; a < anchors.count; ++a) {
        at = text + anchors.places[a];
        low = _mm256_or_si256(low, _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), expected[a]));
        high = _mm256_or_si256(high,
                               _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32)), expected[a]));
    }
    return {_mm256_cmpeq_epi8(low, _mm256_setzero_si256()), _mm256_cmpeq_epi8(high, _mm256_setzero_si256())};
}

// From 16 bytes on, vectors of 32 (a check shorter than 32 in two halves of
// 16, the second ending at its last byte), the last ending at the check's
// last byte, all of them before the one test.
__attribute__((target("avx2"), always_inline)) inline __m256i at(const unsigned char* bytes)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
}

__attribute__((target("avx2"))) inline bool agrees_avx2(const unsigned char* looked, const unsigned char* expected,
                                                        std::size_t length)
{
    if (length < 16) return agrees_short(looked, expected, length);
    __m256i differ;
    if (length < 32) {
        const std::size_t second = length - 16;
        differ = _mm256_xor_si256(_mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(looked + second),
                                                      reinterpret_cast<const __m128i*>(looked)),
                                  _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(expected + second),
                                                      reinterpret_cast<const __m128i*>(expected)));
    } else {
        differ = _mm256_xor_si256(at(looked + length - 32), at(expected + length - 32));
        for (std::size_t from = 0; from + 32 < length; from += 32)
            differ = _mm256_or_si256(differ, _mm256_xor_si256(at(looked + from), at(expected + from)));
    }
    return _mm256_testz_si256(differ, differ) != 0;
}

// The check's head in vectors of 32: its first 64 bytes, as for the
// portable code.
struct HeadAvx2 {
    static constexpr std::size_t capacity = 64;
    __m256i expected[2];
    __m256i lanes[2];
    std::size_t length;
    bool whole;
    __attribute__((target("avx2"))) explicit HeadAvx2(const StopCheck* check)
    {
        length = check != nullptr ? std::min(check->length, capacity) : 0;
        whole = check != nullptr && check->length <= capacity;
        const __m256i index = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                               21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
        for (std::size_t v = 0; v < 2; ++v) {
            expected[v] = check != nullptr ? at(check->bytes + 32 * v) : _mm256_setzero_si256();
            const auto in_check = static_cast<char>(std::clamp<std::ptrdiff_t>(
                static_cast<std::ptrdiff_t>(length) - static_cast<std::ptrdiff_t>(32 * v), 0, 32));
            lanes[v] = _mm256_cmpgt_epi8(_mm256_set1_epi8(in_check), index);
        }
    }
    __attribute__((target("avx2"))) bool agrees(const unsigned char* looked) const
    {
        if (length <= 32) return _mm256_testz_si256(_mm256_xor_si256(at(looked), expected[0]), lanes[0]) != 0;
        const __m256i differ = _mm256_or_si256(_mm256_and_si256(_mm256_xor_si256(at(looked), expected[0]), lanes[0]),
                                               _mm256_and_si256(_mm256_xor_si256(at(looked + 32), expected[1]), lanes[1]));
        return _mm256_testz_si256(differ, differ) != 0;
    }
};

// No head: each stop checked alone over the whole check, which holds no
// vector from one stop to the next.
struct NoHead {
    static bool agrees(const unsigned char*) { return true; }
};

// The steps of 64 offsets, the stops of each checked in groups of two or
// four over the head where stops come dense, and where they come rarely
// (a group of one) one at a time over the whole check with no head held:
// the loop over the steps that hold none then tests no flag and holds
// nothing of the check's, so that the registers keep the anchors' expected
// vectors and the loop's offsets.
template <std::size_t group>
__attribute__((target("avx2"), always_inline)) inline std::size_t steps_avx2(const unsigned char* text, std::size_t& s,
                                                                             std::size_t last, const Anchors& anchors,
                                                                             const __m256i* expected, StopCheck* check)
{
    const HeadAvx2 head(group > 1 ? check : nullptr);
    for (; s + 64 <= last + 1; s += 64) {
        const HitsAvx2 hits = anchor_hits_avx2(text + s, anchors, expected);
        const __m256i any = _mm256_or_si256(hits.low, hits.high);
        if (group == 1 && _mm256_testz_si256(any, any)) continue;
        const std::uint64_t mask =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(hits.low)) |
            static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hits.high))) << 32;
        std::size_t at;
        if constexpr (group > 1)
            at = first_handed_on<HeadAvx2, agrees_avx2, group>(text, s, mask, check, head);
        else
            at = first_handed_on<NoHead, agrees_avx2, 1>(text, s, mask, check, NoHead{});
        if (at != none) return at;
    }
    return none;
}

__attribute__((target("avx2"), flatten)) std::size_t first_match_avx2(const unsigned char* text, std::size_t s,
                                                              std::size_t last, const Anchors& anchors,
                                                              StopCheck* check)
{
    __m256i expected[most_anchors];
    for (std::size_t a = 0; a < anchors.count; ++a) expected[a] = _mm256_set1_epi8(static_cast<char>(anchors.bytes[a]));
    // A head that is the whole check is needed for the groups.
    const int dense = check != nullptr && check->length <= HeadAvx2::capacity ? check->dense : 0;
    const std::size_t found = dense > 2   ? steps_avx2<4>(text, s, last, anchors, expected, check)
                              : dense > 0 ? steps_avx2<2>(text, s, last, anchors, expected, check)
                                          : steps_avx2<1>(text, s, last, anchors, expected, check);
    if (found != none) return found;
    return first_match_portable(text, s, last, anchors, check);
}

// The anchors' count fixed at compile time keeps their places in registers;
// each anchor's difference is ored in with one ternary logic instruction,
// and four steps of 64 offsets side by side hide each step's chain. The
// last offsets go through masked loads, which never touch the bytes past
// the text.
template <std::size_t count>
__attribute__((target("avx512f,avx512bw"))) inline std::uint64_t hits_avx512(const unsigned char* text,
                                                                             const std::size_t* places,
                                                                             const __m512i* expected)
{
    __m512i differ = _mm512_xor_si512(_mm512_loadu_si512(text + places[0]), expected[0]);
    for (std::size_t a = 1; a < count; ++a)
        differ = _mm512_ternarylogic_epi64(differ, _mm512_loadu_si512(text + places[a]), expected[a], 0xF6);  // differ | (bytes ^ expected)
    return _mm512_testn_epi8_mask(differ, differ);
}

template <std::size_t count>
__attribute__((target("avx512f,avx512bw"))) inline std::uint64_t last_hits_avx512(const unsigned char* text,
                                                                                  const std::size_t* places,
                                                                                  const __m512i* expected,
                                                                                  __mmask64 lanes)
{
    __mmask64 hits = lanes;
    for (std::size_t a = 0; a < count; ++a)
        hits = _mm512_mask_cmpeq_epi8_mask(hits, _mm512_maskz_loadu_epi8(lanes, text + places[a]), expected[a]);
    return hits;
}

// Vectors of 64 (a check shorter than that through a masked load, which
// never touches the bytes past it), the last ending at the check's last
// byte, all of them before the one test.
__attribute__((target("avx512f,avx512bw"))) inline bool agrees_avx512(const unsigned char* looked,
                                                                      const unsigned char* expected, std::size_t length)
{
    if (length < 64) {
        const __mmask64 lanes = (__mmask64{1} << length) - 1;
        return _mm512_mask_cmpneq_epu8_mask(lanes, _mm512_maskz_loadu_epi8(lanes, looked),
                                            _mm512_maskz_loadu_epi8(lanes, expected)) == 0;
    }
    __m512i differ = _mm512_xor_si512(_mm512_loadu_si512(looked + length - 64), _mm512_loadu_si512(expected + length - 64));
    for (std::size_t from = 0; from + 64 < length; from += 64)
        differ = _mm512_ternarylogic_epi64(differ, _mm512_loadu_si512(looked + from), _mm512_loadu_si512(expected + from),
                                           0xF6);  // differ | (looked ^ expected)
    return _mm512_test_epi8_mask(differ, differ) == 0;
}

// The check's head in vectors of 64: its first 128 bytes, through masked
// loads that never touch the bytes past the check.
struct HeadAvx512 {
    static constexpr std::size_t capacity = 128;
    __m512i expected[2];
    __mmask64 lanes[2];
    std::size_t length;
    bool whole;
    __attribute__((target("avx512f,avx512bw"))) explicit HeadAvx512(const StopCheck* check)
    {
        length = check != nullptr ? std::min(check->length, capacity) : 0;
        whole = check != nullptr && check->length <= capacity;
        for (std::size_t v = 0; v < 2; ++v) {
            const std::size_t in_check = std::min<std::size_t>(length - std::min(length, 64 * v), 64);
            lanes[v] = in_check == 64 ? ~__mmask64{0} : (__mmask64{1} << in_check) - 1;
            expected[v] = _mm512_maskz_loadu_epi8(lanes[v], check != nullptr ? check->bytes + 64 * v : nullptr);
        }
    }
    __attribute__((target("avx512f,avx512bw"))) bool agrees(const unsigned char* looked) const
    {
        if (length <= 64) return _mm512_mask_cmpneq_epu8_mask(lanes[0], _mm512_maskz_loadu_epi8(lanes[0], looked), expected[0]) == 0;
        return (_mm512_mask_cmpneq_epu8_mask(lanes[0], _mm512_maskz_loadu_epi8(lanes[0], looked), expected[0]) |
                _mm512_mask_cmpneq_epu8_mask(lanes[1], _mm512_maskz_loadu_epi8(lanes[1], looked + 64), expected[1])) == 0;
    }
};

template <std::size_t count>
__attribute__((target("avx512f,avx512bw"), flatten)) std::size_t first_match_avx512(const unsigned char* text, std::size_t s,
                                                                            std::size_t last, const Anchors& anchors,
                                                                            StopCheck* check)
{
    std::size_t places[count];
    __m512i expected[count];
    for (std::size_t a = 0; a < count; ++a) {
        places[a] = anchors.places[a];
        expected[a] = _mm512_set1_epi8(static_cast<char>(anchors.bytes[a]));
    }
    const HeadAvx512 head(check);
    const bool dense = check != nullptr && check->dense > 0 && head.whole;
    const std::size_t group = check != nullptr && check->dense > 2 && head.whole ? 4 : 2;
    for (; s + 256 <= last + 1; s += 256) {
        const std::uint64_t hits[4] = {
            hits_avx512<count>(text + s, places, expected), hits_avx512<count>(text + s + 64, places, expected),
            hits_avx512<count>(text + s + 128, places, expected), hits_avx512<count>(text + s + 192, places, expected)};
        if (!dense && (hits[0] | hits[1] | hits[2] | hits[3]) == 0) continue;
        for (std::size_t k = 0; k < 4; ++k) {
            if (!dense && hits[k] == 0) continue;
            if (const std::size_t at = first_handed_in_step<HeadAvx512, agrees_avx512>(text, s + 64 * k, hits[k], check, head, group);
                at != none)
                return at;
        }
    }
    for (; s <= last; s += 64) {
        const std::size_t left = last + 1 - s;
        const __mmask64 lanes = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
        if (const std::size_t at =
                first_handed_on<HeadAvx512, agrees_avx512, 1>(text, s, last_hits_avx512<count>(text + s, places, expected, lanes), check, head);
            at != none)
            return at;
    }
    return none;
}

std::size_t first_match_avx512(const unsigned char* text, std::size_t s, std::size_t last, const Anchors& anchors,
                               StopCheck* check)
{
    static_assert(most_anchors == 16);
    switch (anchors.count) {
    case 1: return first_match_avx512<1>(text, s, last, anchors, check);
    case 2: return first_match_avx512<2>(text, s, last, anchors, check);
    case 3: return first_match_avx512<3>(text, s, last, anchors, check);
    case 4: return first_match_avx512<4>(text, s, last, anchors, check);
    case 5: return first_match_avx512<5>(text, s, last, anchors, check);
    case 6: return first_match_avx512<6>(text, s, last, anchors, check);
    case 7: return first_match_avx512<7>(text, s, last, anchors, check);
    case 8: return first_match_avx512<8>(text, s, last, anchors, check);
    case 9: return first_match_avx512<9>(text, s, last, anchors, check);
    case 10: return first_match_avx512<10>(text, s, last, anchors, check);
    case 11: return first_match_avx512<11>(text, s, last, anchors, check);
    case 12: return first_match_avx512<12>(text, s, last, anchors, check);
    case 13: return first_match_avx512<13>(text, s, last, anchors, check);
    case 14: return first_match_avx512<14>(text, s, last, anchors, check);
    case 15: return first_match_avx512<15>(text, s, last, anchors, check);
    default: return first_match_avx512<16>(text, s, last, anchors, check);
    }
}
#endif

// ---- Keyed on one letter -----------------------------------------------------

// Bit j of a mask is set where byte j of the 64 from its place is the
// letter. Offset s of the 64 from a mask's place has the letter at place p
// where bit s + p of that mask and the next, side by side, is set: the
// pair shifted right by p. The masks of four steps of 64 bytes lie in the
// lanes of one vector, those of the steps after them in another, so that
// each anchor costs two shifts, an or, an xor and an and for 256 offsets.
// An offset where every anchor's byte is of the letter's kind is a stop:
// in text of two letters, where this is the way, that is where the bytes
// themselves stand. The last offsets, whose next bytes the text may not
// hold, go through the anchors' own loop.
#if defined(__x86_64__)
__attribute__((target("avx2"))) inline std::uint64_t letter_mask(const unsigned char* bytes, __m256i letter)
{
    const auto low = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)), letter)));
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32)), letter)));
    return low | static_cast<std::uint64_t>(high) << 32;
}

__attribute__((target("avx2"))) std::size_t first_match_by_letter(const unsigned char* text, std::size_t s,
                                                                   std::size_t last, const Anchors& anchors,
                                                                   std::size_t (*rest)(const unsigned char*,
                                                                                       std::size_t, std::size_t,
                                                                                       const Anchors&, StopCheck*))
{
    std::size_t first_place = anchors.places[0];
    std::size_t largest_place = 0;
    for (std::size_t a = 0; a < anchors.count; ++a) {
        first_place = std::min(first_place, anchors.places[a]);
        largest_place = std::max(largest_place, anchors.places[a]);
    }
    __m128i right[most_anchors];
    __m128i left[most_anchors];
    __m256i unlike[most_anchors];  // all ones where the anchor's byte is not the letter
    for (std::size_t a = 0; a < anchors.count; ++a) {
        const std::size_t place = anchors.places[a] - first_place;
        right[a] = _mm_cvtsi64_si128(static_cast<long long>(place));
        left[a] = _mm_cvtsi64_si128(static_cast<long long>(64 - place));  // 64: nothing of the next
        unlike[a] = _mm256_set1_epi64x(anchors.bytes[a] == anchors.letter ? 0 : -1);
    }
    const unsigned char* whole_text = text;
    text += first_place;
    const std::size_t text_end = last + largest_place - first_place + 1;
    const __m256i letter = _mm256_set1_epi8(static_cast<char>(anchors.letter));
    if (s + 320 <= text_end) {
        std::uint64_t first = letter_mask(text + s, letter);
        for (; s + 256 <= last + 1 && s + 320 <= text_end; s += 256) {
            const std::uint64_t second = letter_mask(text + s + 64, letter);
            const std::uint64_t third = letter_mask(text + s + 128, letter);
            const std::uint64_t fourth = letter_mask(text + s + 192, letter);
            const std::uint64_t fifth = letter_mask(text + s + 256, letter);
            const __m256i now = _mm256_set_epi64x(static_cast<long long>(fourth), static_cast<long long>(third),
                                                  static_cast<long long>(second), static_cast<long long>(first));
            const __m256i next = _mm256_set_epi64x(static_cast<long long>(fifth), static_cast<long long>(fourth),
                                                   static_cast<long long>(third), static_cast<long long>(second));
            __m256i hits = _mm256_set1_epi64x(-1);
            for (std::size_t a = 0; a < anchors.count; ++a)
                hits = _mm256_and_si256(
                    hits, _mm256_xor_si256(_mm256_or_si256(_mm256_srl_epi64(now, right[a]), _mm256_sll_epi64(next, left[a])),
                                           unlike[a]));
            if (!_mm256_testz_si256(hits, hits)) {
                alignas(32) std::uint64_t lanes[4];
                _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), hits);
                for (std::size_t k = 0;; ++k)
                    if (lanes[k] != 0) return s + 64 * k + static_cast<std::size_t>(__builtin_ctzll(lanes[k]));
            }
            first = fifth;
        }
    }
    return rest(whole_text, s, last, anchors, nullptr);
}

// Sixteen anchors at places side by side, with AVX-512 VBMI: the bits of
// the letter's mask that the 16 places of each of 64 offsets meet are
// gathered into two bytes per offset (multishift) and compared with the
// anchors' kinds at once.
// GCC 12 takes the undefined pass-through inside these intrinsics for an
// uninitialized value.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::size_t first_match_by_letter_vbmi(
    const unsigned char* text, std::size_t s, std::size_t last, const Anchors& anchors)
{
    const std::size_t first_place = anchors.places[0];
    std::uint16_t wanted = 0;  // bit t: the anchor at first_place + t is the letter
    for (std::size_t a = 0; a < anchors.count; ++a)
        if (anchors.bytes[a] == anchors.letter) wanted |= static_cast<std::uint16_t>(1u << (anchors.places[a] - first_place));
    alignas(64) unsigned char gather_places[64];  // qword q: bytes q .. q + 7 of the two masks
    alignas(64) unsigned char low_shifts[64];     // byte b of a qword: its bits b .. b + 7
    for (int q = 0; q < 8; ++q)
        for (int b = 0; b < 8; ++b) {
            gather_places[8 * q + b] = static_cast<unsigned char>(q + b);
            low_shifts[8 * q + b] = static_cast<unsigned char>(b);
        }
    const __m512i gather = _mm512_load_si512(gather_places);
    const __m512i low = _mm512_load_si512(low_shifts);
    const __m512i high = _mm512_add_epi8(low, _mm512_set1_epi8(8));
    const __m512i letter = _mm512_set1_epi8(static_cast<char>(anchors.letter));
    const __m512i low_wanted = _mm512_set1_epi8(static_cast<char>(wanted & 0xFF));
    const __m512i high_wanted = _mm512_set1_epi8(static_cast<char>(wanted >> 8));
    const unsigned char* from_place = text + first_place;
    if (s + 128 <= last + 1) {
        std::uint64_t bits = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(from_place + s), letter);
        for (; s + 128 <= last + 1; s += 64) {
            const std::uint64_t next = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(from_place + s + 64), letter);
            const __m512i lanes = _mm512_permutexvar_epi8(
                gather, _mm512_set_epi64(0, 0, 0, 0, 0, 0, static_cast<long long>(next), static_cast<long long>(bits)));
            const std::uint64_t hits = _mm512_cmpeq_epi8_mask(_mm512_multishift_epi64_epi8(low, lanes), low_wanted) &
                                       _mm512_cmpeq_epi8_mask(_mm512_multishift_epi64_epi8(high, lanes), high_wanted);
            if (hits != 0) return s + static_cast<std::size_t>(__builtin_ctzll(hits));
            bits = next;
        }
    }
    return first_match_by_letter(text, s, last, anchors, first_match_avx512);
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Asked for in a static initializer, which may run before the host's own
// look at the processor: that look is made here first.
const bool processor_has_vbmi = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512vbmi") != 0;
}();

// Sixteen anchors at places side by side from their first.
bool side_by_side(const Anchors& anchors)
{
    if (anchors.count != 16) return false;
    for (std::size_t a = 1; a < anchors.count; ++a)
        if (anchors.places[a] != anchors.places[0] + a) return false;
    return true;
}
#endif

// ---- Stretches that agree with themselves a period on ------------------------

// For count steps of 64 offsets from j, the masks of where the bytes agree
// with those a period on; and for one step, the mask of where the
// landmark's bytes stand from each offset on, made only for a step where a
// window of agreeing bytes ends.

// 16 lanes compared at a time, and the lanes' flags gathered into bits
// eight at a time.
void agree_masks_portable(const unsigned char* agree_at, std::size_t period, std::uint64_t* masks, std::size_t count)
{
    for (std::size_t k = 0; k < count; ++k) {
        std::uint64_t mask = 0;
        for (std::size_t q = 0; q < 4; ++q) {
            const unsigned char* at = agree_at + 64 * k + 16 * q;
            mask |= bits_of(reinterpret_cast<Lanes>(lanes_at(at) == lanes_at(at + period))) << 16 * q;
        }
        masks[k] = mask;
    }
}

template <std::size_t length>
std::uint64_t landmark_mask_portable(const unsigned char* landmark_at, const Landmark& landmark)
{
    std::uint64_t mask = 0;
    for (std::size_t q = 0; q < 4; ++q) {
        Lanes marks = reinterpret_cast<Lanes>(lanes_at(landmark_at + 16 * q) == (Lanes{} + landmark.bytes[0]));
        for (std::size_t i = 1; i < length; ++i)
            marks &= reinterpret_cast<Lanes>(lanes_at(landmark_at + 16 * q + i) == (Lanes{} + landmark.bytes[i]));
        mask |= bits_of(marks) << 16 * q;
    }
    return mask;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline std::uint64_t equal_mask_avx2(const unsigned char* bytes, __m256i other_low,
                                                                      __m256i other_high)
{
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, other_low))) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, other_high))))
               << 32;
}

__attribute__((target("avx2"))) void agree_masks_avx2(const unsigned char* agree_at, std::size_t period,
                                                       std::uint64_t* masks, std::size_t count)
{
    for (std::size_t k = 0; k < count; ++k) {
        const unsigned char* on = agree_at + 64 * k + period;
        masks[k] = equal_mask_avx2(agree_at + 64 * k, at(on), at(on + 32));
    }
}

template <std::size_t length>
__attribute__((target("avx2"))) std::uint64_t landmark_mask_avx2(const unsigned char* landmark_at, const Landmark& landmark)
{
    std::uint64_t mask = ~0ull;
    for (std::size_t i = 0; i < length; ++i) {
        const __m256i mark = _mm256_set1_epi8(static_cast<char>(landmark.bytes[i]));
        mask &= equal_mask_avx2(landmark_at + i, mark, mark);
    }
    return mask;
}

__attribute__((target("avx512f,avx512bw"))) void agree_masks_avx512(const unsigned char* agree_at, std::size_t period,
                                                                   std::uint64_t* masks, std::size_t count)
{
    for (std::size_t k = 0; k < count; ++k)
        masks[k] = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(agree_at + 64 * k), _mm512_loadu_si512(agree_at + 64 * k + period));
}

template <std::size_t length>
__attribute__((target("avx512f,avx512bw"))) std::uint64_t landmark_mask_avx512(const unsigned char* landmark_at,
                                                                               const Landmark& landmark)
{
    std::uint64_t mask = ~0ull;
    for (std::size_t i = 0; i < length; ++i)
        mask &= _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(landmark_at + i), _mm512_set1_epi8(static_cast<char>(landmark.bytes[i])));
    return mask;
}
#endif

#if defined(TOOLS_VECTOR_NEON)
// The lanes of four compares of 16 gathered by pairwise sums (lane_bits).
inline std::uint64_t equal_mask_neon(const unsigned char* bytes, const unsigned char* other)
{
    return lane_bits(vceqq_u8(vld1q_u8(bytes), vld1q_u8(other)), vceqq_u8(vld1q_u8(bytes + 16), vld1q_u8(other + 16)),
                     vceqq_u8(vld1q_u8(bytes + 32), vld1q_u8(other + 32)),
                     vceqq_u8(vld1q_u8(bytes + 48), vld1q_u8(other + 48)));
}

inline std::uint64_t equal_mask_neon(const unsigned char* bytes, uint8x16_t byte)
{
    return lane_bits(vceqq_u8(vld1q_u8(bytes), byte), vceqq_u8(vld1q_u8(bytes + 16), byte),
                     vceqq_u8(vld1q_u8(bytes + 32), byte), vceqq_u8(vld1q_u8(bytes + 48), byte));
}

void agree_masks_neon(const unsigned char* agree_at, std::size_t period, std::uint64_t* masks, std::size_t count)
{
    for (std::size_t k = 0; k < count; ++k) masks[k] = equal_mask_neon(agree_at + 64 * k, agree_at + 64 * k + period);
}

template <std::size_t length>
std::uint64_t landmark_mask_neon(const unsigned char* landmark_at, const Landmark& landmark)
{
    std::uint64_t mask = ~0ull;
    for (std::size_t i = 0; i < length; ++i) mask &= equal_mask_neon(landmark_at + i, vdupq_n_u8(landmark.bytes[i]));
    return mask;
}
#endif

// How far each of the six doublings of a mask shifts it, so that a bit of
// it that stays set tells that the `agreeing` offsets up to it agree (a
// shift of 0 leaves the mask as it is); none where a mask cannot hold as
// many.
struct Doublings {
    unsigned shifts[6] = {};
    bool within = false;
};

Doublings doublings_for(std::size_t agreeing)
{
    Doublings doublings;
    doublings.within = agreeing <= 64;
    std::size_t have = 1;
    for (unsigned& shift : doublings.shifts) {
        shift = static_cast<unsigned>(std::min(have, agreeing - std::min(agreeing, have)));
        have += shift;
    }
    return doublings;
}

// The offsets of a mask of 64 where the bytes have agreed for `agreeing`
// offsets in turn up to and with each, given how many had agreed in turn
// before the mask (at most agreeing, which is at least one), which it sets
// for the next mask.
inline std::uint64_t agreed_long_enough(std::uint64_t agree, std::size_t agreeing, const Doublings& doublings,
                                        std::size_t& run)
{
    const auto carried = static_cast<std::size_t>(std::countr_one(agree));
    std::uint64_t ends = 0;
    // The stretch that goes on from the mask before: the offsets b below
    // carried, where run + b + 1 offsets have agreed.
    if (run + carried >= agreeing) {
        const std::size_t first = agreeing > run + 1 ? agreeing - run - 1 : 0;
        ends = (carried == 64 ? ~0ull : (1ull << carried) - 1) & ~((1ull << first) - 1);
    }
    if (doublings.within && carried < 64) {
        // Stretches that begin within the mask, past its first offset that
        // does not agree.
        std::uint64_t within = agree & ~((2ull << carried) - 1);
        for (const unsigned shift : doublings.shifts) within &= within << shift;
        ends |= within;
    }
    const auto top = static_cast<std::size_t>(std::countl_one(agree));
    run = agree == ~0ull ? run + 64 : top;
    if (run > agreeing) run = agreeing;
    return ends;
}

// Whether the 256 bytes agree with those a period on, a few words at a time.
bool agree_whole_portable(const unsigned char* bytes, std::size_t period)
{
    std::uint64_t differ = 0;
    for (std::size_t at = 0; at < 256 && differ == 0; at += 32)
        for (std::size_t w = 0; w < 32; w += 8) {
            std::uint64_t here;
            std::uint64_t on;
            std::memcpy(&here, bytes + at + w, 8);
            std::memcpy(&on, bytes + at + w + period, 8);
            differ |= here ^ on;
        }
    return differ == 0;
}

#if defined(TOOLS_VECTOR_NEON)
bool agree_whole_neon(const unsigned char* bytes, std::size_t period)
{
    uint8x16_t differ = vdupq_n_u8(0);
    for (std::size_t at = 0; at < 256; at += 16)
        differ = vorrq_u8(differ, veorq_u8(vld1q_u8(bytes + at), vld1q_u8(bytes + at + period)));
    return vmaxvq_u8(differ) == 0;
}
#endif

#if defined(__x86_64__)
__attribute__((target("avx2"))) bool agree_whole_avx2(const unsigned char* bytes, std::size_t period)
{
    __m256i differ = _mm256_setzero_si256();
    for (std::size_t at = 0; at < 256; at += 32)
        differ = _mm256_or_si256(differ, _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at)),
                                                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at + period))));
    return _mm256_testz_si256(differ, differ) != 0;
}
#endif

using AgreeWholeOf = bool (*)(const unsigned char*, std::size_t);

using AgreeMasksOf = void (*)(const unsigned char*, std::size_t, std::uint64_t*, std::size_t);
using LandmarkMaskOf = std::uint64_t (*)(const unsigned char*, const Landmark&);

std::size_t first_periodic_window_with(AgreeMasksOf agree_masks_of, LandmarkMaskOf landmark_mask_of,
                                       AgreeWholeOf agree_whole, Agrees agrees, const unsigned char* text, std::size_t from,
                                       std::size_t last, std::size_t period, std::size_t agreeing, const Landmark& landmark,
                                       const unsigned char* first_period)
{
    // Mask by mask over the offsets j where a window s = j - agreeing + 1
    // would end, from the first whose byte is compared with the one a
    // period on; four masks a call where the windows start from `from` on.
    const std::size_t first_end = from + agreeing - 1;
    const std::size_t last_end = last + agreeing - 1;
    std::size_t run = 0;
    std::size_t j = from;
    const Doublings doublings = doublings_for(agreeing);
    std::uint64_t agree[4];
    // Whether the stretch of agreeing bytes at hand held a window whose
    // first period differs: then none of its windows is the pattern.
    bool passing = false;
    // The first window among the count masks from j whose landmark stands
    // (and, with the first period, whose first period is that), the
    // landmarks of a mask's windows from landmarks(k).
    auto first_in = [&](std::size_t count, auto landmarks) {
        for (std::size_t k = 0; k < count; ++k) {
            std::uint64_t ends = agreed_long_enough(agree[k], agreeing, doublings, run);
            if (passing) {
                const auto agreed = static_cast<std::size_t>(std::countr_one(agree[k]));
                passing = agreed == 64;
                ends &= passing ? 0 : ~((1ull << agreed) - 1);
            }
            if (ends != 0) ends &= landmarks(k);
            while (ends != 0) {
                const auto end = static_cast<std::size_t>(std::countr_zero(ends));
                const std::size_t s = j + 64 * k + end - (agreeing - 1);
                if (first_period == nullptr || agrees(text + s, first_period, period)) return s;
                count_in_bulk(static_cast<std::int64_t>(period));
                // On past the stretch's end.
                const auto agreed = end == 63 ? 0 : static_cast<std::size_t>(std::countr_one(agree[k] >> (end + 1)));
                passing = end + 1 + agreed >= 64;
                ends &= passing ? 0 : ~((2ull << (end + agreed)) - 1);
            }
        }
        return none;
    };
    // The landmarks of the windows ending at the 64 offsets from j + 64 k.
    auto landmarks_there = [&](std::size_t k) {
        return landmark_mask_of(text + j + 64 * k + landmark.place - (agreeing - 1), landmark);
    };
    // Before the first window's end, the agreement alone counts; in the mask
    // where it ends, the landmarks of the windows from `from` on.
    for (; j < first_end && j + 63 <= last_end; j += 64) {
        if (j + 255 < first_end && j + 255 <= last_end && agree_whole(text + j, period)) {
            run = std::min(run + 256, agreeing);
            j += 192;
            continue;
        }
        agree_masks_of(text + j, period, agree, 1);
        // The landmarks of the windows from `from` on whose ends the mask
        // holds: from a mask of 64 from `from` on where the text holds its
        // bytes, else one at a time.
        const auto first_landmarks = [&](std::size_t) {
            if (j + 63 < first_end) return std::uint64_t{0};
            const std::size_t landmark_from = from + landmark.place;
            if (landmark_from + 63 + landmark.length <= last + agreeing + period)
                return landmark_mask_of(text + landmark_from, landmark) << (first_end - j);
            std::uint64_t mask = 0;
            for (std::size_t end = std::max(j, first_end); end <= j + 63; ++end) {
                const unsigned char* at = text + end - (agreeing - 1) + landmark.place;
                bool stands = true;
                for (std::size_t i = 0; i < landmark.length; ++i) stands &= at[i] == landmark.bytes[i];
                mask |= static_cast<std::uint64_t>(stands) << (end - j);
            }
            return mask;
        };
        if (const std::size_t found = first_in(1, first_landmarks); found != none) return found;
    }
    for (; j >= first_end && j + 255 <= last_end; j += 256) {
        // Where the 256 bytes all agree and the stretch is still too short
        // for a window to end among them, the run alone goes on.
        if (run + 256 < agreeing && agree_whole(text + j, period)) {
            run += 256;
            continue;
        }
        agree_masks_of(text + j, period, agree, 4);
        if (const std::size_t found = first_in(4, landmarks_there); found != none) return found;
    }
    for (; j >= first_end && j + 63 <= last_end; j += 64) {
        agree_masks_of(text + j, period, agree, 1);
        if (const std::size_t found = first_in(1, landmarks_there); found != none) return found;
    }
    // The last offsets, one at a time: the masks' loads would reach past the
    // bytes the text holds.
    count_stepped(static_cast<std::int64_t>(last_end + 1 - j));
    for (; j <= last_end; ++j) {
        run = text[j] == text[j + period] ? std::min(run + 1, agreeing) : 0;
        passing &= run > 0;
        if (run == agreeing && j >= first_end && !passing &&
            std::equal(landmark.bytes, landmark.bytes + landmark.length, text + j - (agreeing - 1) + landmark.place)) {
            const std::size_t s = j - (agreeing - 1);
            if (first_period == nullptr || agrees(text + s, first_period, period)) return s;
            count_in_bulk(static_cast<std::int64_t>(period));
            passing = true;
        }
    }
    return none;
}

// The masks for each vector level, by its value (portable, AVX2, AVX-512,
// NEON; the portable code's where the architecture has not the level), and
// for each length of landmark, so that its bytes stay in registers.
static_assert(static_cast<int>(VectorLevel::portable) == 0 && static_cast<int>(VectorLevel::avx2) == 1 &&
              static_cast<int>(VectorLevel::avx512) == 2 && static_cast<int>(VectorLevel::neon) == 3);
const AgreeMasksOf agree_masks[4] = {
    agree_masks_portable,
#if defined(__x86_64__)
    agree_masks_avx2, agree_masks_avx512,
#else
    agree_masks_portable, agree_masks_portable,
#endif
#if defined(TOOLS_VECTOR_NEON)
    agree_masks_neon,
#else
    agree_masks_portable,
#endif
};
const LandmarkMaskOf landmark_masks[4][most_landmark_bytes] = {
    {landmark_mask_portable<1>, landmark_mask_portable<2>, landmark_mask_portable<3>, landmark_mask_portable<4>},
#if defined(__x86_64__)
    {landmark_mask_avx2<1>, landmark_mask_avx2<2>, landmark_mask_avx2<3>, landmark_mask_avx2<4>},
    {landmark_mask_avx512<1>, landmark_mask_avx512<2>, landmark_mask_avx512<3>, landmark_mask_avx512<4>},
#else
    {landmark_mask_portable<1>, landmark_mask_portable<2>, landmark_mask_portable<3>, landmark_mask_portable<4>},
    {landmark_mask_portable<1>, landmark_mask_portable<2>, landmark_mask_portable<3>, landmark_mask_portable<4>},
#endif
#if defined(TOOLS_VECTOR_NEON)
    {landmark_mask_neon<1>, landmark_mask_neon<2>, landmark_mask_neon<3>, landmark_mask_neon<4>},
#else
    {landmark_mask_portable<1>, landmark_mask_portable<2>, landmark_mask_portable<3>, landmark_mask_portable<4>},
#endif
};

}  // namespace

std::size_t first_periodic_window(const unsigned char* text, std::size_t from, std::size_t last, std::size_t period,
                                  std::size_t agreeing, const Landmark& landmark, const unsigned char* first_period)
{
    if (from > last) return none;
    std::size_t found;
    static_assert(most_landmark_bytes == 4);
    const auto level = static_cast<std::size_t>(vector_level());
    const AgreeMasksOf agree_masks_of = agree_masks[level];
    const LandmarkMaskOf landmark_mask_of = landmark_masks[level][landmark.length - 1];
    AgreeWholeOf agree_whole = agree_whole_portable;
    Agrees agrees = agrees_portable;
#if defined(__x86_64__)
    if (vector_level() != VectorLevel::portable) agree_whole = agree_whole_avx2;
    if (vector_level() == VectorLevel::avx2) agrees = agrees_avx2;
    if (vector_level() == VectorLevel::avx512) agrees = agrees_avx512;
#endif
#if defined(TOOLS_VECTOR_NEON)
    if (vector_level() == VectorLevel::neon) agree_whole = agree_whole_neon;
#endif
    found = first_periodic_window_with(agree_masks_of, landmark_mask_of, agree_whole, agrees, text, from, last, period,
                                       agreeing, landmark, first_period);
    count_vector_call();
    count_in_bulk(static_cast<std::int64_t>((found == none ? last + 1 : found) - from));
    return found;
}

bool letters_keyed_here() { return vector_level() == VectorLevel::avx2 || vector_level() == VectorLevel::avx512; }

std::size_t first_anchor_match(const unsigned char* text, std::size_t from, std::size_t last, const Anchors& anchors,
                               StopCheck* check)
{
    if (from > last) return none;
    std::size_t found = from;
    if (anchors.count == 0) {
        // Every offset stands: the check alone.
        const HeadPortable head(check);
            while (found <= last && first_handed_on<HeadPortable, agrees_portable, 1>(text, found, 1, check, head) == none)
            ++found;
        if (found > last) found = none;
    }
#if defined(__x86_64__)
    else if (vector_level() == VectorLevel::avx512 && !anchors.by_letter)
        found = first_match_avx512(text, from, last, anchors, check);
    else if (vector_level() == VectorLevel::avx2 && !anchors.by_letter)
        found = first_match_avx2(text, from, last, anchors, check);
    else if (vector_level() != VectorLevel::portable) {
        // The letter's loops hand on every stop; the check is made here.
        const HeadPortable head(check);
            for (;; ++found) {
            found = vector_level() == VectorLevel::avx2 ? first_match_by_letter(text, found, last, anchors, first_match_avx2)
                    : processor_has_vbmi && side_by_side(anchors)
                        ? first_match_by_letter_vbmi(text, found, last, anchors)
                        : first_match_by_letter(text, found, last, anchors, first_match_avx512);
            if (found == none) break;
            if (first_handed_on<HeadPortable, agrees_portable, 1>(text, found, 1, check, head) != none) break;
            count_vector_call();
        }
    }
#endif
    else
        found = first_match_portable(text, from, last, anchors, check);
    count_vector_call();
    count_in_bulk(static_cast<std::int64_t>((found == none ? last + 1 : found) - from));
    if (check != nullptr) {
        count_in_bulk(static_cast<std::int64_t>(check->compared));
        check->compared = 0;
    }
    return found;
}

std::size_t dense_check_length()
{
#if defined(__x86_64__)
    if (vector_level() == VectorLevel::avx512) return HeadAvx512::capacity;
    if (vector_level() == VectorLevel::avx2) return HeadAvx2::capacity;
#endif
    return HeadPortable::capacity;
}

bool letters_side_by_side_fast()
{
#if defined(__x86_64__)
    return processor_has_vbmi && vector_level() == VectorLevel::avx512;
#else
    return false;
#endif
}
