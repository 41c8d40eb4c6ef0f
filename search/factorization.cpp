#include "search/factorization.hpp"

#include <algorithm>

#include "search/stretch_compare.hpp"
#include "search/work_count.hpp"

std::int64_t pattern_agreement(PatternSource& x, std::int64_t a, std::int64_t b, std::int64_t count)
{
    std::int64_t done = 0;
    while (done < count) {
        std::size_t a_length = 0;
        std::size_t b_length = 0;
        const unsigned char* a_bytes = pattern_forward(x, a + done, &a_length);
        // a's block was used last: reading b's never takes its slot.
        const unsigned char* b_bytes = pattern_forward(x, b + done, &b_length);
        const auto length = static_cast<std::size_t>(
            std::min({static_cast<std::int64_t>(std::min(a_length, b_length)), count - done}));
        const std::size_t agreeing = agreeing_length(a_bytes, b_bytes, length);
        done += static_cast<std::int64_t>(agreeing);
        if (agreeing < length) break;
    }
    return done;
}

namespace {

// From place on, below limit, how many offsets in turn come before the
// word, the suffix's first bytes (see ordered_run_length): within the block
// of each, and the last few offsets of a block, whose word's bytes run into
// the next, through a copy of those bytes.
std::int64_t ordered_run(PatternSource& x, std::int64_t place, std::int64_t limit, const unsigned char* word,
                         std::size_t word_length, bool reversed)
{
    const auto length_less_one = static_cast<std::int64_t>(word_length) - 1;
    const std::int64_t end = std::min(limit, x.size - length_less_one);
    std::int64_t s = place;
    while (s < end) {
        std::size_t length = 0;
        const unsigned char* bytes = pattern_forward(x, s, &length);
        std::size_t count = 0;
        unsigned char straddling[2 * most_ordered_bytes];
        if (static_cast<std::int64_t>(length) > length_less_one) {
            count = static_cast<std::size_t>(
                std::min(static_cast<std::int64_t>(length) - length_less_one, end - s));
        } else {
            // The block's last offsets, with the next block's first bytes.
            count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(length), end - s));
            for (std::size_t i = 0; i < count + word_length - 1 && i < sizeof straddling; ++i)
                straddling[i] = pattern_byte(x, s + static_cast<std::int64_t>(i));
            count_stepped(static_cast<std::int64_t>(count + word_length));
            bytes = straddling;
        }
        const std::size_t run = ordered_run_length(bytes, count, word, word_length, reversed);
        s += static_cast<std::int64_t>(run);
        if (run < count) break;
    }
    return s - place;
}

}  // namespace

void walk_to(PatternSource& x, SuffixWalk& walk, std::int64_t limit)
{
    while (walk.leading < limit) {
        std::int64_t t = walk.leading;
        t += pattern_agreement(x, t, t - walk.period, limit - t);
        if (t >= limit) {
            walk.leading = t;
            return;
        }
        const unsigned char a = pattern_byte(x, t);
        const unsigned char b = pattern_byte(x, t - walk.period);
        if (byte_before(a, b, walk.reversed)) {
            // The suffix's period now reaches past t; from t + 1 on, every
            // offset that comes before the suffix's first bytes within a
            // word's length does the same, and no later maximal suffix can
            // start among them.
            ++t;
            const std::int64_t period = t - 1 - walk.suffix;
            const auto word_length = static_cast<std::size_t>(std::min<std::int64_t>(most_ordered_bytes, period));
            unsigned char word[most_ordered_bytes];
            for (std::size_t d = 0; d < word_length && d < most_ordered_bytes; ++d)
                word[d] = pattern_byte(x, walk.suffix + 1 + static_cast<std::int64_t>(d));
            t += ordered_run(x, t, limit, word, word_length, walk.reversed);
            walk.period = t - 1 - walk.suffix;
        } else {
            // A greater suffix starts at the last whole period before t.
            walk.suffix = t - 1 - (t - walk.suffix - 1) % walk.period;
            t = walk.suffix + 2;
            walk.period = 1;
        }
        walk.leading = t;
    }
}

Factorization factorize(PatternSource& x)
{
    constexpr auto stride = static_cast<std::int64_t>(file_block_size);
    const std::int64_t m = x.size;
    SuffixWalk walks[2];
    walks[1].reversed = true;
    while (walks[0].leading < m || walks[1].leading < m) {
        const bool first_behind = walks[0].leading <= walks[1].leading;
        SuffixWalk& behind = first_behind ? walks[0] : walks[1];
        const std::int64_t ahead = first_behind ? walks[1].leading : walks[0].leading;
        walk_to(x, behind, std::min(m, std::max(ahead, behind.leading) + stride));
    }
    const SuffixWalk& later = walks[0].suffix > walks[1].suffix ? walks[0] : walks[1];
    Factorization factors;
    factors.critical = later.suffix;
    factors.period = later.period;
    // Periodic where the whole left half, x[0 .. critical], stands again a
    // period on; the right half's period is at most its length, so that
    // copy lies within x.
    factors.periodic = pattern_agreement(x, 0, factors.period, factors.critical + 1) == factors.critical + 1;
    if (!factors.periodic) factors.period = std::max(factors.critical + 1, m - factors.critical - 1) + 1;
    return factors;
}
