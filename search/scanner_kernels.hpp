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

// The first s in [from, last] where text[s + places[a]] is bytes[a] for
// every anchor a, or none; text holds the bytes up to last plus the largest
// place. With no anchors, from.
std::size_t first_anchor_match(const unsigned char* text, std::size_t from, std::size_t last,
                               const Anchors& anchors);

// Whether anchors keyed on a letter have loops of their own at the level in
// use (AVX2 and AVX-512); elsewhere they would cost what each byte's own do.
bool letters_keyed_here();

// Whether sixteen anchors side by side, keyed on a letter, take the fastest
// way (AVX-512 VBMI) on this processor at the level in use.
bool letters_side_by_side_fast();
