#pragma once
// The host services the tools stand on: files, the standard handles, the
// directory look-up, memory and process end. Every call reports failure as a
// DOS-style error code (0 for success), so the tools see the same numbers on
// every host. The table is the one seam that tests may replace.

#include <cstddef>
#include <cstdint>
#include <string_view>

// Wide enough for a descriptor (POSIX) and for a handle (Windows).
using PlatformHandle = std::intptr_t;

// Standard output and the error handle as the tools name them; each host
// maps them onto its own. A file opened by a tool never gets one of them.
constexpr PlatformHandle standard_output_handle = 1;
constexpr PlatformHandle standard_error_handle = 2;

enum class AccessMode { read_only, read_write };

// A lock that a writer holds alone (pach on its modified file), or that
// readers share (ploc, and pach on its inserted file); a shared one may be
// asked for only where it is free at once.
enum class LockKind { exclusive, shared, shared_if_free };

// A file's time of last change: seconds since 1970-01-01 UTC and the
// nanoseconds past them, the same on every host.
struct FileTime {
    std::int64_t seconds;
    std::int32_t nanoseconds;
};

// The longest path that the host layer takes, in bytes of the tools' form.
#ifdef _WIN32
constexpr std::size_t longest_path_bytes = 3 * 32768;
#else
constexpr std::size_t longest_path_bytes = 4096;
#endif

// Arguments that a tool can name; more are counted all the same.
constexpr int kept_argument_limit = 16;

// The arguments after the program's name, each a NUL-ended name in the
// tools' own form: the bytes that a POSIX host hands over; on Windows the
// host's UTF-16 as WTF-8 (support/wide_names.hpp). The first
// min(count, kept_argument_limit) words are there; count is -1 for a command
// line longer than the host layer can hold.
struct ArgumentWords {
    int count;
    const char* const* words;
};

// DOS-style error codes used by every tool (the README lists them).
namespace error_code {
constexpr int file_not_found = 2;
constexpr int path_not_found = 3;
constexpr int too_many_open_files = 4;
constexpr int access_denied = 5;
constexpr int invalid_handle = 6;
constexpr int not_enough_memory = 8;
constexpr int no_more_files = 18;
constexpr int lock_violation = 33;
constexpr int file_exists = 80;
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
    // The arguments as this host splits them; argc and argv are main()'s.
    ArgumentWords (*arguments)(int argc, char** argv);
    // Puts as much of the text as fits into capacity bytes, whole characters
    // only, in the form that the console shows it in; the text is the tools'
    // own (names as arguments() handed them over). Returns the bytes made and
    // sets *taken to the bytes of text used up.
    std::size_t (*shown_form)(std::string_view text, char* shown, std::size_t capacity, std::size_t* taken);
    // Opens an existing file by a name in the tools' own form; never creates
    // one. Only regular files and block devices open; a read-and-write open
    // of a file without any write permission bit is refused.
    int (*open_existing)(const char* name, AccessMode mode, PlatformHandle* handle);
    // Reads up to count bytes; *got < count only at the end of the file.
    int (*read)(PlatformHandle handle, void* buffer, std::size_t count, std::size_t* got);
    // Writes count bytes; a full medium or a file-size limit is code 101, on
    // a device as on a file.
    int (*write)(PlatformHandle handle, const void* buffer, std::size_t count, std::size_t* put);
    // Puts what was written to the file on the medium, its size included, so
    // that it outlives a crash of the machine; 0 for a kind of file that the
    // host cannot flush (there is nothing more to do for it).
    int (*flush)(PlatformHandle handle);
    // Starts putting the bytes written to the stretch on the medium, without
    // waiting for them, so that a flush later has less left to wait for; 0
    // also where the host has no such call.
    int (*begin_flush)(PlatformHandle handle, std::int64_t offset, std::int64_t length);
    int (*seek)(PlatformHandle handle, std::int64_t position);
    // The early refusal of a patch that plainly cannot fit: 101 when the
    // medium, the file-size limit or the device's end leaves no room for
    // length bytes from offset on, and for a new file of extra bytes beside
    // it (pach's journal); 0 otherwise, also where no way that the host
    // offers can tell. Blocks that it sets aside past the file's end for the
    // stretch stay with the file; on a refusal they are let go, and the file
    // keeps its size, bytes and time. The name is the one that the file was
    // opened by.
    int (*reserve)(PlatformHandle handle, const char* name, std::int64_t offset, std::int64_t length,
                   std::int64_t extra);
    // Size by moving to the end and back; the file keeps its position.
    // Negative when the host cannot tell.
    std::int64_t (*size)(PlatformHandle handle);
    // Never releases a standard handle.
    int (*close)(PlatformHandle handle);
    // True for a character device (terminal, /dev/null, printer).
    bool (*is_device)(PlatformHandle handle);
    // Size of the first ordinary file that matches the path (in the tools'
    // own form), whose last component may hold the wildcards * and ?; its
    // own path, the folder part as given, goes into found (capacity bytes
    // with the NUL; "" where it does not fit).
    int (*find_first)(const char* path, std::int64_t* size, char* found, std::size_t capacity);
    // True for a lone argument that asks for the usage text on this host
    // ("--help"; on Windows also "/?").
    bool (*asks_for_usage)(const char* argument);
    void* (*allocate)(std::size_t size);

    // What pach's journal needs (patch/rollback_journal.cpp).
    //
    // The path of the file that the name leads to, in the tools' own form:
    // a symbolic link at its end followed to its target (POSIX); the full
    // path with the file's own long name, as the volume keeps it (Windows).
    // *entry_at is where its last component begins. 0, or an error code
    // when it does not fit.
    int (*file_place)(const char* name, char* place, std::size_t capacity, std::size_t* entry_at);
    // Creates a file of that name, which must not exist yet, for reading and
    // writing, readable by those who may read the file that like leads to;
    // a hidden one on Windows.
    int (*create_new)(const char* name, PlatformHandle like, PlatformHandle* handle);
    int (*remove)(const char* name);
    // Puts the entries of the folder that holds the named file on the
    // medium; 0 where the host has no such flush to offer.
    int (*flush_folder)(const char* name);
    // True where a new file of the name (pach's journal) outlives a power
    // cut wherever the bytes of the file beside it do: beside a file, on its
    // own volume, always; beside a device, only in a folder of a file system
    // that keeps its files on a disk.
    bool (*lasts_as_long)(const char* name, PlatformHandle file);
    // Waits until no other process holds a lock on the file that this kind
    // cannot share (an exclusive one shares none, shared ones share with
    // each other), then holds it until the handle is closed; shared_if_free
    // does not wait: 33 where it would. 0 also where the file system keeps
    // no locks. It keeps no other program from reading or writing the file.
    int (*lock)(PlatformHandle handle, LockKind kind);
    // True where the two handles lead to one file, as far as the host tells.
    bool (*same_file)(PlatformHandle one, PlatformHandle other);
    int (*modification_time)(PlatformHandle handle, FileTime* time);
    int (*set_modification_time)(PlatformHandle handle, FileTime time);
    // Makes the file size bytes long and lets go of blocks set aside past
    // its end.
    int (*set_size)(PlatformHandle handle, std::int64_t size);

    // Calls on_break when the user presses Ctrl-C or Ctrl-Break, or the
    // system asks the tool to stop (SIGTERM, SIGHUP, SIGQUIT; the console
    // closed), from a signal handler or from a thread of the host's; on_break
    // may return, and then the tool goes on until it ends the process itself.
    // Makes a closed pipe or a file-size limit fail the write instead of
    // killing the process.
    void (*install_handlers)(void (*on_break)());
    void (*terminate)(int status);
};

// The services of this host.
extern const Platform host_platform;
// The services in use: the host's, unless a test put others in their place.
extern Platform platform;
