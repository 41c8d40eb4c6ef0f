#include "search/engine.hpp"

#include "search/factorization.hpp"
#include "search/looked_window.hpp"
#include "search/pattern_source.hpp"
#include "search/plain_way.hpp"
#include "search/scanner.hpp"
#include "search/search_sizes.hpp"
#include "search/two_way.hpp"
#include "search/work_count.hpp"

// The search over the two files, with fixed buffers whatever their sizes.
//
// The looked file streams forward through a window of 384 KiB. A pattern of
// up to two blocks (129024 bytes) is held whole; a longer one is read in
// blocks of 64512 bytes through a cache of five.
//
// First the plain way (plain_way.hpp): the scanner (scanner.hpp) finds
// candidates, and each is compared from the pattern's first byte on. Where
// the data repeats, so that compares would cost more than the offsets they
// pass, the candidate goes to the two-way search (two_way.hpp) after the
// pattern's critical factorization (factorization.hpp), with the scanner
// now keyed on the right half.
//
// The work is linear in n, the looked bytes from the start offset on, and
// m, the pattern's size, whatever the data:
// - the scanner passes each offset once in each way, and its stops are
//   priced: 64 of them skip at least 256 offsets, or the anchors are chosen
//   anew (twice at once, later once in 256 KiB), or the scanner idles for
//   256 KiB where they skip fewer than 8 offsets a stop;
// - the plain way compares no more bytes than the offsets it passed and m;
// - the factorization's walks take at most 2m steps each, each a vector
//   call over a stretch or one byte;
// - the two-way search compares each looked byte at most twice, and each
//   candidate it takes costs one step.
// The tests hold every search to these bounds on the work count
// (work_count.hpp) and on the bytes read.

namespace {

unsigned char window_room[search_window_size];
// The held pattern, or four of the cache's slots.
constexpr std::size_t own_slots = most_pattern_slots - 1;
unsigned char pattern_room[own_slots * search_block_size];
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
    window.block_capacity = search_block_size;
    PatternSource pattern;
    if (held) {
        hold_pattern(pattern, pattern_file, pattern_size, pattern_room);
    } else {
        unsigned char* slots[most_pattern_slots] = {chunk_buffer};
        for (std::size_t slot = 0; slot < own_slots; ++slot) slots[slot + 1] = pattern_room + slot * search_block_size;
        read_pattern_in_blocks(pattern, pattern_file, pattern_size, slots, most_pattern_slots);
    }
    Scanner scanner;
    std::int64_t candidate = start_offset;
    if (engine_settings.plain_way_first) {
        const PlainOutcome plain = search_plain_way(window, pattern, scanner, start_offset, last);
        if (plain.end == PlainOutcome::End::found) return {true, plain.candidate};
        if (plain.end == PlainOutcome::End::absent) return {false, 0};
        candidate = plain.candidate;
    }
    const Factorization factors = factorize(pattern);
    return search_two_way(window, pattern, scanner, factors, candidate, last);
}
