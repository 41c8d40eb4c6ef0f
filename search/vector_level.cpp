#include "search/vector_level.hpp"

#include <cstddef>

namespace {

// The levels of the architecture built for, the best first; the portable
// code is below every other.
#if defined(__x86_64__)
constexpr VectorLevel architecture_levels[] = {VectorLevel::avx512, VectorLevel::avx2, VectorLevel::portable};
#elif defined(TOOLS_VECTOR_NEON)
constexpr VectorLevel architecture_levels[] = {VectorLevel::neon, VectorLevel::portable};
#else
constexpr VectorLevel architecture_levels[] = {VectorLevel::portable};
#endif

bool processor_has(VectorLevel level)
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (level == VectorLevel::avx2) return __builtin_cpu_supports("avx2");
    if (level == VectorLevel::avx512) return __builtin_cpu_supports("avx512bw");
#endif
    // The architecture's other levels are in every one of its processors.
    for (const VectorLevel own : architecture_levels)
        if (own == level) return true;
    return false;
}

// Whether the level is the cap or below it among the architecture's levels;
// a cap of another architecture leaves the portable code alone.
bool within(VectorLevel level, VectorLevel cap)
{
    if (cap == VectorLevel::best || level == cap || level == VectorLevel::portable) return true;
    bool below_cap = false;
    for (const VectorLevel own : architecture_levels) {
        if (own == level) return below_cap;
        below_cap |= own == cap;
    }
    return false;
}

VectorLevel highest_within(VectorLevel asked)
{
    for (const VectorLevel level : architecture_levels)
        if (processor_has(level) && within(level, asked) && within(level, VectorLevel::TOOLS_VECTOR_LIMIT))
            return level;
    return VectorLevel::portable;
}

VectorLevel level_in_use = highest_within(VectorLevel::best);

}  // namespace

void use_vector_level(VectorLevel level) { level_in_use = highest_within(level); }

VectorLevel vector_level() { return level_in_use; }

const char* vector_level_missing(VectorLevel level)
{
    if (level == VectorLevel::best || highest_within(level) == level) return nullptr;
    if (processor_has(level)) return "the build leaves it out (TOOLS_VECTOR_LIMIT)";
    switch (level) {
    case VectorLevel::avx2: return "this processor has no AVX2";
    case VectorLevel::avx512: return "this processor has no AVX-512 (AVX-512BW)";
    case VectorLevel::neon: return "NEON is arm64's, and this is no arm64 processor";
    default: return "this processor has no such level";
    }
}
