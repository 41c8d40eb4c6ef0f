#pragma once
// The scanner: the next candidate in the looked file, the first offset at
// which a few bytes of the pattern, its anchors, all stand. The anchors are
// chosen where the scanner starts by how seldom they stand together in a
// sample of the text ahead (so the text's own letters, periods and runs are
// weighed, not a guess of them), and anew, from where it then is, when its
// stops come too close: among them the places where the last candidates
// differed from the pattern, so that a flaw that every candidate meets
// becomes an anchor. Its stops are priced by the offsets they skip; where
// even the new anchors skip too few, it idles for a stretch and hands every
// offset over, so that its work stays within a constant times the offsets
// it passes whatever the data.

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
    // Places where candidates differed of late: anchors to be.
    static constexpr std::size_t most_learned = 4;
    std::int64_t learned[most_learned] = {};
    std::size_t learned_count = 0;
    std::size_t next_learned = 0;
    // The stops since the last look at the price, and the offsets they skipped.
    std::int64_t stops = 0;
    std::int64_t skipped = 0;
    // Where the anchors were chosen last, and how often since aimed.
    std::int64_t chosen_at = 0;
    std::int64_t choices = 0;
    // An idle scanner hands over every offset before idle_until.
    bool idle = false;
    std::int64_t idle_until = 0;
};

// Aims the scanner at the pattern's places [base, base + span) for a search
// that starts at candidate from; the places learned before are kept where
// they lie within. The window's capacity holds span plus a sample.
void aim_scanner(Scanner& scanner, LookedWindow& window, PatternSource& pattern, std::int64_t base,
                 std::int64_t span, std::int64_t from, std::int64_t last);

// The first candidate from from to last where the anchors stand, from itself
// where the scanner idles, or -1. The window then holds that candidate's
// bytes at the places [base, base + span).
std::int64_t next_candidate(Scanner& scanner, LookedWindow& window, PatternSource& pattern, std::int64_t from,
                            std::int64_t last);

// The pattern's place where a candidate differed from the looked file.
void note_difference(Scanner& scanner, std::int64_t place);
