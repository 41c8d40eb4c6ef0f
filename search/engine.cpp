#include "search/engine.hpp"

#include "search/factorization.hpp"
#include "search/looked_window.hpp"
#include "search/pattern_source.hpp"
#include "search/periodic_way.hpp"
#include "search/plain_way.hpp"
#include "search/scanner.hpp"
#include "search/scanner_kernels.hpp"
#include "search/search_sizes.hpp"
#include "search/two_way.hpp"
#include "search/work_count.hpp"

// The search over the two files, with fixed buffers whatever their sizes.
//
// The looked file streams forward through a window of 384 KiB. A pattern of
// up to two blocks (129024 bytes) is held whole; a longer one is read in
// blocks of 64512 bytes through a cache of five (pattern_source.hpp).
//
// A held pattern is factorized first (factorization.hpp). Where its period
// is at most half its length and its first period holds a byte once, the
// periodic way (periodic_way.hpp) is the whole search. Else first the plain
// way (plain_way.hpp): the scanner (scanner.hpp) finds candidates, checks
// each against the compare's first bytes in its loops, and hands on those
// that agree, each compared from the pattern's first byte on. Where the
// data repeats, so that compares would cost more than the offsets they
// pass, the candidate goes to the two-way search (two_way.hpp), with the
// scanner keyed anew on the right half. Every compare goes a stretch at a
// time through vector loops (stretch_compare.hpp).
//
// The work is linear in n, the looked bytes from the start offset on, and
// m, the pattern's size, whatever the data (work_count.hpp states the
// constants, which the tests and the fuzz targets hold every search to):
// - the periodic way makes one pass of agreement masks over the offsets (a
//   step of a few vector operations for 64 offsets, the landmark's mask
//   besides only in a step where a window ends), one vector call for each
//   fill of the window, and, in the loop, for each stretch of period p
//   whose first window's first period is not the pattern's (the stretch
//   is m - p >= p offsets long at least, and the loop passes over the rest
//   of it), a compare of p bytes: at most n bytes in bulk besides the pass;
// - the scanner passes each offset at most three times (once for the plain
//   way, once for the two-way search, once more for the plain way's look a
//   block ahead after a long compare); a stop that differs from the
//   compare's first bytes (up to 256) costs its loop a compare of the
//   check's head (two vectors), two stops at a time, and of the rest only
//   where the head agrees (in the AVX2 loop where stops come rarely, one
//   compare of the whole check, up to eight vectors before one test), and
//   weighs as a sixteenth of a stop; the stops
//   handed on are priced: 64
//   of them pass at least 256 offsets, or the anchors are chosen anew (at
//   most once after each price met, that is once in 16 KiB, and once in
//   1024 stops), or it keys for 256 KiB on the compare's first four bytes,
//   where each stop moves the search on by two offsets at least; a choice
//   costs a fixed amount, about what 1024 stops cost;
// - the plain way compares no more bytes than the offsets it passed and m,
//   and one compare past that;
// - each of the factorization's two walks makes fewer than 2m of the
//   classic walk's steps, and takes each of its stretches in one call;
// - the two-way search compares each looked byte at most twice: its right
//   halves' compares lie apart, and so do its left halves'.
// Bytes read: n and m once each for a held pattern; for one in blocks, the
// looked bytes of long compares outside the window again, and the
// pattern's blocks as the compares and the walks need them.
//
// What the bounds say of time, in cycles of the machine the benchmark ran
// on (a byte read from the page cache costs about 0.2, a step of the
// periodic way's masks for 64 offsets about 10 with AVX2, a check of a
// stop about 10, a vector compare of 32 bytes about 1, a stop handed on
// about 200): the periodic way's bound comes to about 10/64 a looked byte
// for the pass, and for a stretch that fails, m - p >= m/2 bytes at least,
// a check and p/32 compares, at most 20/m + 1/32 a byte: 0.19 + 20/m in
// all, which with ploc's own read of the file (0.2) is within 2x of the
// read only where m is 2000 or more; for shorter patterns the bound is
// above it (about 5x for 32 bytes at AVX2, more with the portable
// code's 16 bytes a step), though in runs and periodic text whose
// stretches are turns of the pattern's none fails (2.0 to 2.2x measured on
// runs and a period of four with 27 to 37 bytes). The other ways' bounds,
// up to (n + m)/2 stops handed on and 192 (n + m) bytes in bulk, come to
// hundreds of times the read: there the 2x holds where it was measured,
// not by the bounds.

namespace {

// The scanner's loops may read a few bytes past what the window holds.
unsigned char window_room[search_window_size + check_slack];
// The held pattern, or four of the cache's slots.
constexpr std::size_t own_slots = most_pattern_slots - 1;
unsigned char pattern_room[own_slots * file_block_size];
static_assert(sizeof pattern_room >= static_cast<std::size_t>(EngineSettings{}.held_pattern_limit));

}  // namespace

EngineSettings engine_settings;
WorkCount work_count;

SearchOutcome search(ByteFile& pattern_file, ByteFile& looked_file, std::int64_t pattern_size,
                     std::int64_t looked_size, std::int64_t start_offset, unsigned char* chunk_buffer,
                     unsigned char* window_buffer)
{
    work_count = {};
    const std::int64_t last = looked_size - pattern_size;
    if (start_offset > last) return {false, 0};
    if (pattern_size == 0) return {true, start_offset};

    const bool held = pattern_size <= engine_settings.held_pattern_limit;
    LookedWindow window;
    window.file = &looked_file;
    window.file_size = looked_size;
    window.bytes = window_room;
    window.capacity = search_window_size;
    window.keep = held ? static_cast<std::size_t>(pattern_size) : search_window_keep;
    window.start = start_offset;
    window.block = window_buffer;
    window.block_capacity = file_block_size;
    PatternSource pattern;
    if (held) {
        hold_pattern(pattern, pattern_file, pattern_size, pattern_room);
    } else {
        unsigned char* slots[most_pattern_slots] = {chunk_buffer};
        for (std::size_t slot = 0; slot < own_slots; ++slot) slots[slot + 1] = pattern_room + slot * file_block_size;
        read_pattern_in_blocks(pattern, pattern_file, pattern_size, slots, most_pattern_slots);
    }
    // A held pattern is factorized at once, for the periodic way; one read
    // in blocks only where the plain way hands over.
    Factorization factors;
    if (held) {
        factors = factorize(pattern);
        const Landmark landmark = periodic_landmark(pattern, factors);
        if (engine_settings.plain_way_first && landmark.length > 0)
            return search_periodic(window, pattern, factors.period, landmark, start_offset, last);
    }
    Scanner scanner;
    std::int64_t candidate = start_offset;
    if (engine_settings.plain_way_first) {
        const PlainOutcome plain = search_plain_way(window, pattern, scanner, start_offset, last);
        if (plain.end == PlainOutcome::End::found) return {true, plain.candidate};
        if (plain.end == PlainOutcome::End::absent) return {false, 0};
        candidate = plain.candidate;
    }
    if (!held) factors = factorize(pattern);
    return search_two_way(window, pattern, scanner, factors, candidate, last);
}
