#pragma once
// Compares of stretches of bytes at vector speed: how far two stretches
// agree, from their first bytes or from their last, and how far a stretch
// runs that comes before a word in a byte order; and, for the choice of
// anchors, where a stretch holds a byte and how many offsets two such masks
// share. The search, its two-way compares and the pattern's factorization
// go through these, never byte by byte, and each call adds what it passed
// to the work count.

#include <cstddef>

// How many leading bytes of the two agree.
std::size_t agreeing_length(const unsigned char* first, const unsigned char* second, std::size_t count);

// How many trailing bytes of the two agree; first_end and second_end point
// just past them.
std::size_t agreeing_tail_length(const unsigned char* first_end, const unsigned char* second_end,
                                 std::size_t count);

// Whether byte comes before other in the byte order, or (reversed) in the
// order turned round.
inline bool byte_before(unsigned char byte, unsigned char other, bool reversed)
{
    return reversed ? byte > other : byte < other;
}

// The longest words a run below is compared with.
constexpr std::size_t most_ordered_bytes = 8;

// How many leading offsets s < count of bytes have bytes[s .. s + length)
// before word[0 .. length) in the order (reversed: the byte order turned
// round), decided within those length bytes: at the first byte where they
// differ, the stretch's byte comes first. bytes holds count + length - 1
// readable bytes; length is 1 to most_ordered_bytes.
std::size_t ordered_run_length(const unsigned char* bytes, std::size_t count, const unsigned char* word,
                               std::size_t length, bool reversed);

// Sets bit s of bits (s < count, 64 to a word, the rest of the last word
// clear) where bytes[s] is byte.
void equal_bits(const unsigned char* bytes, std::size_t count, unsigned char byte, unsigned long long* bits);

// How many bits a and b both have set, over words words: with the
// processor's instruction for it where the search takes vector instructions
// (every processor with AVX2 has it), else by arithmetic; never through the
// compiler's own routine, which would have the tools load a shared library
// at every start.
std::size_t common_bits(const unsigned long long* a, const unsigned long long* b, std::size_t words);
