#include "search/looked_window.hpp"

#include <algorithm>
#include <cstring>

#include "search/search_places.hpp"

void fill_window(LookedWindow& window, std::int64_t place, std::size_t count, std::size_t keep)
{
    const std::int64_t end = window_end(window);
    // A window that already reaches the file's end has nothing more to read, even if fewer than
    // count bytes follow place.
    if (place >= window.start && (place + static_cast<std::int64_t>(count) <= end || end == window.file_size))
        return;
    // With start 0, end 1000, place 1000 and keep 300, the new start is 700: 300 bytes move to the
    // front and reading goes on from 1000. A place before the window keeps nothing.
    const std::int64_t new_start =
        place < window.start ? place : std::max(window.start, place - static_cast<std::int64_t>(keep));
    std::size_t kept = 0;
    if (new_start >= window.start && new_start < end) {
        kept = static_cast<std::size_t>(end - new_start);
        std::memmove(window.bytes, window.bytes + (new_start - window.start), kept);
    }
    window.start = new_start;
    const std::int64_t read_from = new_start + static_cast<std::int64_t>(kept);
    // The read fills all the free room, not just count bytes; count only decides whether to read.
    const auto wanted = static_cast<std::size_t>(
        std::clamp<std::int64_t>(window.file_size - read_from, 0, static_cast<std::int64_t>(window.capacity - kept)));
    seek_file(*window.file, read_from);
    check(at_window_seek);
    read_exact(*window.file, window.bytes + kept, wanted);
    check(at_window_read);
    window.length = kept + wanted;
}

namespace {

void read_block(LookedWindow& window, std::int64_t from, std::int64_t to)
{
    seek_file(*window.file, from);
    check(at_look_back_seek);
    window.block_length = static_cast<std::size_t>(to - from);
    read_exact(*window.file, window.block, window.block_length);
    check(at_look_back_read);
    window.block_start = from;
}

bool in_block(const LookedWindow& window, std::int64_t place)
{
    return place >= window.block_start && place < window.block_start + static_cast<std::int64_t>(window.block_length);
}

}  // namespace

const unsigned char* looked_forward(LookedWindow& window, std::int64_t place, std::int64_t until, bool moves,
                                    std::size_t* length)
{
    if (moves && place >= window_end(window))
        fill_window(window, place,
                    static_cast<std::size_t>(std::min<std::int64_t>(
                        until - place, static_cast<std::int64_t>(window.capacity - window.keep))),
                    window.keep);
    if (place >= window.start && place < window_end(window)) {
        *length = static_cast<std::size_t>(std::min(window_end(window), until) - place);
        return window.bytes + (place - window.start);
    }
    if (!in_block(window, place))
        read_block(window, place, std::min(until, place + static_cast<std::int64_t>(window.block_capacity)));
    *length = static_cast<std::size_t>(
        std::min(window.block_start + static_cast<std::int64_t>(window.block_length), until) - place);
    return window.block + (place - window.block_start);
}

const unsigned char* looked_backward(LookedWindow& window, std::int64_t place, std::int64_t floor,
                                     std::size_t* length)
{
    // The pointer is one past place and the length counts downwards: with start 500, place 520 and
    // floor 510, it covers the 10 bytes 511 to 520.
    if (place >= window.start && place < window_end(window)) {
        *length = static_cast<std::size_t>(place + 1 - std::max(window.start, floor + 1));
        return window.bytes + (place - window.start) + 1;
    }
    // The block is read to end at place, since the compare goes down from there.
    if (!in_block(window, place))
        read_block(window, std::max(floor + 1, place + 1 - static_cast<std::int64_t>(window.block_capacity)),
                   place + 1);
    *length = static_cast<std::size_t>(place + 1 - std::max(window.block_start, floor + 1));
    return window.block + (place - window.block_start) + 1;
}
