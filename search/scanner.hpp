#pragma once
// The in-memory scanner: the first place of a needle in bytes held in
// memory. It keys on two rare bytes of the needle (64 offsets per step with
// AVX2, 16 with the portable code), compares in full where both stand, and
// hands over to the two-way search when the compares cost more than the
// offsets they cover, so that it stays linear on repetitive data too. The
// critical factorization that the two-way search needs is written once here
// for bytes in memory and for a pattern read from its file.

#include <cstddef>
#include <cstdint>

constexpr std::size_t none = static_cast<std::size_t>(-1);

// A critical factorization: the needle splits after the byte at critical
// (-1: before the first); period is the needle's period when periodic, else
// the two-way search's shift after a match of the right half.
struct Factorization {
    std::int64_t critical = 0;
    std::int64_t period = 0;
    bool periodic = false;
};

struct Needle {
    const unsigned char* bytes = nullptr;
    std::size_t length = 0;
    // Two rare bytes of the needle and their places in it.
    std::size_t first_anchor = 0;
    std::size_t second_anchor = 0;
    bool factorized = false;  // made on first need
    Factorization factors;
};

Needle make_needle(const unsigned char* bytes, std::size_t length);

// The first s in [from, last] where the needle stands in the text, which
// holds at least last + needle length bytes; none if there is no such s.
std::size_t find_needle(Needle& needle, const unsigned char* text, std::size_t from, std::size_t last);

// The two-way search alone, as find_needle runs it on repetitive data.
std::size_t two_way_find(Needle& needle, const unsigned char* text, std::size_t from, std::size_t last);

// The portable scanner even where the processor has AVX2 (for the tests).
void use_portable_scanner(bool portable);

// How many leading bytes of the two agree.
std::size_t agreeing_length(const unsigned char* first, const unsigned char* second, std::size_t count);
// How many trailing bytes of the two agree (first and second point past them).
std::size_t agreeing_tail_length(const unsigned char* first_end, const unsigned char* second_end, std::size_t count);

// The maximal suffix of x[0..m) for one of the two byte orders: returns the
// place before it (-1 for the whole) and sets its period. x is read in
// order: byte_at(j + k) moves on by one each step, byte_at(suffix + k) trails.
template <class ByteAt>
std::int64_t maximal_suffix(ByteAt& byte_at, std::int64_t m, bool reversed, std::int64_t* period)
{
    std::int64_t suffix = -1;
    std::int64_t j = 0;
    std::int64_t k = 1;
    *period = 1;
    while (j + k < m) {
        unsigned char a = byte_at(j + k);
        unsigned char b = byte_at(suffix + k);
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

// agree(a, b, count) tells whether x[a..a+count) equals x[b..b+count).
template <class ByteAt, class Agree>
Factorization factorize(ByteAt& byte_at, Agree& agree, std::int64_t m)
{
    std::int64_t period = 0;
    std::int64_t reversed_period = 0;
    std::int64_t suffix = maximal_suffix(byte_at, m, false, &period);
    std::int64_t reversed_suffix = maximal_suffix(byte_at, m, true, &reversed_period);
    Factorization factors;
    factors.critical = suffix > reversed_suffix ? suffix : reversed_suffix;
    factors.period = suffix > reversed_suffix ? period : reversed_period;
    factors.periodic = factors.critical + 1 + factors.period <= m && agree(0, factors.period, factors.critical + 1);
    if (!factors.periodic) {
        std::int64_t left = factors.critical + 1;
        std::int64_t right = m - factors.critical - 1;
        factors.period = (left > right ? left : right) + 1;
    }
    return factors;
}
