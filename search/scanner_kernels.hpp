#pragma once
// The scanner's inner loops: the first offset in bytes held in memory at
// which every anchor's byte stands. Each anchor costs a load and a compare
// for every 64 offsets with AVX-512 (32 with AVX2, 16 with the portable
// code). Where many anchors are needed, the text has few letters: with the
// anchors among the first 64 places, a bit mask of where one letter stands
// is made once for 64 bytes instead, and each anchor, the letter or not,
// costs a few operations for 256 offsets (AVX2 and AVX-512).

#include <cstddef>

constexpr std::size_t none = static_cast<std::size_t>(-1);
// At most this many anchors, where each costs a load and a compare; where
// they are keyed on a letter, up to most_anchors.
constexpr std::size_t most_direct_anchors = 12;
constexpr std::size_t most_anchors = 16;

// Bytes that every match has at these places from its first byte.
struct Anchors {
    std::size_t count = 0;
    std::size_t places[most_anchors] = {};
    unsigned char bytes[most_anchors] = {};
    // Keyed on whether each anchor's byte is the letter or not: the places,
    // from the lowest, all less than letter_places apart.
    bool by_letter = false;
    unsigned char letter = 0;
};

constexpr std::size_t letter_places = 64;

// The pattern's bytes that a stop must agree with before the loops hand it
// on: the first bytes that a candidate's compare looks at, from place on, up
// to most_checked of them. A stop that differs within them costs the loops
// its check and none of the search's bookkeeping; they count the checks,
// and hand on the stop with which the checks that the scanner allows before
// it weighs its stops run out. The loops compare the check's head (its
// first bytes, up to two vectors) of two stops at a time, reading up to
// check_slack bytes past a short check's last byte, which they leave out
// of the compare.
constexpr std::size_t most_checked = 256;
constexpr std::size_t check_slack = 64;
struct StopCheck {
    std::size_t place = 0;
    std::size_t length = 0;
    unsigned char bytes[most_checked] = {};
    // In: how many checks the loops may make on stops that differ (at least
    // one); out: how many are left, and whether the stop handed on differed.
    std::size_t checks_left = 0;
    bool differed = false;
    // In: how dense stops come: 0; more than one in 256 offsets, so that the
    // loops check the first two of each step of 64 without a branch on
    // whether there are any; or more than two in a step, four of them.
    int dense = 0;
    // The bytes the checks compared, in the tests' build.
    std::size_t compared = 0;
};

// The longest check that the loops hold in registers at the level in use,
// and so check in steps where stops come dense (StopCheck::dense).
std::size_t dense_check_length();

// The first s in [from, last] where text[s + places[a]] is bytes[a] for
// every anchor a (and, with a check, where its bytes agree or the checks
// run out), or none; text holds the bytes up to last plus the largest place
// (with a check, up to last plus its place plus the larger of its length and
// check_slack). With no anchors, from.
std::size_t first_anchor_match(const unsigned char* text, std::size_t from, std::size_t last,
                               const Anchors& anchors, StopCheck* check = nullptr);

// Whether anchors keyed on a letter have loops of their own at the level in
// use (AVX2 and AVX-512); elsewhere they would cost what each byte's own do.
bool letters_keyed_here();

// Whether sixteen anchors side by side, keyed on a letter, take the fastest
// way (AVX-512 VBMI) on this processor at the level in use.
bool letters_side_by_side_fast();

// A few bytes side by side that the periodic way's windows must hold at a
// place (periodic_way.hpp).
constexpr std::size_t most_landmark_bytes = 4;
struct Landmark {
    std::size_t place = 0;
    std::size_t length = 0;  // none where 0
    unsigned char bytes[most_landmark_bytes] = {};
};

// The first s in [from, last] at which the bytes agree with themselves
// period bytes on for `agreeing` bytes in turn (text[s + i] is
// text[s + i + period] for every i below agreeing) and the landmark stands
// at s + its place, or none; text holds the bytes up to
// last + agreeing + period - 1, and the landmark's place plus its length is
// at most period + agreeing. Their agreement is taken a vector at a time,
// 64 offsets to a mask, and the stretches that agree long enough are found
// by doubling the masks (or, for stretches longer than a mask, by counting
// the masks that agree whole). With first_period (period bytes), only such
// an s whose first period bytes are those: where they differ, the loops
// pass over the rest of the stretch of agreeing bytes, which holds no such
// s where the landmark's word stands once in first_period, taken round.
std::size_t first_periodic_window(const unsigned char* text, std::size_t from, std::size_t last, std::size_t period,
                                  std::size_t agreeing, const Landmark& landmark,
                                  const unsigned char* first_period = nullptr);
