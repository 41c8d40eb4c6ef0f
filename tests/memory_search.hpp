#pragma once
// The search over two files in memory, every byte it reads and all of its
// work counted: as the engine's tests, the search fuzz targets and
// bench/worst_work run it.

#include <cstdint>

#include "search/engine.hpp"
#include "search/work_count.hpp"
#include "tests/memory_files.hpp"

struct CountedSearch {
    bool opened;          // both files opened
    std::int64_t offset;  // -1: not found
    std::int64_t bytes_read;
    WorkCount work;
};

// Puts the two files behind the platform table, in place of the host's, and
// searches the looked one for the pattern from start on, with the caller's
// two buffers of file_block_size bytes.
inline CountedSearch search_memory_files(MemoryFile& pattern, MemoryFile& looked, std::int64_t start,
                                         unsigned char* chunk_buffer, unsigned char* window_buffer)
{
    use_memory_files({{"pattern", &pattern}, {"looked", &looked}});
    set_open_mode(AccessMode::read_only);
    ByteFile pattern_file;
    ByteFile looked_file;
    if (open_file(pattern_file, "pattern") != 0 || open_file(looked_file, "looked") != 0)
        return {false, -1, memory_bytes_read(), {}};
    const SearchOutcome outcome =
        search(pattern_file, looked_file, static_cast<std::int64_t>(pattern.bytes.size()),
               static_cast<std::int64_t>(looked.bytes.size()), start, chunk_buffer, window_buffer);
    const std::int64_t bytes_read = memory_bytes_read();
    close_file(pattern_file);
    close_file(looked_file);
    return {true, outcome.found ? outcome.offset : -1, bytes_read, work_count};
}

// Whether a search of the pattern's m bytes in the looked file's n bytes
// from the start offset on kept within the bounds that the engine states.
inline bool within_bounds(const CountedSearch& counted, std::int64_t n, std::int64_t m)
{
    return counted.bytes_read <= 4 * (n + m) && counted.work.scanner_stops <= most_scanner_stops(n, m) &&
           counted.work.vector_calls <= most_vector_calls(n, m) && counted.work.bytes_stepped <= most_bytes_stepped(n, m) &&
           counted.work.bytes_in_bulk <= most_bytes_in_bulk(n, m);
}
