#pragma once
// Files in memory behind the platform table, for the fuzz targets: a tool or
// the engine works on them through its ordinary byte files, many thousand
// times a second, with nothing on the disk.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/platform.hpp"

struct MemoryFile {
    std::vector<unsigned char> bytes;
    // Bytes the medium has room for, -1 for no limit: a write or a
    // reservation past it fails as on a full disk.
    std::int64_t room = -1;
};

// A name that open_existing finds; two names may lead to one file.
struct MemoryName {
    const char* name;
    MemoryFile* file;
};

// Puts the memory files into the platform table, in place of every file of
// the host; standard output is kept in memory too. Any earlier handles end.
void use_memory_files(std::vector<MemoryName> names);

// What the tool wrote to standard output since use_memory_files().
const std::string& memory_standard_output();

// Runs a tool's main routine on the command tail and returns the exit status
// it ended with. Outside such a run, a tool's end is a finding: it aborts.
int run_in_memory(void (*routine)(), const std::string& tail);

// Reads the fuzz input as numbers, 0 once it is used up.
struct InputReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    std::uint32_t byte() { return at < size ? data[at++] : 0; }
    // Little-endian, of the given number of bytes.
    std::uint32_t number(int bytes)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) value |= byte() << (8 * i);
        return value;
    }
};
