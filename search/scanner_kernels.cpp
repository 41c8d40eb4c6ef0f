#include "search/scanner_kernels.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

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

std::size_t first_match_portable(const unsigned char* text, std::size_t s, std::size_t last, const Anchors& anchors)
{
    using Lanes = unsigned char __attribute__((vector_size(16)));
    constexpr std::size_t width = sizeof(Lanes);
    const Lanes zero = {};
    Lanes expected[most_anchors];
    for (std::size_t a = 0; a < anchors.count; ++a) expected[a] = zero + anchors.bytes[a];
    for (; s + width <= last + 1; s += width) {
        Lanes hits = zero - 1;
        for (std::size_t a = 0; a < anchors.count; ++a) {
            Lanes at_anchor;
            std::memcpy(&at_anchor, text + s + anchors.places[a], width);
            hits &= at_anchor == expected[a];
        }
        std::uint64_t words[2];
        std::memcpy(words, &hits, width);
        if ((words[0] | words[1]) == 0) continue;
        for (std::size_t lane = 0; lane < width; ++lane)
            if (hits[lane] != 0) return s + lane;
    }
    for (; s <= last; ++s)
        if (anchors_stand(text, s, anchors)) return s;
    return none;
}

#if defined(__x86_64__)
// Where every anchor's byte stands, each anchor's bytes are those it expects:
// the ors of the differences are zero there.
__attribute__((target("avx2"))) inline __m256i anchor_hits_avx2(const unsigned char* text, const Anchors& anchors,
                                                                const __m256i* expected)
{
    __m256i differ = _mm256_xor_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + anchors.places[0])), expected[0]);
    for (std::size_t a = 1; a < anchors.count; ++a)
        differ = _mm256_or_si256(differ, _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                                                              text + anchors.places[a])),
                                                          expected[a]));
    return _mm256_cmpeq_epi8(differ, _mm256_setzero_si256());
}

__attribute__((target("avx2"))) std::size_t first_match_avx2(const unsigned char* text, std::size_t s,
                                                              std::size_t last, const Anchors& anchors)
{
    __m256i expected[most_anchors];
    for (std::size_t a = 0; a < anchors.count; ++a) expected[a] = _mm256_set1_epi8(static_cast<char>(anchors.bytes[a]));
    for (; s + 64 <= last + 1; s += 64) {
        const __m256i low = anchor_hits_avx2(text + s, anchors, expected);
        const __m256i high = anchor_hits_avx2(text + s + 32, anchors, expected);
        const __m256i any = _mm256_or_si256(low, high);
        if (_mm256_testz_si256(any, any)) continue;
        const std::uint64_t mask =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
            static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
        return s + static_cast<std::size_t>(__builtin_ctzll(mask));
    }
    return first_match_portable(text, s, last, anchors);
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

template <std::size_t count>
__attribute__((target("avx512f,avx512bw"))) std::size_t first_match_avx512(const unsigned char* text, std::size_t s,
                                                                            std::size_t last, const Anchors& anchors)
{
    std::size_t places[count];
    __m512i expected[count];
    for (std::size_t a = 0; a < count; ++a) {
        places[a] = anchors.places[a];
        expected[a] = _mm512_set1_epi8(static_cast<char>(anchors.bytes[a]));
    }
    for (; s + 256 <= last + 1; s += 256) {
        const std::uint64_t hits[4] = {
            hits_avx512<count>(text + s, places, expected), hits_avx512<count>(text + s + 64, places, expected),
            hits_avx512<count>(text + s + 128, places, expected), hits_avx512<count>(text + s + 192, places, expected)};
        if ((hits[0] | hits[1] | hits[2] | hits[3]) == 0) continue;
        for (std::size_t k = 0;; ++k)
            if (hits[k] != 0) return s + 64 * k + static_cast<std::size_t>(__builtin_ctzll(hits[k]));
    }
    for (; s <= last; s += 64) {
        const std::size_t left = last + 1 - s;
        const __mmask64 lanes = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
        if (const std::uint64_t hits = last_hits_avx512<count>(text + s, places, expected, lanes); hits != 0)
            return s + static_cast<std::size_t>(__builtin_ctzll(hits));
    }
    return none;
}

std::size_t first_match_avx512(const unsigned char* text, std::size_t s, std::size_t last, const Anchors& anchors)
{
    static_assert(most_anchors == 16);
    switch (anchors.count) {
    case 1: return first_match_avx512<1>(text, s, last, anchors);
    case 2: return first_match_avx512<2>(text, s, last, anchors);
    case 3: return first_match_avx512<3>(text, s, last, anchors);
    case 4: return first_match_avx512<4>(text, s, last, anchors);
    case 5: return first_match_avx512<5>(text, s, last, anchors);
    case 6: return first_match_avx512<6>(text, s, last, anchors);
    case 7: return first_match_avx512<7>(text, s, last, anchors);
    case 8: return first_match_avx512<8>(text, s, last, anchors);
    case 9: return first_match_avx512<9>(text, s, last, anchors);
    case 10: return first_match_avx512<10>(text, s, last, anchors);
    case 11: return first_match_avx512<11>(text, s, last, anchors);
    case 12: return first_match_avx512<12>(text, s, last, anchors);
    case 13: return first_match_avx512<13>(text, s, last, anchors);
    case 14: return first_match_avx512<14>(text, s, last, anchors);
    case 15: return first_match_avx512<15>(text, s, last, anchors);
    default: return first_match_avx512<16>(text, s, last, anchors);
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
                                                                                       const Anchors&))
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
    return rest(whole_text, s, last, anchors);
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

}  // namespace

std::size_t first_anchor_match(const unsigned char* text, std::size_t from, std::size_t last, const Anchors& anchors)
{
    if (from > last) return none;
    if (anchors.count == 0) return from;
    std::size_t found;
#if defined(__x86_64__)
    if (vector_level() == VectorLevel::avx512)
        found = !anchors.by_letter ? first_match_avx512(text, from, last, anchors)
                : processor_has_vbmi && side_by_side(anchors)
                    ? first_match_by_letter_vbmi(text, from, last, anchors)
                    : first_match_by_letter(text, from, last, anchors, first_match_avx512);
    else if (vector_level() == VectorLevel::avx2)
        found = anchors.by_letter ? first_match_by_letter(text, from, last, anchors, first_match_avx2)
                                  : first_match_avx2(text, from, last, anchors);
    else
#endif
        found = first_match_portable(text, from, last, anchors);
    count_vector_call();
    count_in_bulk(static_cast<std::int64_t>((found == none ? last + 1 : found) - from));
    return found;
}

bool letters_keyed_here() { return vector_level() == VectorLevel::avx2 || vector_level() == VectorLevel::avx512; }

bool letters_side_by_side_fast()
{
#if defined(__x86_64__)
    return processor_has_vbmi && vector_level() == VectorLevel::avx512;
#else
    return false;
#endif
}
