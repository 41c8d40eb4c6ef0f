#include "search/vector_level.hpp"

#include <algorithm>

namespace {

bool processor_has(VectorLevel level)
{
    switch (level) {
    case VectorLevel::portable: return true;
    case VectorLevel::neon:
#if defined(TOOLS_VECTOR_NEON)
        return true;
#else
        return false;
#endif
    case VectorLevel::avx2:
    case VectorLevel::avx512:
#if defined(__x86_64__)
        __builtin_cpu_init();
        return level == VectorLevel::avx2 ? __builtin_cpu_supports("avx2") : __builtin_cpu_supports("avx512bw");
#else
        return false;
#endif
    case VectorLevel::best: break;
    }
    return false;
}

VectorLevel highest_within(VectorLevel asked)
{
    VectorLevel level = std::min(asked, VectorLevel::TOOLS_VECTOR_LIMIT);
    if (level == VectorLevel::best) level = VectorLevel::avx512;
    while (!processor_has(level)) level = static_cast<VectorLevel>(static_cast<int>(level) - 1);
    return level;
}

VectorLevel level_in_use = highest_within(VectorLevel::best);

}  // namespace

void use_vector_level(VectorLevel level) { level_in_use = highest_within(level); }

VectorLevel vector_level() { return level_in_use; }

const char* vector_level_missing(VectorLevel level)
{
    if (level == VectorLevel::best || highest_within(level) == level) return nullptr;
    if (!processor_has(level)) {
        switch (level) {
        case VectorLevel::neon: return "NEON is arm64's, and this is no arm64 processor";
        case VectorLevel::avx2: return "this processor has no AVX2";
        case VectorLevel::avx512: return "this processor has no AVX-512 (AVX-512BW)";
        default: break;
        }
    }
    return "the build leaves it out (TOOLS_VECTOR_LIMIT)";
}
