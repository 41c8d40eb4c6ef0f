/*
 * Five compares over bytes in memory: how far two stretches agree from their starts or back from
 * their ends, how many offsets in turn hold bytes that sort before a short word, where one byte
 * stands as a bit mask, and how many bits two masks share. A public function at the end asks
 * vector_level() which kernel to run, then passes the length to count_call. The AVX2 and NEON byte
 * compares take whole steps and hand what is left to the portable ones, while the AVX-512 ones
 * finish with masked loads. The kernels behind one function give the same result, so a change to
 * the rule in one must be made in the others too.
 */
#include "search/stretch_compare.hpp"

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

// Each call counts as a vector call, and the bytes it passed as bulk.

namespace {

// Copies through memcpy because the compares step to addresses of any alignment, where reading
// through a cast pointer would break the alignment and aliasing rules.
std::uint64_t load_word(const unsigned char* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// A word loaded from memory holds its first byte in its low bits on a
// little-endian host and in its high bits on a big-endian one.
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "the compares know the two byte orders of a word");

// How many of a word's bytes, from its first in memory, agree: differ is
// the exclusive or of two words as loaded, not zero.
std::size_t leading_agreeing_bytes(std::uint64_t differ)
{
    // The division drops the bits that agree inside the first differing byte: on a little-endian
    // host a difference that starts at bit 19 gives 19 / 8 = 2 agreeing bytes. Both builtins are
    // undefined for zero, hence the callers' test before the call.
    const int bits = std::endian::native == std::endian::little ? __builtin_ctzll(differ) : __builtin_clzll(differ);
    return static_cast<std::size_t>(bits) / 8;
}

// How many of a word's bytes, from its last in memory back, agree.
std::size_t trailing_agreeing_bytes(std::uint64_t differ)
{
    // The mirror of the count above, since the last byte in memory sits at the other end of the
    // word. On a little-endian host a lone difference at bit 40 (byte 5) has 23 zeros above it,
    // and 23 / 8 = 2: bytes 6 and 7 agree.
    const int bits = std::endian::native == std::endian::little ? __builtin_clzll(differ) : __builtin_ctzll(differ);
    return static_cast<std::size_t>(bits) / 8;
}

// Eight bytes at a time.
std::size_t agreeing_length_portable(const unsigned char* first, const unsigned char* second, std::size_t count)
{
    std::size_t done = 0;
    // Written as done + 8 <= count because count - 8 would wrap for a count below 8. No read
    // passes the count, and the last 0 to 7 bytes go one at a time.
    for (; done + 8 <= count; done += 8) {
        const std::uint64_t differ = load_word(first + done) ^ load_word(second + done);
        if (differ != 0) return done + leading_agreeing_bytes(differ);
    }
    while (done < count && first[done] == second[done]) ++done;
    return done;
}

// Both pointers stand one past the last byte, and done counts backwards from there. The lowest
// byte read is at first_end - count (and second_end - count), so nothing before the stretch is
// touched.
std::size_t agreeing_tail_length_portable(const unsigned char* first_end, const unsigned char* second_end,
                                          std::size_t count)
{
    std::size_t done = 0;
    for (; done + 8 <= count; done += 8) {
        const std::uint64_t differ = load_word(first_end - done - 8) ^ load_word(second_end - done - 8);
        if (differ != 0) return done + trailing_agreeing_bytes(differ);
    }
    while (done < count && *(first_end - done - 1) == *(second_end - done - 1)) ++done;
    return done;
}

// One offset at a time.
std::size_t ordered_run_length_bytes(const unsigned char* bytes, std::size_t count, const unsigned char* word,
                                     std::size_t length, bool reversed)
{
    // Ends at the first offset whose bytes equal the whole word or come after it; s is then the
    // number of offsets before it. An empty word agrees at once and gives 0.
    std::size_t s = 0;
    for (; s < count; ++s) {
        std::size_t d = 0;
        while (d < length && bytes[s + d] == word[d]) ++d;
        // d == length has to be tested first: once the whole word agrees, word[d] is past its end.
        if (d == length || !byte_before(bytes[s + d], word[d], reversed)) break;
    }
    return s;
}

// 16 offsets at a time: the lanes where the bytes so far agree with the
// word's, and those where the first that differs comes first.
std::size_t ordered_run_length_portable(const unsigned char* bytes, std::size_t count, const unsigned char* word,
                                        std::size_t length, bool reversed)
{
    // Holds one vector for each byte of the word, so length must not exceed most_ordered_bytes.
    Lanes words[most_ordered_bytes];
    for (std::size_t d = 0; d < length; ++d) words[d] = Lanes{} + word[d];
    std::size_t s = 0;
    for (; s + 16 <= count; s += 16) {
        // Subtracting 1 from zero lanes sets every bit of each lane: at the start all 16 offsets
        // count as agreeing, as no byte has been compared yet.
        Lanes agreeing = Lanes{} - 1;
        Lanes earlier = {};
        for (std::size_t d = 0; d < length; ++d) {
            // Lane k holds byte d of the bytes that start at offset s + k, so one load moved on by
            // d serves 16 offsets. The loads reach length - 1 bytes past the last offset.
            const Lanes v = lanes_at(bytes + s + d);
            const Lanes wanted = words[d];
            // Must come before agreeing is narrowed: a lane that equals the wanted byte can't also
            // be before it, so in the other order earlier would stay empty. For the word "ba", an
            // offset with "ab" is set at d = 0; one with "bb" agrees at d = 0 and then fails at d
            // = 1, so it ends the run.
            earlier |= agreeing & reinterpret_cast<Lanes>(reversed ? v > wanted : v < wanted);
            agreeing &= reinterpret_cast<Lanes>(v == wanted);
        }
        // The run's length within this step is the number of set bits from the lowest up: with
        // lanes 0 to 2 and 4 set, the answer is s + 3, and lane 4 doesn't matter.
        if (!all_zero(~earlier)) return s + static_cast<std::size_t>(std::countr_one(bits_of(earlier)));
    }
    return s + ordered_run_length_bytes(bytes + s, count - s, word, length, reversed);
}

// Bit b of bits[w] stands for bytes[w * 64 + b]. The last word is written whole, with zeros past
// the count: a count of 70 fills two words, the second using only bits 0 to 5.
void equal_bits_bytes(const unsigned char* bytes, std::size_t count, unsigned char byte, unsigned long long* bits)
{
    for (std::size_t w = 0; w * 64 < count; ++w) {
        unsigned long long word = 0;
        for (std::size_t b = 0; b < 64 && w * 64 + b < count; ++b)
            word |= static_cast<unsigned long long>(bytes[w * 64 + b] == byte) << b;
        bits[w] = word;
    }
}

// 64 bytes to a word of bits, 16 lanes at a time.
void equal_bits_portable(const unsigned char* bytes, std::size_t count, unsigned char byte, unsigned long long* bits)
{
    const Lanes wanted = Lanes{} + byte;
    std::size_t w = 0;
    for (; w * 64 + 64 <= count; ++w) {
        const unsigned char* at = bytes + w * 64;
        unsigned long long word = 0;
        // The 16 lanes from byte 16 * q on go to the bits from 16 * q up, so q = 3 fills bits 48
        // to 63.
        for (std::size_t q = 0; q < 4; ++q) word |= bits_of(reinterpret_cast<Lanes>(lanes_at(at + 16 * q) == wanted)) << 16 * q;
        bits[w] = word;
    }
    if (w * 64 < count) equal_bits_bytes(bytes + w * 64, count - w * 64, byte, bits + w);
}

#if defined(__x86_64__)

// The target attribute lets the function use AVX2 whatever the rest of the build is compiled for,
// so it may run only where vector_level() has reported that level.
__attribute__((target("avx2"))) std::size_t agreeing_length_avx2(const unsigned char* first,
                                                                  const unsigned char* second, std::size_t count)
{
    std::size_t done = 0;
    for (; done + 32 <= count; done += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + done));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second + done));
        const auto same = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)));
        // A set bit in same is an agreeing byte, so the lowest clear bit is the first difference:
        // 0xFFFFFFEF inverts to 0x10, which gives 4. The test also keeps zero, for which the
        // builtin is undefined, away from it.
        if (same != 0xFFFFFFFFu) return done + static_cast<std::size_t>(__builtin_ctz(~same));
    }
    return done + agreeing_length_portable(first + done, second + done, count - done);
}

__attribute__((target("avx2"))) std::size_t agreeing_tail_length_avx2(const unsigned char* first_end,
                                                                       const unsigned char* second_end,
                                                                       std::size_t count)
{
    std::size_t done = 0;
    for (; done + 32 <= count; done += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first_end - done - 32));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second_end - done - 32));
        const auto same = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)));
        // The top lane is the byte nearest the end, so the count runs from the high bit down: if
        // the highest differing lane is 27, four bits lie above it and the last four bytes agree.
        if (same != 0xFFFFFFFFu) return done + static_cast<std::size_t>(__builtin_clz(~same));
    }
    return done + agreeing_tail_length_portable(first_end - done, second_end - done, count - done);
}

// The offsets among 32 whose bytes from there on come before the word.
__attribute__((target("avx2"))) std::uint32_t before_word_avx2(const unsigned char* bytes, const __m256i* word,
                                                                std::size_t length, bool reversed)
{
    std::uint32_t agreeing = 0xFFFFFFFFu;
    std::uint32_t earlier = 0;
    for (std::size_t d = 0; d < length; ++d) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + d));
        const __m256i equal = _mm256_cmpeq_epi8(v, word[d]);
        // AVX2 compares bytes for order only as signed values, which would put 0x80 before 0x7F.
        // The unsigned minimum avoids that: it equals v just where v <= the word's byte, and the
        // maximum does the same for >= in the reversed order.
        const __m256i bound = reversed ? _mm256_max_epu8(v, word[d]) : _mm256_min_epu8(v, word[d]);
        const auto same = static_cast<std::uint32_t>(_mm256_movemask_epi8(equal));
        // Taking out the equal lanes turns "at or before" into "before".
        const auto first = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bound, v))) & ~same;
        earlier |= agreeing & first;
        agreeing &= same;
    }
    return earlier;
}

__attribute__((target("avx2"))) std::size_t ordered_run_length_avx2(const unsigned char* bytes, std::size_t count,
                                                                     const unsigned char* word, std::size_t length,
                                                                     bool reversed)
{
    __m256i words[most_ordered_bytes];
    for (std::size_t d = 0; d < length; ++d) words[d] = _mm256_set1_epi8(static_cast<char>(word[d]));
    std::size_t s = 0;
    for (; s + 32 <= count; s += 32) {
        const std::uint32_t earlier = before_word_avx2(bytes + s, words, length, reversed);
        if (earlier != 0xFFFFFFFFu) return s + static_cast<std::size_t>(__builtin_ctz(~earlier));
    }
    return s + ordered_run_length_portable(bytes + s, count - s, word, length, reversed);
}

__attribute__((target("avx2"))) void equal_bits_avx2(const unsigned char* bytes, std::size_t count,
                                                     unsigned char byte, unsigned long long* bits)
{
    const __m256i wanted = _mm256_set1_epi8(static_cast<char>(byte));
    std::size_t w = 0;
    for (; w * 64 + 64 <= count; ++w) {
        const unsigned char* at = bytes + w * 64;
        // movemask returns an int whose sign bit is lane 31. Going through uint32_t keeps that bit
        // from spreading into the upper half of the 64-bit word when the two halves are joined.
        const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), wanted)));
        const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32)), wanted)));
        // high is widened before the shift, as shifting a 32-bit value by 32 is undefined.
        bits[w] = low | static_cast<unsigned long long>(high) << 32;
    }
    if (w * 64 < count) equal_bits_portable(bytes + w * 64, count - w * 64, byte, bits + w);
}

// AVX-512: 64 bytes a step, and the step's last part through masked loads,
// which never touch the bytes past the count.
__attribute__((target("avx512f,avx512bw"))) std::size_t agreeing_length_avx512(const unsigned char* first,
                                                                                const unsigned char* second,
                                                                                std::size_t count)
{
    std::size_t done = 0;
    for (; done < count; done += 64) {
        const std::size_t left = count - done;
        // A full step is a case of its own because shifting by 64 is undefined. With 5 bytes left
        // the mask is 0x1F.
        const __mmask64 lanes = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
        const __m512i a = _mm512_maskz_loadu_epi8(lanes, first + done);
        const __m512i b = _mm512_maskz_loadu_epi8(lanes, second + done);
        // Lanes outside the mask load as zero on both sides and so compare as equal; differ can't
        // show a bit past the count.
        const __mmask64 differ = _mm512_cmpneq_epu8_mask(a, b);
        if (differ != 0) return done + static_cast<std::size_t>(__builtin_ctzll(differ));
    }
    // Returns count and not done, which may have stepped past it: a count of 70 leaves done at
    // 128.
    return count;
}

__attribute__((target("avx512f,avx512bw"))) std::size_t agreeing_tail_length_avx512(
    const unsigned char* first_end, const unsigned char* second_end, std::size_t count)
{
    std::size_t done = 0;
    for (; done + 64 <= count; done += 64) {
        const __m512i a = _mm512_loadu_si512(first_end - done - 64);
        const __m512i b = _mm512_loadu_si512(second_end - done - 64);
        const __mmask64 differ = _mm512_cmpneq_epu8_mask(a, b);
        if (differ != 0) return done + static_cast<std::size_t>(__builtin_clzll(differ));
    }
    const std::size_t left = count - done;
    // Must leave here, since the shift below would otherwise be by 64.
    if (left == 0) return count;
    // The last bytes, at the top of a masked load that starts before them.
    const __mmask64 lanes = ~__mmask64{0} << (64 - left);
    // The address may lie before the start of the stretch, which is allowed because the lanes
    // there are masked off and not read. With 5 bytes left, only lanes 59 to 63 are loaded.
    const __m512i a = _mm512_maskz_loadu_epi8(lanes, first_end - done - 64);
    const __m512i b = _mm512_maskz_loadu_epi8(lanes, second_end - done - 64);
    const __mmask64 differ = _mm512_cmpneq_epu8_mask(a, b);
    // The masked lanes are zero in both vectors, so a set bit is among the top left ones and the
    // sum stays below count.
    return differ != 0 ? done + static_cast<std::size_t>(__builtin_clzll(differ)) : count;
}

// The offsets among 64 whose bytes from there on come before the word: each
// byte of the word's compares only the offsets that agreed so far, and the
// step ends where none do.
__attribute__((target("avx512f,avx512bw"))) inline __mmask64 before_word_avx512(const unsigned char* bytes,
                                                                               const __m512i* word,
                                                                               std::size_t length, bool reversed,
                                                                               __mmask64 lanes)
{
    // Starting from lanes keeps the offsets outside it out of the result, because both compares
    // below work only on agreeing.
    __mmask64 agreeing = lanes;
    __mmask64 earlier = 0;
    for (std::size_t d = 0; d < length && agreeing != 0; ++d) {
        // The masked load reads byte d of the wanted offsets only, so a short last step stays
        // within the length - 1 bytes that follow its last offset. Full steps take the plain load.
        const __m512i v = lanes == ~__mmask64{0} ? _mm512_loadu_si512(bytes + d) : _mm512_maskz_loadu_epi8(lanes, bytes + d);
        // AVX-512 has unsigned order compares, so no minimum or maximum is needed here. As in the
        // other kernels, this uses agreeing as the earlier bytes left it, before the next line
        // narrows it.
        earlier |= reversed ? _mm512_mask_cmpgt_epu8_mask(agreeing, v, word[d]) : _mm512_mask_cmplt_epu8_mask(agreeing, v, word[d]);
        agreeing = _mm512_mask_cmpeq_epu8_mask(agreeing, v, word[d]);
    }
    return earlier;
}

__attribute__((target("avx512f,avx512bw"))) std::size_t ordered_run_length_avx512(const unsigned char* bytes,
                                                                                   std::size_t count,
                                                                                   const unsigned char* word,
                                                                                   std::size_t length, bool reversed)
{
    __m512i words[most_ordered_bytes];
    for (std::size_t d = 0; d < length; ++d) words[d] = _mm512_set1_epi8(static_cast<char>(word[d]));
    constexpr __mmask64 all = ~__mmask64{0};
    std::size_t s = 0;
    for (; s + 64 <= count; s += 64) {
        // A stop is an offset that doesn't sort before the word: its bytes equal the word or come
        // after it.
        const __mmask64 stops = ~before_word_avx512(bytes + s, words, length, reversed, all);
        if (stops != 0) return s + static_cast<std::size_t>(__builtin_ctzll(stops));
    }
    if (s == count) return count;
    // Between 1 and 63 offsets are left at this point, so the shift is in range.
    const __mmask64 lanes = (__mmask64{1} << (count - s)) - 1;
    // The complement also sets the lanes past the count; masking them off makes zero mean that the
    // run reaches count.
    const __mmask64 stops = lanes & ~before_word_avx512(bytes + s, words, length, reversed, lanes);
    return stops != 0 ? s + static_cast<std::size_t>(__builtin_ctzll(stops)) : count;
}

__attribute__((target("avx512f,avx512bw"))) void equal_bits_avx512(const unsigned char* bytes, std::size_t count,
                                                                   unsigned char byte, unsigned long long* bits)
{
    const __m512i wanted = _mm512_set1_epi8(static_cast<char>(byte));
    for (std::size_t w = 0; w * 64 < count; ++w) {
        const std::size_t left = count - w * 64;
        const __mmask64 lanes = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
        // The compare needs the mask as well as the load: lanes past the count load as 0 and would
        // count as matches when byte is 0.
        bits[w] = _mm512_mask_cmpeq_epu8_mask(lanes, _mm512_maskz_loadu_epi8(lanes, bytes + w * 64), wanted);
    }
}

#endif

#if defined(TOOLS_VECTOR_NEON)
// NEON, 16 bytes a step: a compare's lanes narrowed to four bits each make
// a word whose lowest set bit, over four, is the first lane where they
// differ.

std::size_t agreeing_length_neon(const unsigned char* first, const unsigned char* second, std::size_t count)
{
    std::size_t done = 0;
    for (; done + 16 <= count; done += 16) {
        const uint8x16_t same = vceqq_u8(vld1q_u8(first + done), vld1q_u8(second + done));
        // The smallest lane is 0xFF only if all 16 agree. If lane 3 is the first to differ, the
        // lowest set bit of the inverted nibbles is bit 12, and 12 / 4 = 3.
        if (vminvq_u8(same) != 0xFF) return done + static_cast<std::size_t>(std::countr_zero(~lane_nibbles(same))) / 4;
    }
    return done + agreeing_length_portable(first + done, second + done, count - done);
}

std::size_t agreeing_tail_length_neon(const unsigned char* first_end, const unsigned char* second_end,
                                      std::size_t count)
{
    std::size_t done = 0;
    for (; done + 16 <= count; done += 16) {
        const uint8x16_t same = vceqq_u8(vld1q_u8(first_end - done - 16), vld1q_u8(second_end - done - 16));
        // The last byte's nibble is the highest, so leading zeros over four count the agreeing
        // bytes back from the end.
        if (vminvq_u8(same) != 0xFF) return done + static_cast<std::size_t>(std::countl_zero(~lane_nibbles(same))) / 4;
    }
    return done + agreeing_tail_length_portable(first_end - done, second_end - done, count - done);
}

std::size_t ordered_run_length_neon(const unsigned char* bytes, std::size_t count, const unsigned char* word,
                                    std::size_t length, bool reversed)
{
    uint8x16_t words[most_ordered_bytes];
    for (std::size_t d = 0; d < length; ++d) words[d] = vdupq_n_u8(word[d]);
    std::size_t s = 0;
    for (; s + 16 <= count; s += 16) {
        // The offsets among 16 whose bytes from there on come before the word.
        uint8x16_t agreeing = vdupq_n_u8(0xFF);
        uint8x16_t earlier = vdupq_n_u8(0);
        for (std::size_t d = 0; d < length; ++d) {
            const uint8x16_t v = vld1q_u8(bytes + s + d);
            const uint8x16_t before = reversed ? vcgtq_u8(v, words[d]) : vcltq_u8(v, words[d]);
            // before is kept only where the earlier bytes agreed, so this line has to run ahead of
            // the one that narrows agreeing.
            earlier = vorrq_u8(earlier, vandq_u8(agreeing, before));
            agreeing = vandq_u8(agreeing, vceqq_u8(v, words[d]));
        }
        // Inverting earlier makes the first offset that isn't before the word the lowest set
        // nibble.
        if (vminvq_u8(earlier) != 0xFF) return s + static_cast<std::size_t>(std::countr_zero(~lane_nibbles(earlier))) / 4;
    }
    return s + ordered_run_length_portable(bytes + s, count - s, word, length, reversed);
}

// 64 bytes to a word of bits.
void equal_bits_neon(const unsigned char* bytes, std::size_t count, unsigned char byte, unsigned long long* bits)
{
    const uint8x16_t wanted = vdupq_n_u8(byte);
    std::size_t w = 0;
    for (; w * 64 + 64 <= count; ++w) {
        const unsigned char* at = bytes + w * 64;
        // The four compares cover 64 bytes in memory order, matching the bit order that the
        // portable code gives for the remainder.
        bits[w] = lane_bits(vceqq_u8(vld1q_u8(at), wanted), vceqq_u8(vld1q_u8(at + 16), wanted),
                            vceqq_u8(vld1q_u8(at + 32), wanted), vceqq_u8(vld1q_u8(at + 48), wanted));
    }
    if (w * 64 < count) equal_bits_portable(bytes + w * 64, count - w * 64, byte, bits + w);
}

// The bits of each byte counted by the vector instruction, two words a step.
std::size_t common_bits_neon(const unsigned long long* a, const unsigned long long* b, std::size_t words)
{
    std::size_t count = 0;
    std::size_t w = 0;
    for (; w + 2 <= words; w += 2) {
        const uint8x16_t both = vandq_u8(vld1q_u8(reinterpret_cast<const std::uint8_t*>(a + w)),
                                         vld1q_u8(reinterpret_cast<const std::uint8_t*>(b + w)));
        // The sum across lanes is returned in eight bits, which is enough for one step: 16 bytes
        // of at most 8 set bits make 128. Adding up several steps before the sum across could
        // overflow it.
        count += vaddvq_u8(vcntq_u8(both));
    }
    // Takes the odd word that is left when words isn't even.
    for (; w < words; ++w) count += vaddv_u8(vcnt_u8(vcreate_u8(a[w] & b[w])));
    return count;
}
#endif

// Counts the bits of each word by adding neighbouring fields of 1, 2 and 4 bits side by side, with
// no branch and no special instruction.
std::size_t common_bits_portable(const unsigned long long* a, const unsigned long long* b, std::size_t words)
{
    std::size_t count = 0;
    for (std::size_t w = 0; w < words; ++w) {
        unsigned long long word = a[w] & b[w];
        // Leaves in each pair of bits the number that were set: 11 becomes 3 - 1 = 2 and 10
        // becomes 2 - 1 = 1. The low bits 1011 thus turn into 0110.
        word -= word >> 1 & 0x5555555555555555ull;
        // Adds neighbouring pairs into four-bit fields: 0110 gives 2 + 1 = 3. Both sides are
        // masked before the sum, since a sum of up to 4 doesn't fit in two bits.
        word = (word & 0x3333333333333333ull) + (word >> 2 & 0x3333333333333333ull);
        // A byte's count is at most 8 and fits in four bits, so here one mask after the sum is
        // enough.
        word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0Full;
        // The multiplication gathers the sum of all eight bytes in the top byte, and the shift
        // brings it down. The sum is at most 64, so it can't overflow that byte.
        count += static_cast<std::size_t>(word * 0x0101010101010101ull >> 56);
    }
    return count;
}

#if defined(__x86_64__)
__attribute__((target("popcnt"))) std::size_t common_bits_popcnt(const unsigned long long* a,
                                                                  const unsigned long long* b, std::size_t words)
{
    std::size_t count = 0;
    for (std::size_t w = 0; w < words; ++w) count += static_cast<std::size_t>(_mm_popcnt_u64(a[w] & b[w]));
    return count;
}
#endif

// passed is what the compare got through, not what it loaded: two stretches that differ at their
// first byte count as one call and no bulk bytes.
void count_call(std::size_t passed)
{
    count_vector_call();
    count_in_bulk(static_cast<std::int64_t>(passed));
}

}  // namespace

// Returns count when the stretches agree throughout, and 0 for an empty one. Neither pointer needs
// any alignment.
std::size_t agreeing_length(const unsigned char* first, const unsigned char* second, std::size_t count)
{
    std::size_t agreeing;
#if defined(__x86_64__)
    // Each #if block ends in an open else that takes the next statement after it. The portable
    // call is therefore the last choice where a block is compiled in, and runs unconditionally
    // where none is; a statement put between them would break the chain.
    if (vector_level() == VectorLevel::avx512)
        agreeing = agreeing_length_avx512(first, second, count);
    else if (vector_level() == VectorLevel::avx2)
        agreeing = agreeing_length_avx2(first, second, count);
    else
#endif
#if defined(TOOLS_VECTOR_NEON)
    if (vector_level() == VectorLevel::neon)
        agreeing = agreeing_length_neon(first, second, count);
    else
#endif
        agreeing = agreeing_length_portable(first, second, count);
    count_call(agreeing);
    return agreeing;
}

// Takes pointers one past the last byte of each stretch, with count bytes readable before both.
std::size_t agreeing_tail_length(const unsigned char* first_end, const unsigned char* second_end, std::size_t count)
{
    std::size_t agreeing;
#if defined(__x86_64__)
    if (vector_level() == VectorLevel::avx512)
        agreeing = agreeing_tail_length_avx512(first_end, second_end, count);
    else if (vector_level() == VectorLevel::avx2)
        agreeing = agreeing_tail_length_avx2(first_end, second_end, count);
    else
#endif
#if defined(TOOLS_VECTOR_NEON)
    if (vector_level() == VectorLevel::neon)
        agreeing = agreeing_tail_length_neon(first_end, second_end, count);
    else
#endif
        agreeing = agreeing_tail_length_portable(first_end, second_end, count);
    count_call(agreeing);
    return agreeing;
}

// Needs count + length - 1 readable bytes, as the last offset is compared over the whole word, and
// a length of at most most_ordered_bytes. With reversed, the larger byte comes first. A result of
// count means that every offset sorts before the word; a smaller one is the first offset that
// doesn't.
std::size_t ordered_run_length(const unsigned char* bytes, std::size_t count, const unsigned char* word,
                               std::size_t length, bool reversed)
{
    std::size_t run;
#if defined(__x86_64__)
    if (vector_level() == VectorLevel::avx512)
        run = ordered_run_length_avx512(bytes, count, word, length, reversed);
    else if (vector_level() == VectorLevel::avx2)
        run = ordered_run_length_avx2(bytes, count, word, length, reversed);
    else
#endif
#if defined(TOOLS_VECTOR_NEON)
    if (vector_level() == VectorLevel::neon)
        run = ordered_run_length_neon(bytes, count, word, length, reversed);
    else
#endif
        run = ordered_run_length_portable(bytes, count, word, length, reversed);
    count_call(run);
    return run;
}

// bits needs room for count / 64 words, rounded up. The whole count goes to count_call, since this
// scan has no early end.
void equal_bits(const unsigned char* bytes, std::size_t count, unsigned char byte, unsigned long long* bits)
{
#if defined(__x86_64__)
    if (vector_level() == VectorLevel::avx512)
        equal_bits_avx512(bytes, count, byte, bits);
    else if (vector_level() == VectorLevel::avx2)
        equal_bits_avx2(bytes, count, byte, bits);
    else
#endif
#if defined(TOOLS_VECTOR_NEON)
    if (vector_level() == VectorLevel::neon)
        equal_bits_neon(bytes, count, byte, bits);
    else
#endif
        equal_bits_portable(bytes, count, byte, bits);
    count_call(count);
}

// Both masks must hold the given number of words, and all 64 bits of each word are counted, so
// unused bits at the end have to be clear in at least one mask, as equal_bits leaves them.
std::size_t common_bits(const unsigned long long* a, const unsigned long long* b, std::size_t words)
{
    std::size_t count;
#if defined(__x86_64__)
    // Both x86 vector levels share the popcnt loop; there is no separate AVX-512 kernel for this
    // count.
    if (vector_level() == VectorLevel::avx2 || vector_level() == VectorLevel::avx512)
        count = common_bits_popcnt(a, b, words);
    else
#endif
#if defined(TOOLS_VECTOR_NEON)
    if (vector_level() == VectorLevel::neon)
        count = common_bits_neon(a, b, words);
    else
#endif
        count = common_bits_portable(a, b, words);
    // Counted as the size of one mask in bytes, though two are read.
    count_call(8 * words);
    return count;
}
