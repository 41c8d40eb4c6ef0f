#pragma once
// Which of the processor's vector instructions the search takes: the best
// that it has, within what the build allows (TOOLS_VECTOR_LIMIT), or, for
// the tests and the benchmark, a lesser level. NEON is arm64's (every arm64
// processor has it); AVX2 and AVX-512 are x86-64's.

enum class VectorLevel { portable, avx2, avx512, neon, best };

// Where the NEON level is built: arm64 as Debian has it, little-endian, as
// its loops read a vector's lanes as little-endian words.
#if defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define TOOLS_VECTOR_NEON 1
#endif

// The best level that the processor has at or below the one asked for and
// within what the build allows, among the levels of its architecture (the
// portable code is below every other; asked for a level of another
// architecture, it is the portable code).
void use_vector_level(VectorLevel level);
VectorLevel vector_level();

// Why the search cannot take the level here (the processor lacks it, or the
// build leaves it out), or nullptr where it can.
const char* vector_level_missing(VectorLevel level);
