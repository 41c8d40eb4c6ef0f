#pragma once
// Which of the processor's vector instructions the search takes: the best
// that it has, within what the build allows (TOOLS_VECTOR_LIMIT), or, for
// the tests and the benchmark, a lesser level.

enum class VectorLevel { portable, avx2, avx512, best };

// The lesser of the level and what the processor has.
void use_vector_level(VectorLevel level);
VectorLevel vector_level();
