#include "search/scanner.hpp"

#include <algorithm>

#include "search/anchor_choice.hpp"
#include "search/stretch_compare.hpp"
#include "search/work_count.hpp"

namespace {

// The price: every stops_weighed stops, the offsets passed since the one
// before them. Fewer than choose_below a stop, and the anchors are chosen
// anew: at once for the first time, or where the price was met since the
// last choice, or once the stops since the last choice have cost about as
// much as a choice; where none of these holds and the stops passed fewer
// than fall_back_below offsets each, the scanner keys on the compare's
// first first_byte_count bytes for fall_back_distance.
constexpr std::int64_t stops_weighed = 64;
constexpr std::int64_t choose_below = 256;
constexpr std::int64_t fall_back_below = 8;
constexpr std::int64_t fall_back_distance = 256 * 1024;
constexpr std::int64_t first_byte_count = 4;
// A choice costs about as much as this many stops.
constexpr std::int64_t stops_worth_a_choice = 1024;
// A check of a stop against the compare's first bytes, which the loops make
// without the search's bookkeeping, costs about this part of a stop.
constexpr std::int64_t checks_a_stop = 16;
// Where fewer of the compare's first bytes than this lie in the span, stops
// are not checked: each is handed on and learned from (a pattern of nine
// bytes among near copies of it took 4.6 times the read with checks, 1.9
// without).
constexpr std::int64_t least_checked = 16;
// Checks closer than this, in offsets, on the stops since the last weighing
// also key the scanner on the compare's first bytes: so close, the stops'
// checks compare the same bytes again and again, where the compare would
// pass them on.
constexpr std::int64_t checks_apart_at_least = 2;

static_assert(Scanner::stops_kept == stops_weighed);

// The stops and checks counted anew from place on.
void start_weighing(Scanner& scanner, std::int64_t place)
{
    scanner.stops = 0;
    scanner.checks = 0;
    scanner.checks_weighed = 0;
    scanner.first_of_stops = place;
}

// The compare's first bytes as the anchors.
void key_on_first_bytes(Scanner& scanner, PatternSource& pattern, std::int64_t place)
{
    scanner.on_first_bytes = true;
    scanner.first_bytes_until = place + fall_back_distance;
    scanner.anchors = {};
    const std::int64_t first = scanner.first_compared - scanner.base;
    for (std::int64_t at = std::max<std::int64_t>(first, 0); at < std::min(first + first_byte_count, scanner.span); ++at) {
        scanner.anchors.places[scanner.anchors.count] = static_cast<std::size_t>(at);
        scanner.anchors.bytes[scanner.anchors.count++] = pattern_byte(pattern, scanner.base + at);
    }
}

// Weighs the last stops: the anchors chosen anew where they pass too
// little, or, where they cannot be, keyed on the compare's first bytes.
void weigh_stops(Scanner& scanner, LookedWindow& window, PatternSource& pattern, std::int64_t place,
                 std::int64_t last)
{
    const std::int64_t passed = place - scanner.first_of_stops;
    const std::int64_t checks = scanner.checks_weighed;
    start_weighing(scanner, place);
    if (passed >= stops_weighed * choose_below) {
        scanner.price_met = true;
        return;
    }
    scanner.stops_since_chosen += stops_weighed;
    scanner.letter_way_failed |= scanner.anchors.by_letter;
    // Anew at once the first time, and where the price was met since the
    // last choice (the data has changed: a choice is made at most once for
    // 16 KiB of offsets so passed); else once the stops since the last
    // choice have cost about as much as a choice, so that choices never
    // cost much more than the stops they are made against.
    if (scanner.choices_since_aimed < 2 || scanner.price_met || scanner.stops_since_chosen >= stops_worth_a_choice) {
        choose_anchors(scanner, window, pattern, place, last);
    } else if (passed < stops_weighed * fall_back_below || checks * checks_apart_at_least > passed) {
        key_on_first_bytes(scanner, pattern, place);
    }
}

}  // namespace

void aim_scanner(Scanner& scanner, LookedWindow& window, PatternSource& pattern, std::int64_t base,
                 std::int64_t span, std::int64_t first_compared, std::int64_t from, std::int64_t last)
{
    std::size_t kept = 0;
    for (std::size_t k = 0; k < scanner.learned_count; ++k)
        if (scanner.learned[k] >= base && scanner.learned[k] < base + span) scanner.learned[kept++] = scanner.learned[k];
    scanner.learned_count = kept;
    scanner.next_learned = kept % Scanner::most_learned;
    if (base != scanner.base) {
        scanner.stop_count = 0;
        scanner.next_stop = 0;
    }
    scanner.base = base;
    scanner.span = span;
    scanner.first_compared = first_compared;
    scanner.anchors = {};
    start_weighing(scanner, from);
    scanner.choices_since_aimed = 0;
    scanner.price_met = false;
    scanner.on_first_bytes = false;
    const std::int64_t check_place = first_compared - base;
    scanner.checking = check_place >= 0 && check_place + least_checked <= span;
    if (scanner.checking) {
        scanner.check.place = static_cast<std::size_t>(check_place);
        scanner.check.length = static_cast<std::size_t>(std::min<std::int64_t>(span - check_place, most_checked));
        for (std::size_t i = 0; i < scanner.check.length; ++i)
            scanner.check.bytes[i] = pattern_byte(pattern, first_compared + static_cast<std::int64_t>(i));
    }
    places_of_bytes(scanner, pattern);
    choose_anchors(scanner, window, pattern, from, last);
}

std::int64_t next_candidate(Scanner& scanner, LookedWindow& window, PatternSource& pattern, std::int64_t from,
                            std::int64_t last)
{
    if (from > last) return -1;
    const auto span = static_cast<std::size_t>(scanner.span);
    if (scanner.on_first_bytes && from >= scanner.first_bytes_until) {
        scanner.on_first_bytes = false;
        start_weighing(scanner, from);
        choose_anchors(scanner, window, pattern, from, last);
    }
    for (;;) {
        // No bytes before the candidates are needed: the span begins with
        // what they compare.
        fill_window(window, from + scanner.base, span, 0);
        const std::int64_t last_here = std::min(last, window_end(window) - scanner.base - scanner.span);
        const std::int64_t shift = scanner.base - window.start;
        // Stops that differ within the compare's first bytes stay in the
        // loops, up to the next weighing of the stops, where their checks
        // weigh as the part of a stop that they cost; not where the scanner
        // keys on those bytes, whose stops the compare passes on from.
        const bool checking = scanner.checking && !scanner.on_first_bytes;
        const auto checks_left =
            static_cast<std::size_t>((stops_weighed - scanner.stops) * checks_a_stop - scanner.checks);
        scanner.check.checks_left = checks_left;
        const std::size_t hit =
            first_anchor_match(window.bytes, static_cast<std::size_t>(from + shift), static_cast<std::size_t>(last_here + shift),
                               scanner.anchors, checking ? &scanner.check : nullptr);
        // They count toward the weighing, and in the work as the compares
        // they are (first_anchor_match counts them).
        if (checking) {
            const auto made = static_cast<std::int64_t>(checks_left - scanner.check.checks_left);
            scanner.checks_weighed += made;
            const std::int64_t checks = scanner.checks + made;
            scanner.stops += checks / checks_a_stop;
            scanner.checks = checks % checks_a_stop;
        }
        if (hit != none) {
            const std::int64_t candidate = static_cast<std::int64_t>(hit) - shift;
            const bool differed = checking && scanner.check.differed;
            if (!differed) {
                count_stop();
                ++scanner.stops;
            }
            scanner.stopped_at[scanner.next_stop] = candidate;
            scanner.next_stop = (scanner.next_stop + 1) % Scanner::stops_kept;
            scanner.stop_count = std::min(scanner.stop_count + 1, Scanner::stops_kept);
            if (differed) {
                // The last stop allowed, which the compare would pass at its
                // first bytes: where it differed is learned, the stops are
                // weighed, and the scanner goes on.
                const unsigned char* looked = window.bytes + (hit + scanner.check.place);
                note_difference(scanner, scanner.first_compared + static_cast<std::int64_t>(
                                                                      agreeing_length(looked, scanner.check.bytes, scanner.check.length)));
            }
            if (scanner.stops == stops_weighed && !scanner.on_first_bytes)
                weigh_stops(scanner, window, pattern, candidate, last);
            else if (scanner.stops == stops_weighed)
                start_weighing(scanner, candidate);
            if (!differed) return candidate;
            from = candidate + 1;
            if (from > last) return -1;
            continue;
        }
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
