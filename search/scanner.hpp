#pragma once
// The in-memory scanner: the first place of a needle in bytes held in
// memory. It keys on a few bytes of the needle that together seldom stand in
// the text (up to twelve, fewer the rarer they are; 64 offsets per step with
// AVX-512 or AVX2, 16 with the portable code; in text of a few letters, with
// AVX2 or AVX-512 VBMI, on which of the needle's first 16 bytes are one
// letter, 256 or 64 offsets per step), compares in full where all stand, and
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

constexpr std::size_t most_anchors = 12;

struct Needle {
    const unsigned char* bytes = nullptr;
    std::size_t length = 0;
    // Places in the needle whose bytes together seldom stand in the text at
    // one offset: the scanner stops only where all of them do.
    std::size_t anchor_count = 0;
    std::size_t anchors[most_anchors] = {};
    // Text of a few letters (two to four), where even many anchors stand
    // often: the scanner keys instead on which of the needle's first 16
    // bytes are this letter, and which are not.
    bool by_letter = false;
    unsigned char letter = 0;
    std::uint16_t letter_places = 0;  // bit t: the needle's byte t is the letter
    bool factorized = false;  // made on first need
    Factorization factors;
};

// The anchors are chosen by how often their bytes stand in the sample, a
// piece of the text to be scanned; without one, by how common each byte is
// in typical files.
Needle make_needle(const unsigned char* bytes, std::size_t length, const unsigned char* sample = nullptr,
                   std::size_t sample_length = 0);

// The first s in [from, last] where the needle stands in the text, which
// holds at least last + needle length bytes; none if there is no such s.
std::size_t find_needle(Needle& needle, const unsigned char* text, std::size_t from, std::size_t last);

// The two-way search alone, as find_needle runs it on repetitive data.
std::size_t two_way_find(Needle& needle, const unsigned char* text, std::size_t from, std::size_t last);

// The scanner's instructions: the best that the processor has, or, for the
// tests, a lesser level.
enum class ScannerLevel { portable, avx2, avx512, best };
void use_scanner(ScannerLevel level);

// How many leading bytes of the two agree.
std::size_t agreeing_length(const unsigned char* first, const unsigned char* second, std::size_t count);
// How many trailing bytes of the two agree (first and second point past them).
std::size_t agreeing_tail_length(const unsigned char* first_end, const unsigned char* second_end, std::size_t count);
// How many leading bytes come before byte in the order (reversed: after it).
std::size_t length_before(const unsigned char* bytes, std::size_t count, unsigned char byte, bool reversed);

// The pattern as the factorization reads it, in memory or from its file:
//   agree(a, b, count): how many leading bytes of x[a..a+count) and
//                       x[b..b+count) agree;
//   before(i, byte, reversed, count): how many bytes from x[i] on, at most
//                       count, come before byte in the order;
//   at(i): x[i].
//
// The lengths at which the prefix of a walk's suffix has no border, so that
// its period is its whole length; at the lengths between, the period is the
// last such length before. They are kept in runs, each a range of lengths
// that all have no border, or, once there are more runs than room, coarse:
// only the range's ends are known to have none. A coarse run spans at most
// `spacing` lengths, which grows with the lengths kept: at most a 127th of
// the longest kept since the walk last started afresh.
struct BorderlessLengths {
    static constexpr int capacity = 1024;
    std::int64_t least[capacity];
    std::int64_t greatest[capacity];
    bool whole[capacity];
    int count = 0;
    std::int64_t spacing = 1;

    // Length 1 alone, as a new suffix starts afresh.
    void restart()
    {
        least[0] = greatest[0] = 1;
        whole[0] = true;
        count = 1;
        spacing = 1;
    }

    // Lengths from to through, each past all kept so far.
    void add(std::int64_t from, std::int64_t through)
    {
        if (whole[count - 1] && greatest[count - 1] + 1 == from) {
            greatest[count - 1] = through;
            return;
        }
        if (count == capacity) coarsen();
        least[count] = from;
        greatest[count] = through;
        whole[count] = true;
        ++count;
    }

    // Merges neighbouring runs into groups that each span at most the
    // spacing, doubled first until the groups fill at most half the room:
    // every second group starts more than a spacing after the one before.
    void coarsen()
    {
        while (spacing * (capacity / 4 - 1) < greatest[count - 1]) spacing *= 2;
        int kept = 0;
        for (int run = 0; run < count;) {
            int last = run;
            while (last + 1 < count && greatest[last + 1] - least[run] <= spacing) ++last;
            least[kept] = least[run];
            greatest[kept] = greatest[last];
            whole[kept] = last == run && whole[run];
            ++kept;
            run = last + 1;
        }
        count = kept;
    }

    // What is known at a length: the period there, or, within a coarse
    // run, the period at the run's first length, from which the walk finds
    // the rest again. Only the lengths up to the one known stay kept.
    struct Known {
        std::int64_t period;
        std::int64_t length;
    };
    Known keep_to(std::int64_t length)
    {
        while (least[count - 1] > length) --count;
        const int run = count - 1;
        if (greatest[run] <= length) return {greatest[run], length};
        if (!whole[run]) {
            whole[run] = true;
            length = least[run];
        }
        greatest[run] = length;
        return {length, length};
    }
};

// The walk to the maximal suffix of x[0..m) for one of the two byte orders.
// The classic walk steps one byte at a time; here its two kinds of long
// stretch go in one call each, at the speed of a compare: where x[i] equals
// x[i - period] (periodic patterns), and where x[i] comes before the
// suffix's first byte (each such byte only lengthens the period). Both of
// its places move forward together. A new maximal suffix starts at the last
// whole period before i, and its bytes up to i repeat those from the old
// one's start: the borderless lengths kept give its period there at once,
// so that i stays (or goes back within a coarse run) where the classic walk
// would step over those bytes again.
struct SuffixWalk {
    bool reversed = false;
    std::int64_t suffix = -1;  // the place before the suffix found so far
    std::int64_t i = 0;        // x[suffix + 1 .. i) has the period
    std::int64_t period = 1;
    unsigned char first = 0;   // x[suffix + 1]
    BorderlessLengths borderless;
};

// Walks on until i reaches limit, at most m; it may stop at any place and go
// on later, as its state holds all that it knows.
template <class Pattern>
void walk_to(Pattern& x, SuffixWalk& walk, std::int64_t limit)
{
    if (walk.i == 0) {
        walk.first = x.at(0);
        walk.borderless.restart();
        walk.i = 1;
    }
    while (walk.i < limit) {
        walk.i += x.agree(walk.i, walk.i - walk.period, limit - walk.i);
        if (walk.i >= limit) return;
        const unsigned char a = x.at(walk.i);
        const unsigned char b = x.at(walk.i - walk.period);
        if (walk.reversed ? a > b : a < b) {
            // From here to the next byte that does not come before the
            // suffix's first one, every byte makes the whole a period.
            const std::int64_t from = walk.i - walk.suffix;
            ++walk.i;
            walk.i += x.before(walk.i, walk.first, walk.reversed, limit - walk.i);
            walk.period = walk.i - 1 - walk.suffix;
            walk.borderless.add(from, walk.period);
        } else {
            walk.suffix += (walk.i - walk.suffix - 1) / walk.period * walk.period;
            const std::int64_t passed = walk.i - walk.suffix - 1;
            if (passed == 0) {
                walk.first = a;
                walk.borderless.restart();
                walk.period = 1;
                ++walk.i;
            } else {
                const BorderlessLengths::Known known = walk.borderless.keep_to(passed);
                walk.period = known.period;
                walk.i = walk.suffix + 1 + known.length;
            }
        }
    }
}

// The critical factorization: the later of the two maximal suffixes. The two
// walks go side by side, the one behind first, each at most a stride past
// the other, so that a pattern read from its file is read once for both
// wherever their places meet (the periodic stretches of repetitive data).
template <class Pattern>
Factorization factorize(Pattern& x, std::int64_t m)
{
    constexpr std::int64_t stride = 4096;
    SuffixWalk walks[2];
    walks[1].reversed = true;
    while (walks[0].i < m || walks[1].i < m) {
        SuffixWalk& behind = walks[0].i <= walks[1].i ? walks[0] : walks[1];
        const std::int64_t ahead = walks[0].i <= walks[1].i ? walks[1].i : walks[0].i;
        walk_to(x, behind, ahead + stride < m ? ahead + stride : m);
    }
    const SuffixWalk& later = walks[0].suffix > walks[1].suffix ? walks[0] : walks[1];
    Factorization factors;
    factors.critical = later.suffix;
    factors.period = later.period;
    factors.periodic = factors.critical + 1 + factors.period <= m &&
                       x.agree(0, factors.period, factors.critical + 1) == factors.critical + 1;
    if (!factors.periodic) {
        std::int64_t left = factors.critical + 1;
        std::int64_t right = m - factors.critical - 1;
        factors.period = (left > right ? left : right) + 1;
    }
    return factors;
}

// The needle in memory, as the factorization reads it.
struct BytesInMemory {
    const unsigned char* x;
    std::int64_t agree(std::int64_t a, std::int64_t b, std::int64_t count) const
    {
        return static_cast<std::int64_t>(agreeing_length(x + a, x + b, static_cast<std::size_t>(count)));
    }
    std::int64_t before(std::int64_t i, unsigned char byte, bool reversed, std::int64_t count) const
    {
        return static_cast<std::int64_t>(length_before(x + i, static_cast<std::size_t>(count), byte, reversed));
    }
    unsigned char at(std::int64_t i) const { return x[i]; }
};
