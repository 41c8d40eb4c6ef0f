#include "search/scanner.hpp"

#include <algorithm>
#include <cstring>

#include "search/stretch_compare.hpp"
#include "search/vector_level.hpp"
#include "search/work_count.hpp"

namespace {

// The sample: the offsets from the scanner's place at which the pool's
// places are tried.
constexpr std::size_t sample_offsets = 4096;
constexpr std::size_t sample_words = sample_offsets / 64;
// Places tried as anchors: those learned, the anchors in use, the first
// places of the bytes rarest in the sample, the span's first bytes and
// places spread over it.
constexpr std::size_t rare_places = 8;
constexpr std::size_t first_places = 4;
constexpr std::size_t spread_places = 16;
constexpr std::size_t pool_limit = Scanner::most_learned + most_anchors + rare_places + first_places + spread_places;
// Pattern bytes looked at for the places of its bytes.
constexpr std::int64_t pattern_sample = 16 * 1024;
// The price: every so many stops, the offsets they skipped are weighed.
// Fewer than choose_below a stop, and the anchors are chosen anew, at once
// the first times, later only this far on from the last choice; fewer than
// idle_below a stop where they cannot be, and the scanner idles this far.
constexpr std::int64_t stops_weighed = 64;
constexpr std::int64_t choose_below = 256;
constexpr std::int64_t idle_below = 8;
constexpr std::int64_t choices_at_once = 2;
constexpr std::int64_t choice_distance = 256 * 1024;
constexpr std::int64_t idle_distance = 256 * 1024;

// Scratch for the choice: which sample offsets each pool place stands at.
unsigned long long stands_at[pool_limit][sample_words];

struct Pool {
    std::size_t count = 0;
    std::size_t places[pool_limit] = {};
    unsigned char bytes[pool_limit] = {};
};

void add_place(Pool& pool, std::int64_t place, std::int64_t span)
{
    if (place < 0 || place >= span || pool.count == pool_limit) return;
    const auto at = static_cast<std::size_t>(place);
    if (std::find(pool.places, pool.places + pool.count, at) == pool.places + pool.count) pool.places[pool.count++] = at;
}

// The first place in the span's sampled bytes of each byte value, -1 where
// none.
void first_places_of_bytes(PatternSource& pattern, std::int64_t base, std::int64_t span, std::int64_t* first)
{
    std::fill(first, first + 256, -1);
    const std::int64_t end = std::min(span, pattern_sample);
    for (std::int64_t place = 0; place < end;) {
        std::size_t length = 0;
        const unsigned char* bytes = pattern_forward(pattern, base + place, &length);
        length = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(length), end - place));
        for (std::size_t i = 0; i < length; ++i)
            if (first[bytes[i]] < 0) first[bytes[i]] = place + static_cast<std::int64_t>(i);
        count_stepped(static_cast<std::int64_t>(length));
        place += static_cast<std::int64_t>(length);
    }
}

// The set bits of a word: with the processor's instruction where it has one.
__attribute__((target("popcnt"))) std::size_t bits_set_by_instruction(unsigned long long word)
{
    return static_cast<std::size_t>(__builtin_popcountll(word));
}

std::size_t bits_set_by_arithmetic(unsigned long long word)
{
    word -= word >> 1 & 0x5555555555555555ull;
    word = (word & 0x3333333333333333ull) + (word >> 2 & 0x3333333333333333ull);
    word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<std::size_t>(word * 0x0101010101010101ull >> 56);
}

// Asked for in a static initializer, which may run before the host's own
// look at the processor: that look is made here first.
const bool processor_counts_bits = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("popcnt") != 0;
}();

// The sample offsets of a and b both, over words of bits.
std::size_t common_bits(const unsigned long long* a, const unsigned long long* b, std::size_t words)
{
    std::size_t count = 0;
    if (processor_counts_bits)
        for (std::size_t w = 0; w < words; ++w) count += bits_set_by_instruction(a[w] & b[w]);
    else
        for (std::size_t w = 0; w < words; ++w) count += bits_set_by_arithmetic(a[w] & b[w]);
    count_in_bulk(static_cast<std::int64_t>(8 * words));
    return count;
}

// The sample: the looked bytes at the pattern's place base from each of
// `offsets` candidates on, and the bytes after them up to the span's end.
struct Sample {
    const unsigned char* bytes;
    std::size_t offsets;
    std::size_t words;
    std::size_t counts[256];  // of each byte value among the first bytes
};

// The places to try: those learned, the anchors in use, the first places of
// the bytes rarest in the sample, the span's first bytes, and places spread
// over it.
Pool pool_of(const Scanner& scanner, PatternSource& pattern, const Sample& sample)
{
    const auto span = static_cast<std::size_t>(scanner.span);
    Pool pool;
    for (std::size_t k = 0; k < scanner.learned_count; ++k) add_place(pool, scanner.learned[k] - scanner.base, scanner.span);
    for (std::size_t a = 0; a < scanner.anchors.count; ++a)
        add_place(pool, static_cast<std::int64_t>(scanner.anchors.places[a]), scanner.span);
    std::int64_t first[256];
    first_places_of_bytes(pattern, scanner.base, scanner.span, first);
    unsigned char by_rarity[256];
    for (int value = 0; value < 256; ++value) by_rarity[value] = static_cast<unsigned char>(value);
    std::sort(by_rarity, by_rarity + 256, [&](unsigned char a, unsigned char b) {
        return sample.counts[a] != sample.counts[b] ? sample.counts[a] < sample.counts[b] : a < b;
    });
    std::size_t rare = 0;
    for (int k = 0; k < 256 && rare < rare_places; ++k)
        if (first[by_rarity[k]] >= 0) {
            add_place(pool, first[by_rarity[k]], scanner.span);
            ++rare;
        }
    for (std::size_t k = 0; k < first_places; ++k) add_place(pool, static_cast<std::int64_t>(k), scanner.span);
    for (std::size_t k = 0; k < spread_places; ++k)
        add_place(pool, static_cast<std::int64_t>((span - 1) * (2 * k + 1) / (2 * spread_places)), scanner.span);
    for (std::size_t p = 0; p < pool.count; ++p)
        pool.bytes[p] = pattern_byte(pattern, scanner.base + static_cast<std::int64_t>(pool.places[p]));
    return pool;
}

// The sample offsets left, all of them to begin with.
void all_offsets(const Sample& sample, unsigned long long* left)
{
    std::fill(left, left + sample.words, ~0ull);
    if (sample.offsets % 64 != 0) left[sample.words - 1] = (1ull << (sample.offsets % 64)) - 1;
}

// Greedily, each time the pool's place that leaves the fewest sample
// offsets where all stand, until none is left or a place no longer removes
// any. Returns the offsets left.
std::size_t choose_each_byte(const Pool& pool, const Sample& sample, Anchors& anchors)
{
    for (std::size_t p = 0; p < pool.count; ++p) equal_bits(sample.bytes + pool.places[p], sample.offsets, pool.bytes[p], stands_at[p]);
    unsigned long long left[sample_words];
    all_offsets(sample, left);
    std::size_t left_count = sample.offsets;
    bool taken[pool_limit] = {};
    anchors = {};
    while (anchors.count < most_direct_anchors && (left_count > 0 || anchors.count == 0)) {
        std::size_t best = pool.count;
        std::size_t best_count = left_count + 1;
        for (std::size_t p = 0; p < pool.count; ++p) {
            if (taken[p]) continue;
            const std::size_t count = common_bits(left, stands_at[p], sample.words);
            if (count < best_count) {
                best = p;
                best_count = count;
            }
        }
        if (best == pool.count || (best_count == left_count && anchors.count > 0)) break;
        taken[best] = true;
        anchors.places[anchors.count] = pool.places[best];
        anchors.bytes[anchors.count] = pool.bytes[best];
        ++anchors.count;
        for (std::size_t w = 0; w < sample.words; ++w) left[w] &= stands_at[best][w];
        left_count = best_count;
    }
    return left_count;
}

// Keyed on a letter: the sixteen places side by side from a start, each
// the letter or not. Tried from the span's first place, from just before
// each place learned, and from a few places spread over the span, with each
// of the sample's commonest bytes as the letter. Returns the offsets left.
std::size_t choose_letter_window(const Scanner& scanner, PatternSource& pattern, const Sample& sample,
                                 Anchors& anchors)
{
    constexpr std::size_t window = 16;
    constexpr std::size_t letters_tried = 3;
    const auto span = static_cast<std::size_t>(scanner.span);
    std::size_t best_left = sample.offsets + 1;
    if (span < window) return best_left;
    std::size_t starts[1 + Scanner::most_learned + 3] = {0};
    std::size_t start_count = 1;
    for (std::size_t k = 0; k < scanner.learned_count; ++k)
        starts[start_count++] =
            static_cast<std::size_t>(std::clamp<std::int64_t>(scanner.learned[k] - scanner.base - 8, 0,
                                                               static_cast<std::int64_t>(span - window)));
    for (std::size_t k = 1; k <= 3; ++k) starts[start_count++] = (span - window) * k / 4;
    unsigned char letters[letters_tried];
    std::size_t letter_count = 0;
    bool used[256] = {};
    for (; letter_count < letters_tried; ++letter_count) {
        int commonest = -1;
        for (int value = 0; value < 256; ++value)
            if (!used[value] && sample.counts[value] > 0 &&
                (commonest < 0 || sample.counts[value] > sample.counts[commonest]))
                commonest = value;
        if (commonest < 0) break;
        used[commonest] = true;
        letters[letter_count] = static_cast<unsigned char>(commonest);
    }
    // Where the letter stands from a start on: the sample's offsets and the
    // window's length after them, a bit each.
    unsigned long long is_letter[sample_words + 1] = {};
    for (std::size_t l = 0; l < letter_count; ++l) {
        for (std::size_t k = 0; k < start_count; ++k) {
            const std::size_t start = starts[k];
            equal_bits(sample.bytes + start, sample.offsets + window, letters[l], is_letter);
            unsigned long long left[sample_words];
            all_offsets(sample, left);
            for (std::size_t t = 0; t < window; ++t) {
                const bool letter_here = pattern_byte(pattern, scanner.base + static_cast<std::int64_t>(start + t)) == letters[l];
                for (std::size_t w = 0; w < sample.words; ++w) {
                    const unsigned long long shifted = t == 0 ? is_letter[w] : is_letter[w] >> t | is_letter[w + 1] << (64 - t);
                    left[w] &= letter_here ? shifted : ~shifted;
                }
            }
            const std::size_t left_count = common_bits(left, left, sample.words);
            if (left_count < best_left) {
                best_left = left_count;
                anchors = {};
                anchors.by_letter = true;
                anchors.letter = letters[l];
                anchors.count = window;
                for (std::size_t t = 0; t < window; ++t) {
                    anchors.places[t] = start + t;
                    anchors.bytes[t] = pattern_byte(pattern, scanner.base + static_cast<std::int64_t>(start + t));
                }
            }
        }
    }
    return best_left;
}

// What a way of keying costs for 64 offsets, in about a cycle each, with
// its stops: so many of the sample's offsets left, each stop about 200.
double cost_of(const Anchors& anchors, std::size_t left, const Sample& sample)
{
    const double stops = 64.0 * 200 * static_cast<double>(left) / static_cast<double>(std::max<std::size_t>(sample.offsets, 1));
    const double count = static_cast<double>(anchors.count);
    if (anchors.by_letter) return stops + (letters_side_by_side_fast() ? 5 : 30);
    switch (vector_level()) {
    case VectorLevel::avx512: return stops + 2 + 1.5 * count;
    case VectorLevel::avx2: return stops + 2 + 3 * count;
    default: return stops + 8 * count;
    }
}

// Chooses the anchors at candidate place, from the sample there: each
// byte's own, or, where the text has few letters, a letter's.
void choose_anchors(Scanner& scanner, LookedWindow& window, PatternSource& pattern, std::int64_t place,
                    std::int64_t last)
{
    const auto span = static_cast<std::size_t>(scanner.span);
    fill_window(window, place + scanner.base, span + sample_offsets + 16);
    const std::int64_t room = window_end(window) - (place + scanner.base + scanner.span + 16) + 1;
    Sample sample;
    sample.bytes = window.bytes + (place + scanner.base - window.start);
    sample.offsets = static_cast<std::size_t>(
        std::clamp<std::int64_t>(std::min(room, last - place + 1), 0, static_cast<std::int64_t>(sample_offsets)));
    sample.words = (sample.offsets + 63) / 64;
    std::fill(sample.counts, sample.counts + 256, 0);
    for (std::size_t i = 0; i < sample.offsets; ++i) ++sample.counts[sample.bytes[i]];
    count_stepped(static_cast<std::int64_t>(sample.offsets));

    const Pool pool = pool_of(scanner, pattern, sample);
    Anchors each_byte;
    const std::size_t each_left = choose_each_byte(pool, sample, each_byte);
    scanner.anchors = each_byte;
    if (each_byte.count > 4 && vector_level() != VectorLevel::portable) {
        Anchors by_letter;
        const std::size_t letter_left = choose_letter_window(scanner, pattern, sample, by_letter);
        if (letter_left <= sample.offsets && cost_of(by_letter, letter_left, sample) < cost_of(each_byte, each_left, sample))
            scanner.anchors = by_letter;
    }
    scanner.chosen_at = place;
    ++scanner.choices;
}

// Weighs the last stops: anchors chosen anew where they skip too little,
// or, where they cannot be, the scanner idling.
void weigh_stops(Scanner& scanner, LookedWindow& window, PatternSource& pattern, std::int64_t place,
                 std::int64_t last)
{
    const std::int64_t skipped = scanner.skipped;
    scanner.stops = 0;
    scanner.skipped = 0;
    if (skipped >= stops_weighed * choose_below) return;
    if (scanner.choices < choices_at_once || place - scanner.chosen_at >= choice_distance) {
        choose_anchors(scanner, window, pattern, place, last);
    } else if (skipped < stops_weighed * idle_below) {
        scanner.idle = true;
        scanner.idle_until = place + idle_distance;
    }
}

}  // namespace

void aim_scanner(Scanner& scanner, LookedWindow& window, PatternSource& pattern, std::int64_t base,
                 std::int64_t span, std::int64_t from, std::int64_t last)
{
    std::size_t kept = 0;
    for (std::size_t k = 0; k < scanner.learned_count; ++k)
        if (scanner.learned[k] >= base && scanner.learned[k] < base + span) scanner.learned[kept++] = scanner.learned[k];
    scanner.learned_count = kept;
    scanner.next_learned = kept % Scanner::most_learned;
    scanner.base = base;
    scanner.span = span;
    scanner.anchors = {};
    scanner.stops = 0;
    scanner.skipped = 0;
    scanner.choices = 0;
    scanner.idle = false;
    choose_anchors(scanner, window, pattern, from, last);
}

std::int64_t next_candidate(Scanner& scanner, LookedWindow& window, PatternSource& pattern, std::int64_t from,
                            std::int64_t last)
{
    if (from > last) return -1;
    const auto span = static_cast<std::size_t>(scanner.span);
    if (scanner.idle) {
        if (from < scanner.idle_until) {
            fill_window(window, from + scanner.base, span);
            return from;
        }
        scanner.idle = false;
        choose_anchors(scanner, window, pattern, from, last);
    }
    for (;;) {
        fill_window(window, from + scanner.base, span);
        const std::int64_t last_here = std::min(last, window_end(window) - scanner.base - scanner.span);
        const std::int64_t shift = scanner.base - window.start;
        const std::size_t hit = first_anchor_match(window.bytes, static_cast<std::size_t>(from + shift),
                                                   static_cast<std::size_t>(last_here + shift), scanner.anchors);
        if (hit != none) {
            const std::int64_t candidate = static_cast<std::int64_t>(hit) - shift;
            count_stop();
            scanner.skipped += candidate - from;
            if (++scanner.stops == stops_weighed) weigh_stops(scanner, window, pattern, candidate, last);
            return candidate;
        }
        scanner.skipped += last_here + 1 - from;
        if (last_here == last) return -1;
        from = last_here + 1;
    }
}

void note_difference(Scanner& scanner, std::int64_t place)
{
    if (place < scanner.base || place >= scanner.base + scanner.span) return;
    const auto relative = static_cast<std::size_t>(place - scanner.base);
    for (std::size_t a = 0; a < scanner.anchors.count; ++a)
        if (scanner.anchors.places[a] == relative) return;
    for (std::size_t k = 0; k < scanner.learned_count; ++k)
        if (scanner.learned[k] == place) return;
    scanner.learned[scanner.next_learned] = place;
    scanner.next_learned = (scanner.next_learned + 1) % Scanner::most_learned;
    scanner.learned_count = std::min(scanner.learned_count + 1, Scanner::most_learned);
}
