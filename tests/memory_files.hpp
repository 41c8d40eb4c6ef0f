#pragma once
// Files in memory behind the platform table, for the fuzz targets and the
// search's tests: a tool or the engine works on them through its ordinary
// byte files, many thousand times a second, with nothing on the disk, and
// every byte it reads is counted.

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
    // The room check does not see the limit (as where a host cannot tell),
    // so that only the writes meet it.
    bool room_unseen = false;
    // The time of the last change: every write, and every change of size,
    // moves it on.
    FileTime time{1000000000, 0};
};

// A name that open_existing finds; two names may lead to one file.
struct MemoryName {
    const char* name;
    MemoryFile* file;
};

// Puts the memory files into the platform table, in place of every file of
// the host; standard output is kept in memory too. Any earlier handles end.
void use_memory_files(std::vector<MemoryName> names);

// What the tool wrote to standard output and to the error handle since
// use_memory_files().
const std::string& memory_standard_output();
const std::string& memory_error_output();

// The names of the files that a tool made (pach's journal) and has not
// removed.
std::vector<std::string> memory_files_made();

// The bytes read from the memory files since use_memory_files().
std::int64_t memory_bytes_read();

// Runs a tool's main routine on the arguments that the blanks of the tail
// separate, as a POSIX shell hands them over, and returns the exit status
// it ended with. Outside such a run, a tool's end is a finding: it aborts.
int run_in_memory(void (*routine)(), const std::string& tail);
