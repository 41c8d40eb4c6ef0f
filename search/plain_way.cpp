#include "search/plain_way.hpp"

#include <algorithm>

#include "search/candidate_compare.hpp"
#include "search/search_sizes.hpp"

namespace {

// What a stop of the scanner costs, in bytes compared.
constexpr std::int64_t stop_price = 32;
// Candidates tried a block past one whose first block agreed.
constexpr int repeat_tries = 4;

// Whether a candidate within a block after this one agrees over the head
// too: the data repeats here, and so would the compares.
bool head_repeats(LookedWindow& window, PatternSource& pattern, Scanner& scanner, std::int64_t candidate,
                  std::int64_t head, std::int64_t last, std::int64_t& compared)
{
    const std::int64_t limit = std::min(last, candidate + static_cast<std::int64_t>(file_block_size));
    std::int64_t next = candidate + 1;
    for (int tries = 0; tries < repeat_tries; ++tries) {
        next = next_candidate(scanner, window, pattern, next, limit);
        if (next < 0) return false;
        const std::int64_t agreeing = agree_forward(window, pattern, next, 0, head, false);
        compared += agreeing + stop_price;
        if (agreeing == head) return true;
        ++next;
    }
    return false;
}

}  // namespace

PlainOutcome search_plain_way(LookedWindow& window, PatternSource& pattern, Scanner& scanner, std::int64_t start,
                              std::int64_t last)
{
    const std::int64_t m = pattern.size;
    const bool held = pattern.held != nullptr;
    // The head: the pattern's bytes that the window holds at every candidate.
    const std::int64_t head = held ? m : std::min(m, search_anchor_span);
    aim_scanner(scanner, window, pattern, 0, head, 0, start, last);
    std::int64_t compared = 0;
    std::int64_t known_end = -1;  // the end of the longest compare so far
    for (std::int64_t candidate = start;; ++candidate) {
        candidate = next_candidate(scanner, window, pattern, candidate, last);
        if (candidate < 0) return {PlainOutcome::End::absent, 0};
        if (scanner.on_first_bytes || compared > candidate - start + m) return {PlainOutcome::End::handed_over, candidate};
        std::int64_t agreeing = agree_forward(window, pattern, candidate, 0, head, false);
        if (agreeing == head && head < m) {
            if (candidate + static_cast<std::int64_t>(file_block_size) < known_end ||
                head_repeats(window, pattern, scanner, candidate, head, last, compared))
                return {PlainOutcome::End::handed_over, candidate};
            agreeing = agree_forward(window, pattern, candidate, head, m, false);
            known_end = std::max(known_end, candidate + agreeing);
        }
        if (agreeing == m) return {PlainOutcome::End::found, candidate};
        compared += agreeing + stop_price;
        note_difference(scanner, agreeing);
    }
}
