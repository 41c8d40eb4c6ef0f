#include "search/engine.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "search/scanner.hpp"

// The search over the two files, with fixed buffers whatever their sizes.
// The looked file streams forward through one window of 384 KiB; the
// in-memory scanner decides the candidates in it, keyed on bytes that the
// window's first 32 KiB show to be rare there.
//
// A pattern of up to two blocks (129024 bytes) is held whole, and each
// window is scanned for it; the next window keeps the last pattern size - 1
// bytes of the one before, so the looked file is read once.
//
// A longer pattern is never held whole: it is read in blocks of 64512 bytes
// through a cache of four; during the factorization the head and look-back
// buffers lend it two more, and, for a pattern of more than six blocks, the
// window six more. In the two-way search, the blocks where its compares
// begin stay in the cache once read. First the plain way: the scanner finds
// the pattern's first block in the window, and the rest is compared on from
// there, the looked file's bytes past the window coming through a look-back
// block; looked bytes that a longer compare a short shift before showed to be
// the pattern's own are compared within the pattern instead. These compares
// may cover the offsets they pass plus the pattern's size; one that would go
// further stops (repetitive data) and leaves its candidate to the two-way
// search, unless it is the last candidate. The search's critical
// factorization walks the pattern forward for both byte orders side by side,
// a periodic stretch or a run of lesser bytes per compare, never stepping
// back over what it has passed; the window, where it lent its room, is filled
// anew from the right half's first place on, less what it keeps before a
// place. The scanner finds the next place of the right half's first block;
// the rest of the right half is compared on in step with the window, and only
// a full right half leads to comparing the left half (a long one at its first
// bytes first, then backwards from its last), from the window while it still
// holds those bytes, else from the look-back block. The bytes of a left half
// that lie within the last full right half are the pattern's own a distance
// on, so where a left half differs there, every later one at that distance
// differs too: the last eight such distances are kept, and a left half at one
// of them is not read.
//
// What it reads, with n the looked file's bytes from the start offset on
// and m the pattern's size:
// - The window reads the looked file only forward from its own end: each of
//   the n bytes at most once. A held pattern is read once: n + m in all,
//   whatever the data.
// - The plain way's compares, past the head that the scanner compares
//   without a read, read a looked byte through the look-back block and a
//   pattern byte through the cache for each byte compared (or two pattern
//   bytes, a shift of up to two blocks apart, which the cache mostly holds),
//   with at most a block's slack at the end: at most about
//   2 (offsets passed + m) before a hand-over. The last candidate's compare
//   may go to the end, and nothing is read after it: a near copy that fails
//   late reads both files once.
// - The factorization's two walks go side by side, within a stride of each
//   other, and neither steps back (a new maximal suffix takes its period
//   from the lengths its walk kept; only within a coarse run, at most a
//   127th of them, does a walk pass bytes again): the leading stretch is
//   read once for both, m. Each walk's trailing place stands a period
//   behind; where the periods stay within the cache (about two blocks,
//   about ten where the window lends its room), the trailing places read
//   nothing more. A longer period makes a trailing place read the pattern
//   once more as its leading place passes it: up to m for each walk. The
//   test of a periodic pattern compares its left half with the bytes a
//   period on: at most m. The window, where it lent its room, reads again
//   at most the bytes it held past the right half's first place, and only
//   where the left half is short.
// - The two-way search reads, besides the window's read, at most three bytes
//   for each looked byte from the candidate it takes over at, and each kept
//   block once:
//   - Its right halves' compares lie apart, each past where the one before
//     ended, and so do its left halves' (a full right half first, and the
//     shift after one is longer than the left half): a looked byte stands in
//     at most one of each.
//   - A right half's compare reads no more pattern bytes than the looked
//     bytes it passes: the scanner compared the head without a read, and the
//     whole block that the compare reads at its end is no longer than the
//     head. A full right half's compare reads a head's length less than its
//     bytes, and a right half that is all head reads nothing.
//   - A left half's compare reads each of its bytes at most once from each
//     file: the look-back block is read from the compare's place down to the
//     left half's first byte and never below it, and the pattern's blocks
//     below the kept one lie within the left half. A long left half's first
//     bytes, compared first, may read the pattern's first block once more,
//     within the head's length that its full right half left unread.
//   - For a periodic pattern, the compare after a full right half goes on
//     from the bytes that the period holds no memory of, and its left half
//     is known; the block it starts in is kept, and the whole block it reads
//     at its end is within what that full right half left unread.
//   So, with the window, at most four reads for each looked byte, whatever
//   the data, and a left half at a kept distance reads nothing.
// For a pattern in blocks, with h the offsets the plain way passed, that is
// at most n + 2 (h + m) + F + 3 (n - h) + three blocks, about 4n + 2m + F,
// with F what the factorization reads (up to 2.4 m on the worst shapes
// found) and the window's second read where it lent its room: the bound of
// 4 (n + m) holds wherever those, the plain way's slack at its compares'
// ends and the three blocks stay within 2m + h. The counting tests (a period
// of one block, long periods of several blocks, patterns pieced of repeated
// units, copies at distances that change, every adversarial shape, with and
// without the plain way first) and the search fuzz targets hold every run to
// 4 (n + m); that the factorization and the plain way never need more than
// that is not proved.

namespace {

constexpr std::uint16_t engine_unit = 3;
constexpr ErrorPlace at_pattern_read{engine_unit, 1};
constexpr ErrorPlace at_window_seek{engine_unit, 2};
constexpr ErrorPlace at_window_read{engine_unit, 3};
constexpr ErrorPlace at_block_read{engine_unit, 4};
constexpr ErrorPlace at_look_back_read{engine_unit, 5};
constexpr ErrorPlace at_pattern_seek{engine_unit, 6};
constexpr ErrorPlace at_look_back_seek{engine_unit, 9};

constexpr std::size_t block_size = search_buffer_size;
constexpr std::size_t window_capacity = search_window_size;
// Bytes before the compared place that a window keeps when it moves on:
// a short left half is compared there without reading the file again.
constexpr std::size_t window_keep = 16 * 1024;
constexpr std::size_t own_slot_count = 4;
// The factorization's two walks have six places; the head and look-back
// buffers, whose contents are made anew after it, lend it two more slots.
// For a pattern longer than those six hold, the window lends its room too,
// and is filled anew after: the walks' trailing places then stay in the
// cache over periods of up to about ten blocks.
constexpr std::size_t lent_slot_count = own_slot_count + 2;
constexpr std::size_t window_slot_count = window_capacity / block_size;
constexpr std::size_t most_slot_count = lent_slot_count + window_slot_count;
constexpr std::size_t first_look_back = 4096;  // most left halves differ early

unsigned char window[window_capacity];
// The held pattern, or the cache of pattern blocks.
unsigned char pattern_blocks[own_slot_count * block_size];
static_assert(sizeof pattern_blocks >= static_cast<std::size_t>(EngineSettings{}.held_pattern_limit));

ByteFile* pattern_file = nullptr;
ByteFile* looked_file = nullptr;
std::int64_t pattern_size = 0;
std::int64_t looked_size = 0;

// ---- The window over the looked file --------------------------------------

std::int64_t window_start = 0;
std::size_t window_length = 0;

std::int64_t window_end() { return window_start + static_cast<std::int64_t>(window_length); }

// Makes the window hold count bytes from place on (fewer where the file ends);
// place is never before the window. Up to keep bytes before place stay.
void fill_window(std::int64_t place, std::size_t count, std::size_t keep)
{
    if (place + static_cast<std::int64_t>(count) <= window_end() || window_end() == looked_size) return;
    const std::int64_t new_start = std::max(window_start, place - static_cast<std::int64_t>(keep));
    std::size_t kept = 0;
    if (new_start < window_end()) {
        kept = static_cast<std::size_t>(window_end() - new_start);
        std::memmove(window, window + (new_start - window_start), kept);
    }
    window_start = new_start;
    const std::int64_t read_from = window_start + static_cast<std::int64_t>(kept);
    const auto length =
        static_cast<std::size_t>(std::min<std::int64_t>(window_capacity - kept, looked_size - read_from));
    seek_file(*looked_file, read_from);
    check(at_window_seek);
    read_exact(*looked_file, window + kept, length);
    check(at_window_read);
    window_length = kept + length;
}

// The needle for bytes that the scanner will look for from place on in the
// looked file; its anchors are chosen by what the window holds there.
Needle needle_at(const unsigned char* bytes, std::size_t length, std::int64_t place, std::size_t keep)
{
    constexpr std::int64_t sample_size = 32 * 1024;
    fill_window(place, length, keep);
    const std::int64_t sample_length = std::clamp<std::int64_t>(window_end() - place, 0, sample_size);
    return make_needle(bytes, length, window + std::max<std::int64_t>(place - window_start, 0),
                       static_cast<std::size_t>(sample_length));
}

// ---- A pattern held whole -------------------------------------------------

SearchOutcome search_held_pattern(std::int64_t start_offset)
{
    const auto m = static_cast<std::size_t>(pattern_size);
    seek_file(*pattern_file, 0);
    check(at_pattern_seek);
    read_exact(*pattern_file, pattern_blocks, m);
    check(at_pattern_read);
    Needle needle = needle_at(pattern_blocks, m, start_offset, 0);
    const std::int64_t last = looked_size - pattern_size;
    for (std::int64_t candidate = start_offset; candidate <= last;) {
        fill_window(candidate, m, 0);
        const std::int64_t last_here = std::min(last, window_end() - pattern_size);
        std::size_t found = find_needle(needle, window, static_cast<std::size_t>(candidate - window_start),
                                        static_cast<std::size_t>(last_here - window_start));
        if (found != none) return {true, window_start + static_cast<std::int64_t>(found)};
        candidate = last_here + 1;
    }
    return {false, 0};
}

// ---- The pattern in blocks --------------------------------------------------

struct PatternSlot {
    unsigned char* bytes = nullptr;
    std::int64_t block = -1;
    std::uint64_t last_use = 0;
};

PatternSlot pattern_slots[most_slot_count];
std::size_t slot_count = 0;
std::uint64_t use_clock = 0;
// Up to three blocks that stay in the cache once read: those where the
// two-way search's compares begin at every shift, so that a compare of the
// whole pattern does not push them out for the next one.
std::int64_t kept_blocks[3] = {-1, -1, -1};
// The slot used longest ago is always one that holds no kept block.
static_assert(own_slot_count > std::size(kept_blocks));

bool kept(std::int64_t block)
{
    return block >= 0 && std::find(std::begin(kept_blocks), std::end(kept_blocks), block) != std::end(kept_blocks);
}

// Empties the cache for a search: its own slots in use, and those that the
// head and look-back buffers and the window lend it while the factorization
// runs.
void empty_slots(unsigned char* head_buffer, unsigned char* look_back_buffer)
{
    for (std::size_t slot = 0; slot < most_slot_count; ++slot)
        pattern_slots[slot] = {slot < own_slot_count       ? pattern_blocks + slot * block_size
                               : slot == own_slot_count     ? head_buffer
                               : slot == own_slot_count + 1 ? look_back_buffer
                                                            : window + (slot - lent_slot_count) * block_size};
    slot_count = own_slot_count;
    std::fill(std::begin(kept_blocks), std::end(kept_blocks), -1);
}

// The pattern's block number block, read on first need into the slot used
// longest ago of those not holding a kept block.
const unsigned char* pattern_block(std::int64_t block)
{
    std::size_t chosen = slot_count;
    for (std::size_t slot = 0; slot < slot_count; ++slot) {
        if (pattern_slots[slot].block == block) {
            pattern_slots[slot].last_use = ++use_clock;
            return pattern_slots[slot].bytes;
        }
        if (kept(pattern_slots[slot].block)) continue;
        if (chosen == slot_count || pattern_slots[slot].last_use < pattern_slots[chosen].last_use) chosen = slot;
    }
    unsigned char* bytes = pattern_slots[chosen].bytes;
    const std::int64_t from = block * static_cast<std::int64_t>(block_size);
    seek_file(*pattern_file, from);
    check(at_pattern_seek);
    read_exact(*pattern_file, bytes,
               static_cast<std::size_t>(std::min<std::int64_t>(block_size, pattern_size - from)));
    check(at_block_read);
    pattern_slots[chosen].block = block;
    pattern_slots[chosen].last_use = ++use_clock;
    return bytes;
}

std::int64_t block_of(std::int64_t at) { return at / static_cast<std::int64_t>(block_size); }
std::size_t place_in_block(std::int64_t at) { return static_cast<std::size_t>(at % static_cast<std::int64_t>(block_size)); }

// The pattern bytes from at on that its block holds.
const unsigned char* pattern_from(std::int64_t at, std::size_t* length)
{
    *length = static_cast<std::size_t>(
        std::min<std::int64_t>(block_size - place_in_block(at), pattern_size - at));
    return pattern_block(block_of(at)) + place_in_block(at);
}

// The pattern as the factorization reads it: two places at a time for each
// walk, each moving forward through its blocks, so that the cache holds
// them all where they stand near each other.
struct PatternInBlocks {
    std::int64_t agree(std::int64_t a, std::int64_t b, std::int64_t count)
    {
        std::int64_t done = 0;
        while (done < count) {
            std::size_t a_length = 0;
            std::size_t b_length = 0;
            const unsigned char* a_bytes = pattern_from(a + done, &a_length);
            // a's block was used last: loading b's block never takes its slot.
            const unsigned char* b_bytes = pattern_from(b + done, &b_length);
            const auto length = static_cast<std::size_t>(std::min<std::int64_t>(
                {static_cast<std::int64_t>(a_length), static_cast<std::int64_t>(b_length), count - done}));
            const std::size_t agreeing = agreeing_length(a_bytes, b_bytes, length);
            done += static_cast<std::int64_t>(agreeing);
            if (agreeing < length) break;
        }
        return done;
    }

    std::int64_t before(std::int64_t i, unsigned char byte, bool reversed, std::int64_t count)
    {
        std::int64_t done = 0;
        while (done < count) {
            std::size_t length = 0;
            const unsigned char* bytes = pattern_from(i + done, &length);
            length = static_cast<std::size_t>(std::min(static_cast<std::int64_t>(length), count - done));
            const std::size_t passed = length_before(bytes, length, byte, reversed);
            done += static_cast<std::int64_t>(passed);
            if (passed < length) break;
        }
        return done;
    }

    unsigned char at(std::int64_t i)
    {
        std::size_t length = 0;
        return *pattern_from(i, &length);
    }
};

// ---- The search for a pattern read in blocks --------------------------------

unsigned char* look_back = nullptr;  // a block of the looked file outside the window
std::int64_t look_back_start = 0;
std::size_t look_back_length = 0;

bool in_look_back(std::int64_t place)
{
    return place >= look_back_start && place < look_back_start + static_cast<std::int64_t>(look_back_length);
}

// Reads the look-back block [from, to) of the looked file.
void read_look_back(std::int64_t from, std::int64_t to)
{
    seek_file(*looked_file, from);
    check(at_look_back_seek);
    look_back_length = static_cast<std::size_t>(to - from);
    read_exact(*looked_file, look_back, look_back_length);
    check(at_look_back_read);
    look_back_start = from;
}

// From pattern byte at on, how far the pattern agrees with the looked file
// at candidate: the first differing place, or stop (at most the pattern
// size) where all agree up to it. The window moves on with the compare, or,
// while later candidates are still to be scanned in it, stays, and the bytes
// past it come through the look-back block.
std::int64_t agree_forward(std::int64_t candidate, std::int64_t at, bool window_moves, std::int64_t stop)
{
    std::size_t next_read = first_look_back;
    while (at < stop) {
        const std::int64_t place = candidate + at;
        if (window_moves) fill_window(place, 1, window_keep);
        const unsigned char* text = nullptr;
        std::int64_t text_length = 0;
        if (place >= window_start && place < window_end()) {
            text = window + (place - window_start);
            text_length = window_end() - place;
        } else {
            if (!in_look_back(place))
                read_look_back(place, std::min(candidate + pattern_size, place + static_cast<std::int64_t>(next_read)));
            next_read = block_size;
            text = look_back + (place - look_back_start);
            text_length = look_back_start + static_cast<std::int64_t>(look_back_length) - place;
        }
        std::size_t length = 0;
        const unsigned char* expected = pattern_from(at, &length);
        length = static_cast<std::size_t>(std::min({static_cast<std::int64_t>(length), text_length, stop - at}));
        std::size_t agreeing = agreeing_length(text, expected, length);
        at += static_cast<std::int64_t>(agreeing);
        if (agreeing < length) return at;
    }
    return stop;
}

// From pattern byte at down to stop + 1, how far the pattern agrees with the
// looked file at candidate: the first differing place going down, or stop.
std::int64_t agree_backward(std::int64_t candidate, std::int64_t at, std::int64_t stop)
{
    std::size_t next_read = first_look_back;
    while (at > stop) {
        const std::int64_t place = candidate + at;
        const unsigned char* text_end = nullptr;
        std::int64_t text_length = 0;
        if (place >= window_start) {
            text_end = window + (place - window_start) + 1;
            text_length = place - window_start + 1;
        } else {
            if (!in_look_back(place))
                read_look_back(std::max(candidate + stop + 1, place + 1 - static_cast<std::int64_t>(next_read)),
                               place + 1);
            next_read = block_size;
            text_end = look_back + (place - look_back_start) + 1;
            text_length = place - look_back_start + 1;
        }
        const unsigned char* expected_end = pattern_block(block_of(at)) + place_in_block(at) + 1;
        const auto length = static_cast<std::size_t>(
            std::min<std::int64_t>({text_length, static_cast<std::int64_t>(place_in_block(at)) + 1, at - stop}));
        std::size_t agreeing = agreeing_tail_length(text_end, expected_end, length);
        at -= static_cast<std::int64_t>(agreeing);
        if (agreeing < length) return at;
    }
    return stop;
}

// Copies head_length pattern bytes from at on into the buffer.
void copy_pattern(std::int64_t at, unsigned char* buffer, std::size_t head_length)
{
    for (std::size_t copied = 0; copied < head_length;) {
        std::size_t length = 0;
        const unsigned char* bytes = pattern_from(at + static_cast<std::int64_t>(copied), &length);
        length = std::min(length, head_length - copied);
        std::memcpy(buffer + copied, bytes, length);
        copied += length;
    }
}

// The first candidate from candidate to last at which the head, the pattern
// bytes from head_at on, stands in the looked file; -1 if there is none.
std::int64_t next_head_place(Needle& head, std::int64_t head_at, std::int64_t candidate, std::int64_t last)
{
    for (;;) {
        const std::int64_t place = candidate + head_at;
        fill_window(place, head.length, window_keep);
        const std::int64_t last_place =
            std::min(last + head_at, window_end() - static_cast<std::int64_t>(head.length));
        std::size_t found = find_needle(head, window, static_cast<std::size_t>(place - window_start),
                                        static_cast<std::size_t>(last_place - window_start));
        if (found != none) return window_start + static_cast<std::int64_t>(found) - head_at;
        if (last_place == last + head_at) return -1;
        candidate = last_place + 1 - head_at;
    }
}

SearchOutcome search_pattern_in_blocks(std::int64_t start_offset, unsigned char* head_buffer)
{
    empty_slots(head_buffer, look_back);
    const std::int64_t last = looked_size - pattern_size;

    // First the plain way: the scanner finds the pattern's first block, and
    // the rest is compared on from there. Compares that cost more than the
    // offsets they cover (repetitive data) hand over to the two-way search.
    auto head_length = static_cast<std::size_t>(std::min<std::int64_t>(pattern_size, block_size));
    copy_pattern(0, head_buffer, head_length);
    Needle head = needle_at(head_buffer, head_length, start_offset, window_keep);
    PatternInBlocks pattern;
    std::int64_t compared = 0;
    // What the longest compare so far showed: the looked bytes from
    // known_candidate to known_end are the pattern's first bytes.
    std::int64_t known_candidate = -1;
    std::int64_t known_end = -1;
    std::int64_t candidate = start_offset;
    while (engine_settings.plain_way_first && candidate <= last) {
        candidate = next_head_place(head, 0, candidate, last);
        if (candidate < 0) return {false, 0};
        // The compares may cost the offsets passed plus m; past that, the
        // candidate is left to the two-way search, unless it is the last one,
        // where the rest of its compare costs less than the search's set-up.
        const std::int64_t allowed =
            candidate == last ? pattern_size
                              : std::min(pattern_size, (candidate + 1 - start_offset) + pattern_size - compared);
        if (allowed <= static_cast<std::int64_t>(head_length)) break;
        auto agreeing = static_cast<std::int64_t>(head_length);
        // Looked bytes that an earlier compare showed to be the pattern's own,
        // a short shift on, are compared within the pattern: its two places
        // stay in the cache, and the looked file is not read again.
        const std::int64_t shift = candidate - known_candidate;
        const std::int64_t known_count = std::min(known_end - candidate, allowed) - agreeing;
        bool differs = false;
        if (shift <= 2 * static_cast<std::int64_t>(block_size) && known_count > 0) {
            const std::int64_t same = pattern.agree(agreeing, agreeing + shift, known_count);
            agreeing += same;
            differs = same < known_count;
        }
        if (!differs) agreeing = agree_forward(candidate, agreeing, false, allowed);
        if (agreeing == pattern_size) return {true, candidate};
        if (agreeing == allowed) break;
        if (candidate + agreeing > known_end) {
            known_candidate = candidate;
            known_end = candidate + agreeing;
        }
        compared += agreeing + 1;  // the scanner compared the head too
        ++candidate;
    }

    if (candidate > last) return {false, 0};
    // The head and look-back buffers lend their slots, still empty, for the
    // factorization alone: both are made anew after it. So is the window,
    // from the right half's first place less what it keeps before a place,
    // where it lends its room as well.
    const bool window_lends = pattern_size > static_cast<std::int64_t>(lent_slot_count * block_size);
    slot_count = window_lends ? most_slot_count : lent_slot_count;
    const Factorization factors = factorize(pattern, pattern_size);
    slot_count = own_slot_count;
    look_back_length = 0;
    const std::int64_t ell = factors.critical;
    if (window_lends) {
        window_start = std::max(window_start, candidate + ell + 1 - static_cast<std::int64_t>(window_keep));
        window_length = 0;
    }
    const std::int64_t period = factors.period;
    // The head now: the right half's first block.
    head_length = static_cast<std::size_t>(std::min<std::int64_t>(pattern_size - ell - 1, block_size));
    copy_pattern(ell + 1, head_buffer, head_length);
    // A right half's compare goes on from the head, a left half's starts
    // at its last byte, and, for a periodic pattern, the compare after a
    // full right half goes on from the bytes a period holds no memory of:
    // their blocks stay once read.
    kept_blocks[0] = block_of(ell);
    if (ell + 1 + static_cast<std::int64_t>(head_length) < pattern_size)
        kept_blocks[1] = block_of(ell + 1 + static_cast<std::int64_t>(head_length));
    if (factors.periodic) kept_blocks[2] = block_of(pattern_size - period);
    head = needle_at(head_buffer, head_length, candidate + ell + 1, window_keep);
    std::int64_t memory = -1;  // pattern bytes up to here known to match (periodic patterns)
    // The last candidate whose right half agreed whole: the looked bytes of
    // that right half are the pattern's own. A later left half whose bytes
    // below m - distance lie within them compares, there, the pattern with
    // itself that distance on; where it differs there once, it differs at
    // every later candidate the same distance from the last full right half,
    // and such a left half is not read at all.
    std::int64_t last_full = -1;
    constexpr std::size_t kept_distance_count = 8;  // enough for a few distances in turn
    std::int64_t differing_distances[kept_distance_count];
    std::fill(std::begin(differing_distances), std::end(differing_distances), -1);
    std::size_t next_differing = 0;
    // A long left half is compared first at its first bytes, where a byte
    // breaking a period often stands, then down from its last.
    const auto first_bytes = static_cast<std::int64_t>(first_look_back);
    const std::int64_t bottom =
        !factors.periodic && head_length == block_size && ell + 1 >= first_bytes ? first_bytes : 0;
    while (candidate <= last) {
        std::int64_t at = std::max(ell, memory) + 1;
        if (memory < 0) {
            candidate = next_head_place(head, ell + 1, candidate, last);
            if (candidate < 0) return {false, 0};
            at += static_cast<std::int64_t>(head_length);
        }
        at = agree_forward(candidate, at, true, pattern_size);
        if (at < pattern_size) {
            candidate += at - ell;
            memory = -1;
            continue;
        }
        const std::int64_t distance = candidate - last_full;
        const bool within_last_full = memory < 0 && last_full >= 0 && distance > ell && distance < pattern_size;
        if (!within_last_full || std::find(std::begin(differing_distances), std::end(differing_distances),
                                           distance) == std::end(differing_distances)) {
            std::int64_t differing = bottom > 0 ? agree_forward(candidate, 0, false, bottom) : 0;
            if (differing == bottom) {
                const std::int64_t stop = std::max(memory, bottom - 1);
                differing = agree_backward(candidate, ell, stop);
                if (differing <= stop) return {true, candidate};
            }
            if (within_last_full && differing < pattern_size - distance) {
                differing_distances[next_differing] = distance;
                next_differing = (next_differing + 1) % kept_distance_count;
            }
        }
        last_full = candidate;
        candidate += period;
        memory = factors.periodic ? pattern_size - period - 1 : -1;
    }
    return {false, 0};
}

}  // namespace

EngineSettings engine_settings;

SearchOutcome search(ByteFile& pattern, ByteFile& looked, std::int64_t pattern_bytes, std::int64_t looked_bytes,
                     std::int64_t start_offset, unsigned char* chunk_buffer, unsigned char* window_buffer)
{
    pattern_file = &pattern;
    looked_file = &looked;
    pattern_size = pattern_bytes;
    looked_size = looked_bytes;
    window_start = start_offset;
    window_length = 0;
    look_back = window_buffer;
    look_back_length = 0;
    if (start_offset > looked_size - pattern_size) return {false, 0};
    if (pattern_size <= engine_settings.held_pattern_limit) return search_held_pattern(start_offset);
    return search_pattern_in_blocks(start_offset, chunk_buffer);
}
