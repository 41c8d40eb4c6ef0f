#pragma once
// The vector levels of this architecture that the search's tests run at,
// and the fixture through which a test takes one: a level that the
// processor lacks (or the build leaves out) is not run at all, and the
// test, once it has run the others, ends skipped, naming the level and why.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "search/vector_level.hpp"

// The portable code, then each level of this architecture from the lowest.
inline const std::pair<VectorLevel, const char*> vector_levels[] = {
    {VectorLevel::portable, "portable"},
#if defined(__x86_64__)
    {VectorLevel::avx2, "AVX2"},
    {VectorLevel::avx512, "AVX-512"},
#elif defined(TOOLS_VECTOR_NEON)
    {VectorLevel::neon, "NEON"},
#endif
};

// A level below the best that the engine's tests search at too: AVX2 on
// x86-64, NEON on arm64 (its best as well), the portable code elsewhere.
#if defined(__x86_64__)
inline constexpr std::pair<VectorLevel, const char*> lesser_vector_level = {VectorLevel::avx2, "AVX2"};
#elif defined(TOOLS_VECTOR_NEON)
inline constexpr std::pair<VectorLevel, const char*> lesser_vector_level = {VectorLevel::neon, "NEON"};
#else
inline constexpr std::pair<VectorLevel, const char*> lesser_vector_level = {VectorLevel::portable, "portable"};
#endif

// The levels that the running test could not take, with why.
inline std::string levels_not_run;

// Takes the level, or, where it cannot be had, keeps its name and why, and
// answers false: the test goes on without it.
inline bool take_level(VectorLevel level, const char* name)
{
    use_vector_level(level);
    const char* missing = vector_level_missing(level);
    if (missing == nullptr) return true;
    const std::string entry = std::string(name) + ", as " + missing;
    if (levels_not_run.find(entry) == std::string::npos)
        levels_not_run += (levels_not_run.empty() ? "" : "; ") + entry;
    return false;
}

// The fixture of every test that takes levels; a derived fixture calls its
// TearDown at the end of its own.
class AtVectorLevels : public ::testing::Test {
protected:
    void TearDown() override
    {
        use_vector_level(VectorLevel::best);
        const std::string not_run = levels_not_run;
        levels_not_run.clear();
        if (!not_run.empty()) GTEST_SKIP() << "not run at " << not_run << "; all else passed";
    }
};
