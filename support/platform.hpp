#pragma once
// The host services the tools stand on: files, the standard handles, the
// directory look-up, memory and process end. Every call reports failure as a
// DOS-style error code (0 for success), so the tools see the same numbers on
// every host. The table is the one seam that tests may replace.

#include <cstddef>
#include <cstdint>

using PlatformHandle = int;

constexpr PlatformHandle standard_output_handle = 1;
constexpr PlatformHandle standard_error_handle = 2;
constexpr PlatformHandle last_standard_handle = 2;  // never released by close

enum class AccessMode { read_only, read_write };

// DOS-style error codes used by every tool (the README lists them).
namespace error_code {
constexpr int file_not_found = 2;
constexpr int path_not_found = 3;
constexpr int too_many_open_files = 4;
constexpr int access_denied = 5;
constexpr int invalid_handle = 6;
constexpr int not_enough_memory = 8;
constexpr int no_more_files = 18;
constexpr int read_past_end = 100;
constexpr int short_write = 101;
constexpr int file_not_open = 103;
constexpr int write_protected = 150;
constexpr int drive_not_ready = 152;
constexpr int write_fault = 160;
constexpr int read_fault = 161;
constexpr int general_failure = 162;
constexpr int out_of_memory = 203;
}  // namespace error_code

struct Platform {
    // Opens an existing file; never creates one. Only regular files and block
    // devices open; a read-and-write open of a file without any write
    // permission bit is refused.
    int (*open_existing)(const char* name, AccessMode mode, PlatformHandle* handle);
    // Reads up to count bytes; *got < count only at the end of the file.
    int (*read)(PlatformHandle handle, void* buffer, std::size_t count, std::size_t* got);
    // Writes count bytes; a full medium or a file-size limit is code 101, on
    // a device as on a file.
    int (*write)(PlatformHandle handle, const void* buffer, std::size_t count, std::size_t* put);
    int (*seek)(PlatformHandle handle, std::int64_t position);
    // Size by moving to the end and back; the file keeps its position.
    std::int64_t (*size)(PlatformHandle handle);
    int (*close)(PlatformHandle handle);
    // True for a character device (terminal, /dev/null, printer).
    bool (*is_device)(PlatformHandle handle);
    // True when both handles lead to one file (under two names, say).
    bool (*same_file)(PlatformHandle first, PlatformHandle second);
    // Size of the first ordinary file that matches the path, whose last
    // component may hold the wildcards * and ?.
    int (*find_first)(const char* path, std::int64_t* size);
    void* (*allocate)(std::size_t size);
    // Calls on_break (which must end the process) when the user presses Ctrl-C;
    // makes a closed pipe or a file-size limit fail the write instead of
    // killing the process.
    void (*install_handlers)(void (*on_break)());
    void (*terminate)(int status);
};

// The services of this host.
extern const Platform host_platform;
// The services in use: the host's, unless a test put others in their place.
extern Platform platform;
