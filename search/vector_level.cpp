/*
 * Keeps one process-wide vector level, capped by processor and build limit both at start-up and on
 * each later request.
 */
#include "search/vector_level.hpp"

#include <algorithm>

namespace {

VectorLevel processor_level()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    // Widest first, since a processor with AVX-512BW also reports AVX2.
    if (__builtin_cpu_supports("avx512bw")) return VectorLevel::avx512;
    if (__builtin_cpu_supports("avx2")) return VectorLevel::avx2;
#endif
    return VectorLevel::portable;
}

VectorLevel level_in_use = std::min(processor_level(), VectorLevel::TOOLS_VECTOR_LIMIT);

}  // namespace

void use_vector_level(VectorLevel level)
{
    // Passing best, the largest enumerator, lifts an earlier lower choice.
    level_in_use = std::min({level, processor_level(), VectorLevel::TOOLS_VECTOR_LIMIT});
}

VectorLevel vector_level() { return level_in_use; }
