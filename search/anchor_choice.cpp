#include "search/anchor_choice.hpp"

#include <algorithm>

#include "search/scanner_kernels.hpp"
#include "search/search_sizes.hpp"
#include "search/stretch_compare.hpp"
#include "search/vector_level.hpp"
#include "search/work_count.hpp"

namespace {

// The sample: offsets from the scanner's place at which the pool's places
// are tried, in pieces spread over the window ahead, and the last stops.
constexpr std::size_t piece_count = 4;
constexpr std::size_t piece_offsets = 512;
constexpr std::size_t piece_words = piece_offsets / 64;
constexpr std::size_t stop_words = Scanner::stops_kept / 64;
constexpr std::size_t sample_words = piece_count * piece_words + stop_words;
// Places tried as anchors: those learned, the anchors in use, the first
// places of the bytes rarest in the sample, the span's first bytes and
// places spread over it.
constexpr std::size_t rare_places = 8;
constexpr std::size_t first_places = 4;
constexpr std::size_t spread_places = 12;
constexpr std::size_t pool_limit =
    Scanner::most_learned + most_anchors + rare_places + first_places + 2 * Scanner::most_changes + spread_places;

static_assert(Scanner::stops_kept % 64 == 0);

// The looked bytes at the anchors' base from each sample offset: the pieces'
// first offsets, and the stops that the window still holds.
struct Sample {
    const unsigned char* pieces[piece_count] = {};
    std::size_t piece_total = 0;  // pieces in use: none where the window holds too few offsets
    std::size_t piece_length = 0;  // offsets in each, where there is one piece only fewer
    const unsigned char* stops[Scanner::stops_kept] = {};
    std::size_t stop_count = 0;
    std::size_t counts[256] = {};  // of each byte value at the offsets
};

// The offsets of the sample: bits in words, the pieces' words first, then
// the stops' word.
struct SampleBits {
    unsigned long long words[sample_words];
};

// The words of count offsets from the first word on: every bit set in the
// whole words, the lowest ones in the last.
void set_first_offsets(unsigned long long* words, std::size_t count)
{
    for (std::size_t w = 0; w * 64 < count; ++w) words[w] = count - w * 64 >= 64 ? ~0ull : (1ull << (count - w * 64)) - 1;
}

SampleBits all_offsets(const Sample& sample, bool with_stops = true)
{
    SampleBits bits = {};
    for (std::size_t k = 0; k < sample.piece_total; ++k) set_first_offsets(bits.words + k * piece_words, sample.piece_length);
    if (with_stops) set_first_offsets(bits.words + piece_count * piece_words, sample.stop_count);
    return bits;
}

// The offsets where the byte from them at place is byte.
void bits_where(const Sample& sample, std::size_t place, unsigned char byte, SampleBits& bits)
{
    bits = {};
    for (std::size_t k = 0; k < sample.piece_total; ++k)
        equal_bits(sample.pieces[k] + place, sample.piece_length, byte, bits.words + k * piece_words);
    for (std::size_t stop = 0; stop < sample.stop_count; ++stop)
        if (sample.stops[stop][place] == byte) bits.words[piece_count * piece_words + stop / 64] |= 1ull << (stop % 64);
    count_stepped(static_cast<std::int64_t>(sample.stop_count));
}

std::size_t common_count(const SampleBits& a, const SampleBits& b)
{
    return common_bits(a.words, b.words, sample_words);
}

void keep_common(SampleBits& a, const SampleBits& b)
{
    for (std::size_t w = 0; w < sample_words; ++w) a.words[w] &= b.words[w];
}

// ---- The choice --------------------------------------------------------------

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

// The pool: the places learned, the anchors in use, the first places of the
// bytes rarest in the sample, the span's first bytes, the pairs of places
// where its bytes change, places spread over it.
Pool pool_of(const Scanner& scanner, PatternSource& pattern, const Sample& sample)
{
    Pool pool;
    for (std::size_t k = 0; k < scanner.learned_count; ++k) add_place(pool, scanner.learned[k] - scanner.base, scanner.span);
    for (std::size_t a = 0; a < scanner.anchors.count; ++a)
        add_place(pool, static_cast<std::int64_t>(scanner.anchors.places[a]), scanner.span);
    // The bytes of the span rarest in the sample, rarest first.
    int rarest[rare_places];
    std::size_t rare = 0;
    for (int value = 0; value < 256; ++value) {
        if (scanner.first_of_byte[value] < 0) continue;
        std::size_t at = rare < rare_places ? rare++ : rare_places;
        while (at > 0 && sample.counts[rarest[at - 1]] > sample.counts[value]) {
            if (at < rare_places) rarest[at] = rarest[at - 1];
            --at;
        }
        if (at < rare_places) rarest[at] = value;
    }
    for (std::size_t k = 0; k < rare; ++k) add_place(pool, scanner.first_of_byte[rarest[k]], scanner.span);
    for (std::size_t k = 0; k < first_places; ++k) add_place(pool, static_cast<std::int64_t>(k), scanner.span);
    for (std::size_t k = 0; k < scanner.change_count; ++k) {
        add_place(pool, scanner.changes[k] - 1, scanner.span);
        add_place(pool, scanner.changes[k], scanner.span);
    }
    const auto span = static_cast<std::size_t>(scanner.span);
    for (std::size_t k = 0; k < spread_places; ++k)
        add_place(pool, static_cast<std::int64_t>((span - 1) * (2 * k + 1) / (2 * spread_places)), scanner.span);
    for (std::size_t p = 0; p < pool.count; ++p)
        pool.bytes[p] = pattern_byte(pattern, scanner.base + static_cast<std::int64_t>(pool.places[p]));
    return pool;
}

// Scratch for the choice: the offsets where each pool place stands.
SampleBits stands_at[pool_limit];

// How many offsets of bits each piece of the sample holds, the stops last.
constexpr std::size_t part_count = piece_count + 1;

void counts_by_part(const SampleBits& bits, std::size_t* counts)
{
    for (std::size_t part = 0; part < part_count; ++part) {
        const std::size_t words = part < piece_count ? piece_words : stop_words;
        const unsigned long long* first = bits.words + part * piece_words;
        counts[part] = common_bits(first, first, words);
    }
}

// What the stops cost, in about a cycle each. Handed on, each about 200.
// Checked in the loops, where they differ: each about a check and a branch
// that goes either way, or, where they come dense enough that the loops
// check two in each step of 64 offsets without a branch, about as much for
// each such step whatever it holds (only where the check fits the
// registers the loops hold it in).
constexpr double stop_prices_handed_on = 200;
struct StopPrices {
    double each;
    double dense;  // for 64 offsets, or 0 where there is no dense way
};

StopPrices stop_prices(const Scanner& scanner)
{
    if (!scanner.checking || scanner.on_first_bytes) return {stop_prices_handed_on, 0};
    // The NEON level keys through the portable loops.
    const bool portable = vector_level() == VectorLevel::portable || vector_level() == VectorLevel::neon;
    const bool dense = scanner.check.length <= dense_check_length();
    return {portable ? 150.0 : 100.0, dense ? (portable ? 65.0 : 22.0) : 0};
}

// What keying costs for 64 offsets: the loads and compares of the anchors
// or the letter's masks, and the stops at a share of the offsets.
double cost_of(const Anchors& anchors, double share, const StopPrices& prices)
{
    const double each = 64 * share * prices.each;
    const double stops = prices.dense > 0 ? std::min(each, prices.dense * std::max(1.0, 32 * share)) : each;
    const double count = static_cast<double>(anchors.count);
    if (anchors.by_letter) return stops + (letters_side_by_side_fast() ? 5 : 16);
    switch (vector_level()) {
    case VectorLevel::avx512: return stops + 2 + 1.5 * count;
    case VectorLevel::avx2: return stops + 2 + 3 * count;
    default: return stops + 8 * count;
    }
}

// Each byte's own: greedily, each time the pool's place that leaves the
// fewest sample offsets where all stand, until none is left or a place no
// longer removes any. A sample of a few thousand offsets tells nothing of
// rarer stops, so then more places follow, at least a run's length from
// the places chosen, while the stops that the counts give reach one in
// 65536 offsets or more: each time the place that leaves the fewest, its
// share taken piece by piece of the sample, as the text may change from
// piece to piece, and only where it leaves no more than three in five.
// Where the loops check the stops, the choice also ends where the offsets
// left are near copies of the pattern: there each costs a check, and an
// anchor more leaves out only those flawed at its place, too few to pay
// for it but where the pattern is short.
// Returns the offsets left.
std::size_t choose_each_byte(const Pool& pool, const Sample& sample, const StopPrices& prices, Anchors& anchors)
{
    constexpr double rare_enough = 1.0 / 65536;
    constexpr std::size_t apart = 64;
    for (std::size_t p = 0; p < pool.count; ++p) bits_where(sample, pool.places[p], pool.bytes[p], stands_at[p]);
    const SampleBits all = all_offsets(sample);
    std::size_t part_offsets[part_count];
    counts_by_part(all, part_offsets);
    SampleBits left = all;
    std::size_t left_count = common_count(left, left);
    // Of each part's offsets, where the counts cannot tell.
    double share_left[part_count];
    for (double& share : share_left) share = 1;
    std::size_t total = 0;
    for (const std::size_t count : part_offsets) total += count;
    // The share of all offsets where the counts cannot tell.
    auto overall = [&](const double* shares) {
        double sum = 0;
        for (std::size_t part = 0; part < part_count; ++part) sum += shares[part] * static_cast<double>(part_offsets[part]);
        return sum / static_cast<double>(std::max<std::size_t>(total, 1));
    };
    // The share of a part's offsets that counts[part] of them make, half an
    // offset more: a part where none stand tells only that they are rarer.
    auto share_in = [&](const std::size_t* counts, std::size_t part) {
        return (static_cast<double>(counts[part]) + 0.5) /
               static_cast<double>(std::max<std::size_t>(part_offsets[part], 1));
    };
    bool taken[pool_limit] = {};
    anchors = {};
    const bool checked = prices.each < stop_prices_handed_on;
    while (anchors.count < most_direct_anchors) {
        const double share_now = overall(share_left);
        if (share_now <= rare_enough) break;
        std::size_t best = pool.count;
        std::size_t best_count = 0;
        double best_share = 0;
        double best_shares[part_count] = {};
        // The places tried, those that stand at nearly every offset left, and
        // the offsets that they leave out.
        std::size_t tried = 0;
        std::size_t standing = 0;
        std::size_t left_out = 0;
        for (std::size_t p = 0; p < pool.count; ++p) {
            if (taken[p]) continue;
            bool near = false;
            for (std::size_t a = 0; a < anchors.count && left_count == 0; ++a)
                near |= pool.places[p] + apart > anchors.places[a] && anchors.places[a] + apart > pool.places[p];
            if (near) continue;
            if (left_count > 0) {
                const std::size_t count = common_count(left, stands_at[p]);
                ++tried;
                standing += 5 * count >= 4 * left_count ? 1 : 0;
                left_out += left_count - count;
                if (best == pool.count || count < best_count) {
                    best = p;
                    best_count = count;
                }
            } else {
                std::size_t counts[part_count];
                counts_by_part(stands_at[p], counts);
                double shares[part_count];
                for (std::size_t part = 0; part < part_count; ++part) shares[part] = share_left[part] * share_in(counts, part);
                const double share = overall(shares);
                if (share > share_now * 0.6) continue;
                if (best == pool.count || share < best_share) {
                    best = p;
                    best_share = share;
                    std::copy(std::begin(shares), std::end(shares), best_shares);
                }
            }
        }
        if (best == pool.count) break;
        if (left_count > 0) {
            if (best_count == left_count && anchors.count > 0) break;
            // Where most places stand at nearly every offset left, those are
            // near copies of the pattern, each flawed at a place of its own:
            // an anchor more leaves out those flawed there alone, worth it
            // only where their checks would cost more than it does.
            if (checked && anchors.count > 0 && left_count >= 4 && 2 * standing > tried) {
                // The checks that an anchor saves for 64 offsets: as many as
                // the places tried leave out on the whole (the best may only
                // have met the sample's few flawed copies).
                const double saved = 64 * static_cast<double>(left_out) /
                                     static_cast<double>(tried * std::max<std::size_t>(total, 1));
                const double check = prices.dense > 0 ? prices.dense / 2 : prices.each;
                Anchors more = anchors;
                ++more.count;
                if (saved * check < cost_of(more, 0, prices) - cost_of(anchors, 0, prices)) break;
            }
            keep_common(left, stands_at[best]);
            left_count = best_count;
            std::size_t counts[part_count];
            counts_by_part(left, counts);
            for (std::size_t part = 0; part < part_count; ++part) share_left[part] = share_in(counts, part);
        } else {
            std::copy(std::begin(best_shares), std::end(best_shares), share_left);
        }
        taken[best] = true;
        anchors.places[anchors.count] = pool.places[best];
        anchors.bytes[anchors.count] = pool.bytes[best];
        ++anchors.count;
    }
    return left_count;
}

// A letter's: the sixteen places side by side from a start, each the letter
// or not. Tried from the span's first place, from just before each place
// learned and from a few places spread over the span, with each of the
// sample's commonest bytes as the letter. Returns the offsets left, or more
// than the sample holds where the span is too short.
std::size_t choose_letter_window(const Scanner& scanner, PatternSource& pattern, const Sample& sample,
                                 Anchors& anchors)
{
    constexpr std::size_t window = 16;
    constexpr std::size_t letters_tried = 3;
    const auto span = static_cast<std::size_t>(scanner.span);
    std::size_t best_left = static_cast<std::size_t>(-1);
    if (span < window) return best_left;
    std::size_t starts[1 + Scanner::most_learned + 3] = {0};
    std::size_t start_count = 1;
    for (std::size_t k = 0; k < scanner.learned_count; ++k)
        starts[start_count++] = static_cast<std::size_t>(std::clamp<std::int64_t>(
            scanner.learned[k] - scanner.base - 8, 0, static_cast<std::int64_t>(span - window)));
    for (std::size_t k = 1; k <= 3; ++k) starts[start_count++] = (span - window) * k / 4;
    bool used[256] = {};
    for (std::size_t l = 0; l < letters_tried; ++l) {
        int letter = -1;
        for (int value = 0; value < 256; ++value)
            if (!used[value] && sample.counts[value] > 0 && (letter < 0 || sample.counts[value] > sample.counts[letter]))
                letter = value;
        if (letter < 0) break;
        used[letter] = true;
        // The sample's pieces alone: where the last stops stood, sixteen
        // places would cost more to weigh than they tell.
        const SampleBits all = all_offsets(sample, false);
        for (std::size_t k = 0; k < start_count; ++k) {
            const std::size_t start = starts[k];
            // Where the letter stands from the start on, piece by piece, over
            // the pieces' offsets and the window's length after them; the
            // words past a short piece's stay clear.
            unsigned long long is_letter[piece_count][piece_words + 1] = {};
            for (std::size_t piece = 0; piece < sample.piece_total; ++piece) {
                equal_bits(sample.pieces[piece] + start, sample.piece_length + window, static_cast<unsigned char>(letter),
                           is_letter[piece]);
            }
            SampleBits left = all;
            for (std::size_t t = 0; t < window; ++t) {
                const bool letter_here =
                    pattern_byte(pattern, scanner.base + static_cast<std::int64_t>(start + t)) == letter;
                SampleBits kind = {};
                for (std::size_t piece = 0; piece < sample.piece_total; ++piece)
                    for (std::size_t w = 0; w < piece_words; ++w) {
                        const unsigned long long* bits = is_letter[piece] + w;
                        kind.words[piece * piece_words + w] = t == 0 ? bits[0] : bits[0] >> t | bits[1] << (64 - t);
                    }
                if (!letter_here)
                    for (unsigned long long& word : kind.words) word = ~word;
                keep_common(left, kind);
            }
            const std::size_t left_count = common_count(left, left);
            if (left_count < best_left) {
                best_left = left_count;
                anchors = {};
                anchors.by_letter = true;
                anchors.letter = static_cast<unsigned char>(letter);
                anchors.count = window;
                for (std::size_t t = 0; t < window; ++t) {
                    anchors.places[t] = starts[k] + t;
                    anchors.bytes[t] = pattern_byte(pattern, scanner.base + static_cast<std::int64_t>(starts[k] + t));
                }
            }
        }
    }
    return best_left;
}

// The sample at candidate place: pieces spread over the window ahead, a
// quarter of the offsets at hand apart, the first of them from the oldest
// of the last stops that the window holds (where they came too close), and
// those stops themselves.
Sample sample_at(const Scanner& scanner, LookedWindow& window, std::int64_t place, std::int64_t last)
{
    const auto span = static_cast<std::size_t>(scanner.span);
    fill_window(window, place + scanner.base, span + piece_count * piece_offsets, 0);
    const std::int64_t from = place + scanner.base;
    auto holds = [&](std::int64_t candidate) {
        return candidate + scanner.base >= window.start && candidate + scanner.base + scanner.span <= window_end(window);
    };
    Sample sample;
    std::int64_t oldest = place;
    for (std::size_t k = 0; k < scanner.stop_count; ++k) {
        const std::int64_t stop = scanner.stopped_at[k];
        if (!holds(stop)) continue;
        sample.stops[sample.stop_count++] = window.bytes + (stop + scanner.base - window.start);
        oldest = std::min(oldest, stop);
    }
    const std::int64_t offsets =
        std::clamp<std::int64_t>(std::min(window_end(window) - from - scanner.span + 1, last - place + 1), 0,
                                 static_cast<std::int64_t>(search_window_size));
    const unsigned char* first = window.bytes + (from - window.start);
    if (offsets >= static_cast<std::int64_t>(piece_count * piece_offsets)) {
        sample.piece_total = piece_count;
        sample.piece_length = piece_offsets;
        for (std::size_t k = 0; k < piece_count; ++k)
            sample.pieces[k] = first + k * static_cast<std::size_t>(offsets) / piece_count;
        if (oldest < place && oldest + static_cast<std::int64_t>(piece_offsets) <= last &&
            holds(oldest + static_cast<std::int64_t>(piece_offsets)))
            sample.pieces[0] = window.bytes + (oldest + scanner.base - window.start);
    } else if (offsets > 0) {
        sample.piece_total = 1;
        sample.piece_length = std::min(static_cast<std::size_t>(offsets), piece_offsets);
        sample.pieces[0] = first;
    }
    for (std::size_t k = 0; k < sample.piece_total; ++k)
        for (std::size_t i = 0; i < sample.piece_length; ++i) ++sample.counts[sample.pieces[k][i]];
    for (std::size_t k = 0; k < sample.stop_count; ++k) ++sample.counts[sample.stops[k][0]];
    count_stepped(static_cast<std::int64_t>(sample.piece_total * sample.piece_length + sample.stop_count));
    return sample;
}

}  // namespace

void choose_anchors(Scanner& scanner, LookedWindow& window, PatternSource& pattern, std::int64_t place,
                    std::int64_t last)
{
    const Sample sample = sample_at(scanner, window, place, last);
    const std::size_t offsets = sample.piece_total * sample.piece_length + sample.stop_count;
    const Pool pool = pool_of(scanner, pattern, sample);
    Anchors each_byte;
    const StopPrices prices = stop_prices(scanner);
    const std::size_t each_left = choose_each_byte(pool, sample, prices, each_byte);
    scanner.anchors = each_byte;
    if (each_byte.count > 4 && !scanner.letter_way_failed && letters_keyed_here()) {
        Anchors by_letter;
        const std::size_t letter_left = choose_letter_window(scanner, pattern, sample, by_letter);
        // The letter's loops hand on each stop, to be checked outside them.
        const StopPrices letter_prices = {stop_prices_handed_on, 0};
        const auto share = [&](std::size_t left) { return static_cast<double>(left) / static_cast<double>(std::max<std::size_t>(offsets, 1)); };
        if (letter_left <= offsets &&
            cost_of(by_letter, share(letter_left), letter_prices) < cost_of(each_byte, share(each_left), prices))
            scanner.anchors = by_letter;
    }
    scanner.chosen_at = place;
    scanner.stops_since_chosen = 0;
    scanner.price_met = false;
    ++scanner.choices_since_aimed;
    scanner.stop_count = 0;
    scanner.next_stop = 0;
}


// The first place in the span's sampled bytes of each byte value, -1 where
// none, and the first place where its byte changes in each sampled piece:
// pieces spread over the span, so that bytes that only its middle or its
// end holds are found too.
void places_of_bytes(Scanner& scanner, PatternSource& pattern)
{
    constexpr std::int64_t piece_length = 1024;
    constexpr std::int64_t pieces = 8;
    std::fill(std::begin(scanner.first_of_byte), std::end(scanner.first_of_byte), -1);
    scanner.change_count = 0;
    const std::int64_t step = std::max(piece_length, scanner.span / pieces);
    for (std::int64_t from = 0; from < scanner.span; from += step) {
        const std::int64_t end = std::min(scanner.span, from + piece_length);
        int previous = -1;
        bool changed = false;
        for (std::int64_t place = from; place < end;) {
            std::size_t length = 0;
            const unsigned char* bytes = pattern_forward(pattern, scanner.base + place, &length);
            length = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(length), end - place));
            for (std::size_t i = 0; i < length; ++i) {
                const std::int64_t at = place + static_cast<std::int64_t>(i);
                if (scanner.first_of_byte[bytes[i]] < 0) scanner.first_of_byte[bytes[i]] = at;
                if (!changed && previous >= 0 && bytes[i] != previous && scanner.change_count < Scanner::most_changes) {
                    scanner.changes[scanner.change_count++] = at;
                    changed = true;
                }
                previous = bytes[i];
            }
            count_stepped(static_cast<std::int64_t>(length));
            place += static_cast<std::int64_t>(length);
        }
    }
}

