#pragma once
// The windowed search: the first occurrence of the whole pattern file inside
// the looked file at or after a start offset, with fixed buffers whatever the
// sizes of the files, in time linear in the bytes it passes.

#include <cstddef>
#include <cstdint>

#include "support/tool_support.hpp"

// How the engine divides its work. The tests change it to take small files
// down every path.
struct EngineSettings {
    // Longer patterns are read in blocks, never held whole.
    std::int64_t held_pattern_limit = 2 * static_cast<std::int64_t>(file_block_size);
    // The periodic way for a held pattern that it serves, else the plain way
    // first and the two-way search where it hands over; or the two-way
    // search alone.
    bool plain_way_first = true;
};
extern EngineSettings engine_settings;

struct SearchOutcome {
    bool found;
    std::int64_t offset;  // 0-based, in the looked file
};

// Both files are open; pattern_size <= looked_size; start_offset >= 0 and may
// lie past the end. Both buffers hold file_block_size bytes: the chunk
// buffer becomes a slot of the pattern's cache, the window buffer the block
// of the looked file outside the window. The files' positions are left
// anywhere; failed reads end the run. Not re-entrant: the engine's own
// buffers are static.
SearchOutcome search(ByteFile& pattern_file, ByteFile& looked_file, std::int64_t pattern_size,
                     std::int64_t looked_size, std::int64_t start_offset, unsigned char* chunk_buffer,
                     unsigned char* window_buffer);
