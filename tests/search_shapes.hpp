#pragma once
// Shapes of data on which a search can go wrong or go slow, made in memory:
// for the engine's tests and bench/worst_work. Each takes a seed and makes
// the same bytes with every compiler.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::string;

struct SearchCase {
    std::string name;
    Bytes pattern;
    Bytes looked;
};

// The unit repeated to count bytes.
Bytes repeated(const Bytes& unit, std::size_t count);
// The bytes made text of the alphabet's first letters, each by its value.
void make_letters(Bytes& bytes, std::size_t letters);
// Random runs of the letters, each 1 to longest_run bytes: a bitmap's rows.
Bytes runs_of_letters(const Bytes& letters, std::size_t count, std::size_t longest_run, std::uint32_t seed);
// The pattern with one byte changed: a candidate that fails late.
Bytes spoiled(Bytes pattern, std::size_t at);
// The byte at the place changed to the unit's next letter: a flaw that uses
// no byte the data lacks.
Bytes changed_to_next(Bytes bytes, std::size_t at, const Bytes& unit);

// The families of slow shapes, at the sizes given:
// - periodic text of a unit, the pattern a piece of it with one byte changed
//   to another of the unit's at the place (absent, or placed at the end);
SearchCase periodic_with_flawed_piece(const Bytes& unit, std::size_t n, std::size_t m, std::size_t flaw_at,
                                      bool placed);
// - runs of a few letters, the pattern a piece of them, perhaps changed;
SearchCase runs_with_piece(const Bytes& letters, std::size_t n, std::size_t m, std::size_t longest_run, bool changed,
                           std::uint32_t seed);
// - a looked file whose first bytes (lead) are unlike the rest: zeros, then
//   one letter; the pattern another letter and the rest's letter;
SearchCase unlike_start(std::size_t lead, std::size_t n, std::size_t m);
// - a long pattern of a unit with two bytes side by side swapped at the
//   place, in text of the unit a little longer than it.
SearchCase long_periodic_with_swap(const Bytes& unit, std::size_t m, std::size_t swap_at, std::size_t more);

// Shapes of long periods pieced together of a few random units (some of two
// or three letters) of up to unit_blocks blocks, with flaws at the seams,
// and a looked file of the pattern's pieces, its units and flawed copies.
SearchCase pieced_shape(std::uint32_t seed, std::size_t unit_blocks, std::size_t block);

// A pattern whose first byte breaks a period of a little over half its
// length, in a looked file of that period alone.
SearchCase first_byte_off_a_period(std::size_t m, std::size_t period, std::uint32_t seed, std::size_t periods);

// Copies of a pattern z r z (z of period step) at distances that change in
// turn, each copy flawed at odd_at: full right halves at changing distances.
SearchCase copies_at_changing_distances(std::size_t m, std::size_t first_distance, std::size_t step,
                                        std::size_t distances, std::size_t odd_at, std::size_t copies,
                                        std::uint32_t seed);
