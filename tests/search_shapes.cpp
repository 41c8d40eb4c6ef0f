/*
 * Builders of pattern and text pairs for a search, each returned with a label that spells out its
 * parameters. The small helpers at the top repeat a unit, draw runs or change one byte, and the
 * case builders below combine them. No state is kept between calls: what is random comes from a
 * generator seeded inside the call, so the order and number of draws decide the bytes. Sizes and
 * places are mostly used unchecked, so callers must keep them in range.
 */
#include "tests/search_shapes.hpp"

#include <algorithm>
#include <random>

#include "tests/test_helpers.hpp"

Bytes repeated(const Bytes& unit, std::size_t count)
{
    Bytes bytes;
    // The last unit appended can overshoot count by less than one unit, which the extra room
    // covers. The unit must not be empty unless count is 0, or the loop would not end.
    bytes.reserve(count + unit.size());
    while (bytes.size() < count) bytes += unit;
    bytes.resize(count);
    return bytes;
}

void make_letters(Bytes& bytes, std::size_t letters)
{
    // The cast to unsigned char keeps bytes from 0x80 up from giving a negative remainder: 0xFF
    // with 3 letters is 255 % 3 = 0, so 'a'.
    for (char& byte : bytes) byte = static_cast<char>('a' + static_cast<unsigned char>(byte) % letters);
}

Bytes runs_of_letters(const Bytes& letters, std::size_t count, std::size_t longest_run, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes;
    bytes.reserve(count + longest_run);
    while (bytes.size() < count) {
        const char letter = letters[random() % letters.size()];
        // Plain remainders of the generator's output are used because the standard distributions
        // may differ between libraries. Neighbouring runs can draw the same letter and join into
        // one longer than longest_run.
        const std::size_t run = 1 + random() % longest_run;
        bytes.append(run, letter);
    }
    bytes.resize(count);
    return bytes;
}

Bytes spoiled(Bytes pattern, std::size_t at)
{
    // A place past the end falls on the last byte, and the XOR with a nonzero value always changes
    // the byte.
    if (!pattern.empty()) pattern[std::min(at, pattern.size() - 1)] ^= 0x5A;
    return pattern;
}

Bytes changed_to_next(Bytes bytes, std::size_t at, const Bytes& unit)
{
    const std::size_t k = unit.find(bytes[at]);
    // The letter after the byte's first occurrence in the unit, wrapping at the end: with "ab", a
    // becomes b and b becomes a. A unit of one letter has no other to offer, so the low bit is
    // flipped.
    bytes[at] = unit.size() > 1 ? unit[(k + 1) % unit.size()] : static_cast<char>(bytes[at] ^ 1);
    return bytes;
}

SearchCase periodic_with_flawed_piece(const Bytes& unit, std::size_t n, std::size_t m, std::size_t flaw_at,
                                      bool placed)
{
    Bytes looked = repeated(unit, n);
    // The piece starts three bytes into the second period; n must be at least unit.size() + 3 + m
    // for it to have its full length.
    const Bytes pattern = changed_to_next(looked.substr(unit.size() + 3, m), flaw_at, unit);
    if (placed) looked.replace(n - m, m, pattern);
    return {std::to_string(m) + " bytes of period " + std::to_string(unit.size()) + " flawed at " +
                std::to_string(flaw_at) + (placed ? ", at the end" : ", absent"),
            pattern, looked};
}

SearchCase runs_with_piece(const Bytes& letters, std::size_t n, std::size_t m, std::size_t longest_run, bool changed,
                           std::uint32_t seed)
{
    const Bytes looked = runs_of_letters(letters, n, longest_run, seed);
    // Taken from the very end, so an unchanged pattern has a match at n - m.
    Bytes pattern = looked.substr(n - m);
    if (changed) pattern = changed_to_next(pattern, m - 2, letters);
    return {std::to_string(m) + " bytes of runs of " + letters + " up to " + std::to_string(longest_run) +
                (changed ? ", changed" : ""),
            pattern, looked};
}

SearchCase unlike_start(std::size_t lead, std::size_t n, std::size_t m)
{
    Bytes pattern(m, 'a');
    // The looked bytes are only zeros and a, so this b keeps the pattern from occurring.
    pattern[0] = 'b';
    Bytes looked(n, 'a');
    std::fill(looked.begin(), looked.begin() + static_cast<std::ptrdiff_t>(lead), '\0');
    return {std::to_string(lead) + " zeros, then " + std::to_string(n - lead) + " of a; b and " +
                std::to_string(m - 1) + " a",
            pattern, looked};
}

SearchCase long_periodic_with_swap(const Bytes& unit, std::size_t m, std::size_t swap_at, std::size_t more)
{
    Bytes pattern = repeated(unit, m);
    std::swap(pattern[swap_at], pattern[swap_at + 1]);
    return {std::to_string(m) + " bytes of period " + std::to_string(unit.size()) + ", a pair swapped at " +
                std::to_string(swap_at),
            pattern, repeated(unit, m + more)};
}

SearchCase pieced_shape(std::uint32_t seed, std::size_t unit_blocks, std::size_t block)
{
    std::mt19937 rng(seed);
    std::vector<Bytes> units(1 + rng() % 3);
    for (Bytes& unit : units) {
        // Drawn one after the other: the order of a call's arguments is not
        // fixed, and each seed must make the same shape with every compiler.
        const auto unit_seed = static_cast<std::uint32_t>(rng());
        const std::size_t unit_size = 1000 + rng() % (unit_blocks * block);
        unit = random_bytes(unit_size, unit_seed);
        if (rng() % 3 == 0) make_letters(unit, 2 + rng() % 2);
    }
    const std::size_t m = 3 * block + rng() % (30 * block);
    Bytes pattern;
    while (pattern.size() < m) {
        const Bytes& unit = units[rng() % units.size()];
        for (std::size_t copies = 1 + rng() % 4; copies > 0; --copies) pattern += unit;
        // The flaw lands in the last 5000 bytes so far, and its mask of 1 to 255 is never zero.
        // Since C++17 the right side is evaluated first, so the mask is drawn before the place.
        if (rng() % 2 != 0)
            pattern[pattern.size() - 1 - rng() % std::min<std::size_t>(pattern.size(), 5000)] ^=
                static_cast<char>(1 + rng() % 255);
    }
    pattern.resize(m);
    Bytes looked;
    // A lower bound from m to 3m - 1: the last piece is not cut, so looked can be longer.
    const std::size_t n = m + rng() % (2 * m);
    while (looked.size() < n) {
        switch (rng() % 4) {
        case 0: looked += pattern.substr(0, rng() % m); break;
        case 1: looked += units[rng() % units.size()]; break;
        case 2: looked += spoiled(pattern, rng() % m); break;
        default: looked += pattern.substr(rng() % m);
        }
    }
    return {"pieced shape " + std::to_string(seed) + " of units up to " + std::to_string(unit_blocks) + " blocks",
            pattern, looked};
}

SearchCase first_byte_off_a_period(std::size_t m, std::size_t period, std::uint32_t seed, std::size_t periods)
{
    const Bytes unit = random_bytes(period, seed);
    Bytes pattern = repeated(unit, m);
    pattern[0] ^= 75;
    return {"first byte off a period of " + std::to_string(period) + " in " + std::to_string(m) + " bytes", pattern,
            repeated(unit, periods * period)};
}

SearchCase copies_at_changing_distances(std::size_t m, std::size_t first_distance, std::size_t step,
                                        std::size_t distances, std::size_t odd_at, std::size_t copies,
                                        std::uint32_t seed)
{
    // z r z with z of period step: z less whole steps are its borders, so
    // first_distance + k step are its periods, for k < distances.
    const std::size_t border = m - first_distance;
    const Bytes z = repeated(random_bytes(step, seed), border);
    // The middle part has 2 * first_distance - m bytes, so first_distance must lie between m / 2
    // and m. With m = 100 and first_distance = 60, z is 40 bytes and r is 20.
    Bytes pattern = z + random_bytes(m - 2 * border, seed + 1) + z;
    if (odd_at < m) pattern[odd_at] ^= 0x5A;
    Bytes looked;
    std::size_t place = 0;
    for (std::size_t k = 0; k < copies; ++k) {
        // Only the part beyond the previous copy is added; the overlap keeps that copy's bytes.
        // With m = 100 and distances 60 and 65, the second copy adds pattern.substr(40) and the
        // third pattern.substr(35). A distance over m would make substr throw.
        looked += pattern.substr(looked.size() - place);
        place += first_distance + k % distances * step;
    }
    looked[0] ^= 1;
    return {std::to_string(copies) + " copies of " + std::to_string(m) + " bytes at " + std::to_string(distances) +
                " distances, byte " + std::to_string(odd_at) + " off their periods",
            pattern, looked};
}
