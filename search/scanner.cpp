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

// The places and bytes that the scanner keys on.
struct Anchors {
    std::size_t count;
    std::size_t places[most_anchors];
    unsigned char bytes[most_anchors];
    // Text of a few letters: which of the needle's first 16 bytes are the letter.
    bool by_letter;
    unsigned char letter;
    std::uint16_t letter_places;
};

bool anchors_stand(const unsigned char* text, std::size_t s, const Anchors& anchors)
{
    for (std::size_t a = 0; a < anchors.count; ++a)
        if (text[s + anchors.places[a]] != anchors.bytes[a]) return false;
    return true;
}

// The first s in [from, last] where every anchor's byte stands, or none.
std::size_t next_anchor_match_portable(const unsigned char* text, std::size_t s, std::size_t last,
                                       const Anchors& anchors)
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
__attribute__((target("avx2"))) inline __m256i anchor_hits(const unsigned char* text, std::size_t at,
                                                           const Anchors& anchors, const __m256i* expected)
{
    __m256i hits = _mm256_cmpeq_epi8(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + anchors.places[0])), expected[0]);
    for (std::size_t a = 1; a < anchors.count; ++a)
        hits = _mm256_and_si256(
            hits, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + anchors.places[a])),
                                    expected[a]));
    return hits;
}

__attribute__((target("avx2"))) std::size_t next_anchor_match_avx2(const unsigned char* text, std::size_t s,
                                                                    std::size_t last, const Anchors& anchors)
{
    __m256i expected[most_anchors];
    for (std::size_t a = 0; a < anchors.count; ++a) expected[a] = _mm256_set1_epi8(static_cast<char>(anchors.bytes[a]));
    for (; s + 64 <= last + 1; s += 64) {
        __m256i low = anchor_hits(text, s, anchors, expected);
        __m256i high = anchor_hits(text, s + 32, anchors, expected);
        __m256i any = _mm256_or_si256(low, high);
        if (_mm256_testz_si256(any, any)) continue;
        std::uint64_t mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
                             static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
        return s + static_cast<std::size_t>(__builtin_ctzll(mask));
    }
    return next_anchor_match_portable(text, s, last, anchors);
}

// The anchors' count fixed at compile time keeps their places in registers;
// four blocks of 64 offsets side by side hide each block's chain of compares.
template <std::size_t count>
__attribute__((target("avx512f,avx512bw"))) inline std::uint64_t hits_avx512(const unsigned char* text,
                                                                             const std::size_t* places,
                                                                             const __m512i* expected)
{
    std::uint64_t hits = ~std::uint64_t{0};
    for (std::size_t a = 0; a < count; ++a)
        hits &= _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(text + places[a]), expected[a]);
    return hits;
}

template <std::size_t count>
__attribute__((target("avx512f,avx512bw"))) std::size_t anchor_match_avx512(const unsigned char* text, std::size_t s,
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
    for (; s + 64 <= last + 1; s += 64)
        if (std::uint64_t hits = hits_avx512<count>(text + s, places, expected); hits != 0)
            return s + static_cast<std::size_t>(__builtin_ctzll(hits));
    return next_anchor_match_portable(text, s, last, anchors);
}

std::size_t next_anchor_match_avx512(const unsigned char* text, std::size_t s, std::size_t last,
                                     const Anchors& anchors)
{
    static_assert(most_anchors == 12);
    switch (anchors.count) {
    case 1: return anchor_match_avx512<1>(text, s, last, anchors);
    case 2: return anchor_match_avx512<2>(text, s, last, anchors);
    case 3: return anchor_match_avx512<3>(text, s, last, anchors);
    case 4: return anchor_match_avx512<4>(text, s, last, anchors);
    case 5: return anchor_match_avx512<5>(text, s, last, anchors);
    case 6: return anchor_match_avx512<6>(text, s, last, anchors);
    case 7: return anchor_match_avx512<7>(text, s, last, anchors);
    case 8: return anchor_match_avx512<8>(text, s, last, anchors);
    case 9: return anchor_match_avx512<9>(text, s, last, anchors);
    case 10: return anchor_match_avx512<10>(text, s, last, anchors);
    case 11: return anchor_match_avx512<11>(text, s, last, anchors);
    default: return anchor_match_avx512<12>(text, s, last, anchors);
    }
}

// Text of a few letters, where even twelve anchors cost a compare each: one
// compare per 64 bytes gives a bit for each byte, whether it is the letter,
// and the bits of 16 bytes from each offset are gathered into two bytes per
// offset (AVX-512 VBMI's multishift) and compared with the needle's.
// GCC 12 takes the undefined pass-through inside these intrinsics for an
// uninitialized value.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::size_t letter_match_avx512(const unsigned char* text,
                                                                                       std::size_t s, std::size_t last,
                                                                                       const Anchors& anchors)
{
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
    const __m512i low_wanted = _mm512_set1_epi8(static_cast<char>(anchors.letter_places & 0xFF));
    const __m512i high_wanted = _mm512_set1_epi8(static_cast<char>(anchors.letter_places >> 8));
    if (s + 128 <= last + 1) {
        std::uint64_t bits = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(text + s), letter);
        for (; s + 128 <= last + 1; s += 64) {
            const std::uint64_t next = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(text + s + 64), letter);
            const __m512i lanes = _mm512_permutexvar_epi8(
                gather, _mm512_set_epi64(0, 0, 0, 0, 0, 0, static_cast<long long>(next), static_cast<long long>(bits)));
            const std::uint64_t hits =
                _mm512_cmpeq_epi8_mask(_mm512_multishift_epi64_epi8(low, lanes), low_wanted) &
                _mm512_cmpeq_epi8_mask(_mm512_multishift_epi64_epi8(high, lanes), high_wanted);
            if (hits != 0) return s + static_cast<std::size_t>(__builtin_ctzll(hits));
            bits = next;
        }
    }
    return next_anchor_match_avx512(text, s, last, anchors);
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The same with AVX2 alone: two compares give the bits of 64 bytes, and for
// each of the needle's first 16 bytes a shift of the bits across two words
// tells the offsets where the text's byte is that byte's kind.
__attribute__((target("avx2"))) inline std::uint64_t letter_bits_avx2(const unsigned char* text, __m256i letter)
{
    const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text)), letter)));
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 32)), letter)));
    return low | static_cast<std::uint64_t>(high) << 32;
}

__attribute__((target("avx2"))) std::size_t letter_match_avx2(const unsigned char* text, std::size_t s,
                                                               std::size_t last, const Anchors& anchors)
{
    const __m256i letter = _mm256_set1_epi8(static_cast<char>(anchors.letter));
    __m256i unlike[16];  // all ones where the needle's byte is not the letter
    for (int t = 0; t < 16; ++t)
        unlike[t] = _mm256_set1_epi64x((anchors.letter_places >> t & 1) != 0 ? 0 : -1);
    // 256 offsets a step, the bits of four blocks of 64 bytes in the four
    // lanes, and beside them the bits of the block after each.
    if (s + 320 <= last + 1) {
        std::uint64_t first = letter_bits_avx2(text + s, letter);
        for (; s + 320 <= last + 1; s += 256) {
            const std::uint64_t second = letter_bits_avx2(text + s + 64, letter);
            const std::uint64_t third = letter_bits_avx2(text + s + 128, letter);
            const std::uint64_t fourth = letter_bits_avx2(text + s + 192, letter);
            const std::uint64_t fifth = letter_bits_avx2(text + s + 256, letter);
            const __m256i bits = _mm256_set_epi64x(static_cast<long long>(fourth), static_cast<long long>(third),
                                                   static_cast<long long>(second), static_cast<long long>(first));
            const __m256i next = _mm256_set_epi64x(static_cast<long long>(fifth), static_cast<long long>(fourth),
                                                   static_cast<long long>(third), static_cast<long long>(second));
            __m256i hits = _mm256_xor_si256(bits, unlike[0]);
            for (int t = 1; t < 16; ++t)
                hits = _mm256_and_si256(
                    hits, _mm256_xor_si256(_mm256_or_si256(_mm256_srli_epi64(bits, t), _mm256_slli_epi64(next, 64 - t)),
                                           unlike[t]));
            if (!_mm256_testz_si256(hits, hits)) {
                alignas(32) std::uint64_t lanes[4];
                _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), hits);
                for (std::size_t k = 0;; ++k)
                    if (lanes[k] != 0) return s + 64 * k + static_cast<std::size_t>(__builtin_ctzll(lanes[k]));
            }
            first = fifth;
        }
    }
    return next_anchor_match_avx2(text, s, last, anchors);
}

// Asked for in a static initializer, which may run before the host's own
// look at the processor: that look is made here first.
const bool letter_scanner = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512vbmi") != 0;
}();

ScannerLevel best_level()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw")) return ScannerLevel::avx512;
    if (__builtin_cpu_supports("avx2")) return ScannerLevel::avx2;
    return ScannerLevel::portable;
}
#else
ScannerLevel best_level() { return ScannerLevel::portable; }
#endif

// What the processor has, within what the build allows.
const ScannerLevel processor_level = std::min(best_level(), ScannerLevel::TOOLS_SCANNER_LIMIT);
ScannerLevel scanner_level = processor_level;

std::size_t next_anchor_match(const unsigned char* text, std::size_t from, std::size_t last, const Anchors& anchors)
{
#if defined(__x86_64__)
    if (scanner_level == ScannerLevel::avx512 && anchors.by_letter && letter_scanner)
        return letter_match_avx512(text, from, last, anchors);
    if (scanner_level >= ScannerLevel::avx2 && anchors.by_letter) return letter_match_avx2(text, from, last, anchors);
    if (scanner_level == ScannerLevel::avx512) return next_anchor_match_avx512(text, from, last, anchors);
    if (scanner_level == ScannerLevel::avx2) return next_anchor_match_avx2(text, from, last, anchors);
#endif
    return next_anchor_match_portable(text, from, last, anchors);
}

}  // namespace

std::size_t two_way_find(Needle& needle, const unsigned char* text, std::size_t from, std::size_t last)
{
    const unsigned char* x = needle.bytes;
    auto m = static_cast<std::int64_t>(needle.length);
    if (!needle.factorized) {
        BytesInMemory bytes{x};
        needle.factors = factorize(bytes, m);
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

void use_scanner(ScannerLevel level) { scanner_level = std::min(level, processor_level); }

Needle make_needle(const unsigned char* bytes, std::size_t length, const unsigned char* sample,
                   std::size_t sample_length)
{
    Needle needle;
    needle.bytes = bytes;
    needle.length = length;
    if (length == 0) return needle;
    // How often each byte stands in the text, out of 1 << 16.
    std::uint32_t share[256];
    if (sample_length > 0) {
        std::size_t counts[256] = {};
        for (std::size_t i = 0; i < sample_length; ++i) ++counts[sample[i]];
        for (int value = 0; value < 256; ++value)
            share[value] = static_cast<std::uint32_t>((counts[value] << 16) / sample_length);
    } else {
        for (int value = 0; value < 256; ++value)
            share[value] = static_cast<std::uint32_t>(commonness(static_cast<unsigned char>(value)) << 16) / 1000;
    }
    // A few places of each byte: its first seven and its last.
    constexpr std::size_t places_per_byte = 8;
    std::size_t seen[256] = {};
    std::size_t places[256][places_per_byte];
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char byte = bytes[i];
        if (seen[byte] < places_per_byte - 1) places[byte][seen[byte]] = i;
        places[byte][places_per_byte - 1] = i;
        ++seen[byte];
    }
    // The rarest bytes first, until the chance that all stand at an offset by
    // accident falls below 1 in 4096.
    double chance = 1;
    bool taken[256] = {};
    while (needle.anchor_count < most_anchors && chance * 4096 > 1) {
        int rarest = -1;
        for (int value = 0; value < 256; ++value)
            if (seen[value] > 0 && !taken[value] && (rarest < 0 || share[value] < share[rarest])) rarest = value;
        if (rarest < 0) break;
        taken[rarest] = true;
        const double byte_chance = static_cast<double>(share[rarest]) / 65536;
        for (std::size_t k = 0; k < std::min(seen[rarest], places_per_byte); ++k) {
            if (needle.anchor_count == most_anchors || chance * 4096 <= 1) break;
            needle.anchors[needle.anchor_count++] = places[rarest][k];
            chance *= byte_chance;
        }
    }
    // Where six anchors and more are needed, the text is of a few letters:
    // the letter whose kind at the first 16 places least often agrees by
    // accident, if that is below 1 in 4096 too.
    if (needle.anchor_count >= 6 && length >= 16) {
        double least = 1;
        for (std::size_t t = 0; t < 16; ++t) {
            const unsigned char letter = bytes[t];
            const double letter_share = static_cast<double>(share[letter]) / 65536;
            double letter_chance = 1;
            for (std::size_t u = 0; u < 16; ++u) letter_chance *= bytes[u] == letter ? letter_share : 1 - letter_share;
            if (letter_chance < least) {
                least = letter_chance;
                needle.letter = letter;
            }
        }
        needle.by_letter = least * 4096 <= 1;
        for (std::size_t t = 0; t < 16; ++t)
            if (bytes[t] == needle.letter) needle.letter_places |= static_cast<std::uint16_t>(1u << t);
    }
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

std::size_t length_before(const unsigned char* bytes, std::size_t count, unsigned char byte, bool reversed)
{
    using Lanes = unsigned char __attribute__((vector_size(16)));
    constexpr std::size_t width = sizeof(Lanes);
    const Lanes limit = Lanes{} + byte;
    std::size_t done = 0;
    for (; done + width <= count; done += width) {
        Lanes lanes;
        std::memcpy(&lanes, bytes + done, width);
        auto stop = reversed ? lanes <= limit : lanes >= limit;
        std::uint64_t words[2];
        std::memcpy(words, &stop, width);
        if ((words[0] | words[1]) != 0) break;
    }
    while (done < count && (reversed ? bytes[done] > byte : bytes[done] < byte)) ++done;
    return done;
}

std::size_t find_needle(Needle& needle, const unsigned char* text, std::size_t from, std::size_t last)
{
    if (from > last || last == none) return none;
    if (needle.length == 0) return from;
    Anchors anchors;
    anchors.count = needle.anchor_count;
    for (std::size_t a = 0; a < anchors.count; ++a) {
        anchors.places[a] = needle.anchors[a];
        anchors.bytes[a] = needle.bytes[needle.anchors[a]];
    }
    anchors.by_letter = needle.by_letter;
    anchors.letter = needle.letter;
    anchors.letter_places = needle.letter_places;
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
