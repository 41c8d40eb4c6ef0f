#include "search/scanner_kernels.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "search/neon_lanes.hpp"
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

// Whether the stop at s is handed on: its check's bytes agree, or the checks
// the scanner allows run out with it; else its check is counted.
inline bool handed_on(const unsigned char* text, std::size_t s, StopCheck* check)
{
    if (check == nullptr) return true;
    const unsigned char* looked = text + s + check->place;
    const std::size_t length = check->length;
    std::uint64_t differ = 0;
    std::size_t checks = 1;
    if (length < 8) {
        for (std::size_t i = 0; i < length; ++i) differ |= looked[i] ^ check->bytes[i];
    } else {
        // 32 bytes a check, four words, the last of a short one ending with
        // the check's last byte.
        for (std::size_t at = 0;; at += check_bytes, ++checks) {
            for (std::size_t w = 0; w < check_bytes; w += 8) {
                const std::size_t from = std::min(at + w, length - 8);
                std::uint64_t looked_word;
                std::uint64_t expected;
                std::memcpy(&looked_word, looked + from, 8);
                std::memcpy(&expected, check->bytes + from, 8);
                differ |= looked_word ^ expected;
            }
            if (differ != 0 || at + check_bytes >= length) break;
        }
    }
    if constexpr (counting_work) check->compared += std::min(checks * check_bytes, length);
    check->differed = differ != 0;
    if (!check->differed) return true;
    if (checks < check->checks_left) {
        check->checks_left -= checks;
        return false;
    }
    check->checks_left = 0;
    return true;
}

// Of the stops in a mask of offsets from s, the first handed on, or none.
inline std::size_t first_handed_on(const unsigned char* text, std::size_t s, std::uint64_t stops, StopCheck* check)
{
    for (; stops != 0; stops &= stops - 1) {
        const std::size_t at = s + static_cast<std::size_t>(std::countr_zero(stops));
        if (handed_on(text, at, check)) return at;
    }
    return none;
}

std::size_t first_match_portable(const unsigned char* text, std::size_t s, std::size_t last, const Anchors& anchors,
                                 StopCheck* check)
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
        std::uint64_t stops = 0;
        for (std::size_t lane = 0; lane < width; ++lane) stops |= static_cast<std::uint64_t>(hits[lane] != 0) << lane;
        if (const std::size_t at = first_handed_on(text, s, stops, check); at != none) return at;
    }
    for (; s <= last; ++s)
        if (anchors_stand(text, s, anchors) && handed_on(text, s, check)) return s;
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
                                                              std::size_t last, const Anchors& anchors,
                                                              StopCheck* check)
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
        if (const std::size_t at = first_handed_on(text, s, mask, check); at != none) return at;
    }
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

template <std::size_t count>
__attribute__((target("avx512f,avx512bw"))) std::size_t first_match_avx512(const unsigned char* text, std::size_t s,
                                                                            std::size_t last, const Anchors& anchors,
                                                                            StopCheck* check)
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
        for (std::size_t k = 0; k < 4; ++k)
            if (const std::size_t at = first_handed_on(text, s + 64 * k, hits[k], check); at != none) return at;
    }
    for (; s <= last; s += 64) {
        const std::size_t left = last + 1 - s;
        const __mmask64 lanes = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
        if (const std::size_t at = first_handed_on(text, s, last_hits_avx512<count>(text + s, places, expected, lanes), check);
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

// The masks of 64 offsets from j: where the bytes agree with those a period
// on, and where the byte stands that each window of offsets needs.
struct PeriodicMasks {
    std::uint64_t agree;
    std::uint64_t landmark;
};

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

// The masks of count steps of 64 offsets: 16 lanes compared at a time, and
// the lanes' flags gathered into bits eight at a time.
template <std::size_t length>
void periodic_masks_portable(const unsigned char* agree_at, std::size_t period, const unsigned char* landmark_at,
                             const Landmark& landmark, PeriodicMasks* masks, std::size_t count)
{
    using Lanes = unsigned char __attribute__((vector_size(16)));
    const Lanes first = Lanes{} + landmark.bytes[0];
    auto bits_of = [](Lanes flags) {
        unsigned char lanes[16];
        std::memcpy(lanes, &flags, sizeof lanes);
        return flags_to_bits(little_endian_word(lanes)) | flags_to_bits(little_endian_word(lanes + 8)) << 8;
    };
    for (std::size_t k = 0; k < count; ++k) {
        masks[k] = {0, 0};
        for (std::size_t q = 0; q < 4; ++q) {
            const std::size_t at = 64 * k + 16 * q;
            Lanes here;
            Lanes on;
            std::memcpy(&here, agree_at + at, 16);
            std::memcpy(&on, agree_at + at + period, 16);
            masks[k].agree |= bits_of(reinterpret_cast<Lanes>(here == on)) << 16 * q;
            Lanes mark;
            std::memcpy(&mark, landmark_at + at, 16);
            Lanes marks = reinterpret_cast<Lanes>(mark == first);
            for (std::size_t i = 1; i < length; ++i) {
                std::memcpy(&mark, landmark_at + at + i, 16);
                marks &= reinterpret_cast<Lanes>(mark == (Lanes{} + landmark.bytes[i]));
            }
            masks[k].landmark |= bits_of(marks) << 16 * q;
        }
    }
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

template <std::size_t length>
__attribute__((target("avx2"))) void periodic_masks_avx2(const unsigned char* agree_at, std::size_t period,
                                                          const unsigned char* landmark_at, const Landmark& landmark,
                                                          PeriodicMasks* masks, std::size_t count)
{
    __m256i marks[length];
    for (std::size_t i = 0; i < length; ++i) marks[i] = _mm256_set1_epi8(static_cast<char>(landmark.bytes[i]));
    for (std::size_t k = 0; k < count; ++k) {
        const unsigned char* on = agree_at + 64 * k + period;
        masks[k].agree = equal_mask_avx2(agree_at + 64 * k, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(on)),
                                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(on + 32)));
        masks[k].landmark = equal_mask_avx2(landmark_at + 64 * k, marks[0], marks[0]);
        for (std::size_t i = 1; i < length; ++i)
            masks[k].landmark &= equal_mask_avx2(landmark_at + 64 * k + i, marks[i], marks[i]);
    }
}

template <std::size_t length>
__attribute__((target("avx512f,avx512bw"))) void periodic_masks_avx512(const unsigned char* agree_at, std::size_t period,
                                                                      const unsigned char* landmark_at, const Landmark& landmark,
                                                                      PeriodicMasks* masks, std::size_t count)
{
    __m512i marks[length];
    for (std::size_t i = 0; i < length; ++i) marks[i] = _mm512_set1_epi8(static_cast<char>(landmark.bytes[i]));
    for (std::size_t k = 0; k < count; ++k) {
        masks[k].agree = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(agree_at + 64 * k), _mm512_loadu_si512(agree_at + 64 * k + period));
        masks[k].landmark = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(landmark_at + 64 * k), marks[0]);
        for (std::size_t i = 1; i < length; ++i)
            masks[k].landmark &= _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(landmark_at + 64 * k + i), marks[i]);
    }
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

using PeriodicMasksOf = void (*)(const unsigned char*, std::size_t, const unsigned char*, const Landmark&,
                                 PeriodicMasks*, std::size_t);

std::size_t first_periodic_window_with(PeriodicMasksOf masks_of, AgreeWholeOf agree_whole, const unsigned char* text,
                                       std::size_t from, std::size_t last, std::size_t period, std::size_t agreeing,
                                       const Landmark& landmark)
{
    // Mask by mask over the offsets j where a window s = j - agreeing + 1
    // would end, from the first whose byte is compared with the one a
    // period on; four masks a call where the windows start from `from` on.
    const std::size_t first_end = from + agreeing - 1;
    const std::size_t last_end = last + agreeing - 1;
    std::size_t run = 0;
    std::size_t j = from;
    const Doublings doublings = doublings_for(agreeing);
    PeriodicMasks masks[4];
    auto first_in = [&](std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint64_t ends = agreed_long_enough(masks[k].agree, agreeing, doublings, run) & masks[k].landmark;
            if (ends != 0) return j + 64 * k + static_cast<std::size_t>(std::countr_zero(ends)) - (agreeing - 1);
        }
        return none;
    };
    // Before the first window's end, the agreement alone counts; in the mask
    // where it ends, the landmarks of the windows from `from` on.
    for (; j < first_end && j + 63 <= last_end; j += 64) {
        if (j + 255 < first_end && j + 255 <= last_end && agree_whole(text + j, period)) {
            run = std::min(run + 256, agreeing);
            j += 192;
            continue;
        }
        // The landmarks of the windows from `from` on whose ends the mask
        // holds: from a mask of 64 from `from` on where the text holds its
        // bytes, else one at a time.
        const std::size_t landmark_from = from + landmark.place;
        if (landmark_from + 63 + landmark.length <= last + agreeing + period) {
            masks_of(text + j, period, text + landmark_from, landmark, masks, 1);
            masks[0].landmark = j + 63 >= first_end ? masks[0].landmark << (first_end - j) : 0;
        } else {
            masks_of(text + j, period, text + j, landmark, masks, 1);
            masks[0].landmark = 0;
            for (std::size_t end = std::max(j, first_end); end <= j + 63; ++end) {
                const unsigned char* at = text + end - (agreeing - 1) + landmark.place;
                bool stands = true;
                for (std::size_t i = 0; i < landmark.length; ++i) stands &= at[i] == landmark.bytes[i];
                masks[0].landmark |= static_cast<std::uint64_t>(stands) << (end - j);
            }
        }
        if (const std::size_t found = first_in(1); found != none) return found;
    }
    for (; j >= first_end && j + 255 <= last_end; j += 256) {
        // Where the 256 bytes all agree and the stretch is still too short
        // for a window to end among them, the run alone goes on.
        if (run + 256 < agreeing && agree_whole(text + j, period)) {
            run += 256;
            continue;
        }
        masks_of(text + j, period, text + j + landmark.place - (agreeing - 1), landmark, masks, 4);
        if (const std::size_t found = first_in(4); found != none) return found;
    }
    for (; j >= first_end && j + 63 <= last_end; j += 64) {
        masks_of(text + j, period, text + j + landmark.place - (agreeing - 1), landmark, masks, 1);
        if (const std::size_t found = first_in(1); found != none) return found;
    }
    // The last offsets, one at a time: the masks' loads would reach past the
    // bytes the text holds.
    count_stepped(static_cast<std::int64_t>(last_end + 1 - j));
    for (; j <= last_end; ++j) {
        run = text[j] == text[j + period] ? std::min(run + 1, agreeing) : 0;
        if (run == agreeing && j >= first_end &&
            std::equal(landmark.bytes, landmark.bytes + landmark.length, text + j - (agreeing - 1) + landmark.place))
            return j - (agreeing - 1);
    }
    return none;
}

#if defined(TOOLS_VECTOR_NEON)
// The mask of where 64 bytes equal 64 others, or one byte.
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

template <std::size_t length>
void periodic_masks_neon(const unsigned char* agree_at, std::size_t period, const unsigned char* landmark_at,
                         const Landmark& landmark, PeriodicMasks* masks, std::size_t count)
{
    uint8x16_t marks[length];
    for (std::size_t i = 0; i < length; ++i) marks[i] = vdupq_n_u8(landmark.bytes[i]);
    for (std::size_t k = 0; k < count; ++k) {
        masks[k].agree = equal_mask_neon(agree_at + 64 * k, agree_at + 64 * k + period);
        masks[k].landmark = equal_mask_neon(landmark_at + 64 * k, marks[0]);
        for (std::size_t i = 1; i < length; ++i) masks[k].landmark &= equal_mask_neon(landmark_at + 64 * k + i, marks[i]);
    }
}
#endif

// The masks for each vector level, by its value (portable, AVX2, AVX-512,
// NEON; the portable code's where the architecture has not the level), and
// each length of landmark, so that its bytes stay in registers.
static_assert(static_cast<int>(VectorLevel::portable) == 0 && static_cast<int>(VectorLevel::avx2) == 1 &&
              static_cast<int>(VectorLevel::avx512) == 2 && static_cast<int>(VectorLevel::neon) == 3);
const PeriodicMasksOf periodic_masks[4][most_landmark_bytes] = {
    {periodic_masks_portable<1>, periodic_masks_portable<2>, periodic_masks_portable<3>, periodic_masks_portable<4>},
#if defined(__x86_64__)
    {periodic_masks_avx2<1>, periodic_masks_avx2<2>, periodic_masks_avx2<3>, periodic_masks_avx2<4>},
    {periodic_masks_avx512<1>, periodic_masks_avx512<2>, periodic_masks_avx512<3>, periodic_masks_avx512<4>},
#else
    {periodic_masks_portable<1>, periodic_masks_portable<2>, periodic_masks_portable<3>, periodic_masks_portable<4>},
    {periodic_masks_portable<1>, periodic_masks_portable<2>, periodic_masks_portable<3>, periodic_masks_portable<4>},
#endif
#if defined(TOOLS_VECTOR_NEON)
    {periodic_masks_neon<1>, periodic_masks_neon<2>, periodic_masks_neon<3>, periodic_masks_neon<4>},
#else
    {periodic_masks_portable<1>, periodic_masks_portable<2>, periodic_masks_portable<3>, periodic_masks_portable<4>},
#endif
};

}  // namespace

std::size_t first_periodic_window(const unsigned char* text, std::size_t from, std::size_t last, std::size_t period,
                                  std::size_t agreeing, const Landmark& landmark)
{
    if (from > last) return none;
    std::size_t found;
    static_assert(most_landmark_bytes == 4);
    const PeriodicMasksOf masks_of = periodic_masks[static_cast<std::size_t>(vector_level())][landmark.length - 1];
    AgreeWholeOf agree_whole = agree_whole_portable;
#if defined(__x86_64__)
    if (vector_level() != VectorLevel::portable) agree_whole = agree_whole_avx2;
#endif
#if defined(TOOLS_VECTOR_NEON)
    if (vector_level() == VectorLevel::neon) agree_whole = agree_whole_neon;
#endif
    found = first_periodic_window_with(masks_of, agree_whole, text, from, last, period, agreeing, landmark);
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
        while (found <= last && !handed_on(text, found, check)) ++found;
        if (found > last) found = none;
    }
#if defined(__x86_64__)
    else if (vector_level() == VectorLevel::avx512 && !anchors.by_letter)
        found = first_match_avx512(text, from, last, anchors, check);
    else if (vector_level() == VectorLevel::avx2 && !anchors.by_letter)
        found = first_match_avx2(text, from, last, anchors, check);
    else if (vector_level() != VectorLevel::portable) {
        // The letter's loops hand on every stop; the check is made here.
        for (;; ++found) {
            found = vector_level() == VectorLevel::avx2 ? first_match_by_letter(text, found, last, anchors, first_match_avx2)
                    : processor_has_vbmi && side_by_side(anchors)
                        ? first_match_by_letter_vbmi(text, found, last, anchors)
                        : first_match_by_letter(text, found, last, anchors, first_match_avx512);
            if (found == none || handed_on(text, found, check)) break;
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

bool letters_side_by_side_fast()
{
#if defined(__x86_64__)
    return processor_has_vbmi && vector_level() == VectorLevel::avx512;
#else
    return false;
#endif
}
