#pragma once
// The scanner: the next candidate in the looked file, the first offset at
// which a few bytes of the pattern, its anchors, all stand. The anchors are
// chosen where the scanner starts by how seldom they stand together in a
// sample of the text ahead (anchor_choice.hpp: so the text's own letters,
// periods and runs are weighed, not a guess of them), and anew, from where
// it then is, when its stops come too close: then the sample holds the
// last stops too, and the places tried hold those where the last
// candidates differed from the pattern, so that a flaw that every
// candidate meets becomes an anchor. Its stops are priced by the offsets
// passed between them, and a choice is made again only once the stops
// since the last have cost about as much as one; where the stops pass too
// few offsets each, it keys for a stretch on the first bytes that a
// compare looks at, which skips only candidates that the compare would
// pass over at its first bytes, so that it is never worse than the search
// without it, and its stops stay within a constant times the offsets
// passed whatever the data.

#include <cstddef>
#include <cstdint>

#include "search/looked_window.hpp"
#include "search/pattern_source.hpp"
#include "search/scanner_kernels.hpp"

struct Scanner {
    // The anchors stand at pattern places from base on, less than span past
    // it; their places in `anchors` count from base.
    std::int64_t base = 0;
    std::int64_t span = 0;
    Anchors anchors;
    // The first place of each byte value in the span's sampled bytes, -1
    // where none: anchors to try where the byte is rare in the text.
    std::int64_t first_of_byte[256] = {};
    // Places where the pattern's byte differs from the one before, spread
    // over the span: in runs of a few letters, a pair there stands only
    // where the text's runs change too.
    static constexpr std::size_t most_changes = 6;
    std::int64_t changes[most_changes] = {};
    std::size_t change_count = 0;
    // Places where candidates differed of late: anchors to be.
    static constexpr std::size_t most_learned = 4;
    std::int64_t learned[most_learned] = {};
    std::size_t learned_count = 0;
    std::size_t next_learned = 0;
    // The candidates of the last stops since the anchors were chosen: where
    // anchors chosen anew must not stand.
    static constexpr std::size_t stops_kept = 64;
    std::int64_t stopped_at[stops_kept] = {};
    std::size_t stop_count = 0;
    std::size_t next_stop = 0;
    // The stops since the last look at the price, and the offsets passed
    // since the stop before them (by the scanner or by the search's shifts).
    std::int64_t stops = 0;
    std::int64_t first_of_stops = 0;
    // Where the anchors were chosen last, how often since aimed, the stops
    // since, and whether the price was met since.
    std::int64_t chosen_at = 0;
    int choices_since_aimed = 0;
    std::int64_t stops_since_chosen = 0;
    bool price_met = false;  // since the last choice
    // Whether a letter's window has passed too few offsets a stop: its
    // sample told nothing of the text to come, so it is not tried again.
    bool letter_way_failed = false;
    // The pattern place where a candidate's compare begins, and whether the
    // scanner keys on the bytes from there on until first_bytes_until.
    std::int64_t first_compared = 0;
    // The compare's first bytes, which a stop must agree with before the
    // scanner hands it on, where the span holds them.
    bool checking = false;
    StopCheck check;
    // The checks made since the stops were last counted whole, and since
    // they were last weighed.
    std::int64_t checks = 0;
    std::int64_t checks_weighed = 0;
    bool on_first_bytes = false;
    std::int64_t first_bytes_until = 0;
};

// Aims the scanner at the pattern's places [base, base + span) for a search
// that starts at candidate from and compares each from first_compared on;
// the places learned before, and the last stops where the base is the same,
// are kept. The window's capacity holds span plus a sample.
void aim_scanner(Scanner& scanner, LookedWindow& window, PatternSource& pattern, std::int64_t base,
                 std::int64_t span, std::int64_t first_compared, std::int64_t from, std::int64_t last);

// The first candidate from from to last where the anchors stand, or -1. The
// window then holds that candidate's bytes at the places [base, base + span).
std::int64_t next_candidate(Scanner& scanner, LookedWindow& window, PatternSource& pattern, std::int64_t from,
                            std::int64_t last);

// The pattern's place where a candidate differed from the looked file.
void note_difference(Scanner& scanner, std::int64_t place);
