#pragma once
// The windowed search: the first occurrence of the whole pattern file inside
// the looked file at or after a start offset, with fixed buffers whatever the
// sizes of the files, reading both in linear time.

#include <cstddef>
#include <cstdint>

#include "support/tool_support.hpp"

constexpr std::size_t search_buffer_size = 64512;
// The engine's window over the looked file.
constexpr std::size_t search_window_size = 384 * 1024;

// How the engine divides its work. The tests change it to take small files
// down every path.
struct EngineSettings {
    // Longer patterns are read in blocks, never held whole.
    std::int64_t held_pattern_limit = 2 * static_cast<std::int64_t>(search_buffer_size);
    // A pattern read in blocks is first looked for the plain way.
    bool plain_way_first = true;
};
extern EngineSettings engine_settings;

struct SearchOutcome {
    bool found;
    std::int64_t offset;  // 0-based, in the looked file
};

// Both files are open; pattern_size <= looked_size; start_offset >= 0 and may
// lie past the end. Both buffers hold search_buffer_size bytes: the chunk
// buffer takes a piece of a long pattern, the window buffer a block of the
// looked file. The files' positions are left anywhere; failed reads end the
// run. Not re-entrant: the engine's own buffers are static.
SearchOutcome search(ByteFile& pattern_file, ByteFile& looked_file, std::int64_t pattern_size,
                     std::int64_t looked_size, std::int64_t start_offset, unsigned char* chunk_buffer,
                     unsigned char* window_buffer);
