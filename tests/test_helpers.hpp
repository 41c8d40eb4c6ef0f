#pragma once
// Running the tools as a script would, on real files in a temporary folder.
// The same calls on every host; run_in_child and run_routine, which fork, are
// POSIX's alone, and a raw command line is Windows' alone.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using Bytes = std::string;

// Names in the tests are UTF-8 on every host (on POSIX, bytes as they are).
std::filesystem::path path_of(const std::string& name);
std::string name_of(const std::filesystem::path& path);

// A fresh folder, removed with everything in it at the end of the test.
struct TempFolder {
    std::filesystem::path path;
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string file(const std::string& name) const { return name_of(path / path_of(name)); }
};

void write_file(const std::string& path, const Bytes& contents);
Bytes read_file(const std::string& path);

// Reproducible bytes: random over the whole byte range.
Bytes random_bytes(std::size_t count, std::uint32_t seed);

// A file of the size that takes no room on the disk but for the bytes written
// at the offset; false where the host cannot make one.
bool write_sparse_file(const std::string& path, std::int64_t size, std::int64_t offset, const Bytes& bytes);

// True when the file has the size and holds zeros but for its last bytes,
// which are the tail: a large patch of a sparse file, read back in blocks.
bool zeros_then_tail(const std::string& path, std::int64_t size, const Bytes& tail);

// Marks the file read-only (no write permission bit; the read-only attribute).
void make_read_only(const std::string& path);

enum class StdoutTo {
    file,         // a regular file, as with "> result.bat"
    pipe,         // read by the test until the tool ends
    closed_pipe,  // a pipe whose reader has gone
    null_device,  // /dev/null or NUL, a character device
    full_device,  // /dev/full, a character device that takes nothing (POSIX)
    closed,       // no standard output at all, as with ">&-" (POSIX)
};

struct RunOptions {
    StdoutTo stdout_to = StdoutTo::file;
    std::int64_t file_size_limit = -1;  // bytes, for ulimit -f; -1 for none (POSIX)
    std::string working_folder;         // empty: the test's own
    bool standard_input_closed = false; // as with "<&-" (POSIX); else the null device
    // Bytes of address space, for ulimit -v, set by run_program just before
    // the program starts; -1 for none.
    std::int64_t address_space_limit = -1;
};

inline RunOptions stdout_to(StdoutTo target)
{
    RunOptions options;
    options.stdout_to = target;
    return options;
}

struct RunResult {
    Bytes out;
    Bytes err;
    int status = -1;  // exit status, or -1 when ended by a signal
};

// Runs a built program with the arguments. On Windows the command line is the
// program's quoted name and the arguments joined with blanks, as typed (so
// that an argument may hold quotes and blanks of its own); a program named
// without a folder is the one beside the test program.
RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const RunOptions& options = {});

// The same, with the folder as working folder, as a script in it would.
inline RunResult run_program_in(const TempFolder& folder, const std::string& program,
                                const std::vector<std::string>& arguments, RunOptions options = {})
{
    options.working_folder = name_of(folder.path);
    return run_program(program, arguments, options);
}

constexpr const char* crlf = "\r\n";

#ifndef _WIN32
// A file system of its own, mounted at the path (made if missing) for the
// test's life: a tmpfs or a ramfs (in memory, the latter without a size), or
// an image on a loop device of ext2 (a file system
// that reserves no room ahead of a write), ext4, btrfs (copy-on-write, in
// its mixed form, which small volumes take) or xfs (300 MB at least). Where
// the host or the user cannot mount one, mounted stays false and reason
// tells why.
struct MountedMedium {
    enum class Kind { tmpfs, ramfs, ext2, ext4, btrfs, xfs };
    std::string path;
    bool mounted = false;
    std::string reason;
    MountedMedium(std::string at, Kind kind, std::int64_t size);
    ~MountedMedium();
    MountedMedium(const MountedMedium&) = delete;
    MountedMedium& operator=(const MountedMedium&) = delete;

private:
    int loop_device = -1;  // the image's, while attached
};

const char* kind_name(MountedMedium::Kind kind);

// An image of the bytes on a loop device of its own, for the test's life: a
// block device, as a disk or an SD card is. attached stays false where the
// host or the user cannot attach one, and reason tells why.
struct LoopDevice {
    std::string path;  // /dev/loopN
    bool attached = false;
    std::string reason;
    LoopDevice(const std::string& image, const std::string& bytes);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

private:
    int device = -1;
};

// An overlay at the path of the lower folder and of an upper layer made in
// upper_root (its upper and work folders), for the test's life.
struct OverlayMount {
    std::string path;
    bool mounted = false;
    std::string reason;
    OverlayMount(std::string at, const std::string& lower, const std::string& upper_root);
    ~OverlayMount();
    OverlayMount(const OverlayMount&) = delete;
    OverlayMount& operator=(const OverlayMount&) = delete;
};

// A time of last change far in the past (2001), which any write would move.
void make_old(const std::string& path);
bool is_old(const std::string& path);

// Fills the file system that holds the folder with zeros in the named file,
// until it leaves about the bytes free to an ordinary user; with 0, until no
// write finds room.
void fill_volume(const std::string& folder, const std::string& name, std::int64_t left);
// The bytes free to an ordinary user, the volume's writes committed first;
// -1 where the volume tells none.
std::int64_t free_bytes(const std::string& folder);

// Runs body in a child process whose standard handles are set up as a
// script would; body must end the process.
RunResult run_in_child(const std::function<void()>& body, const RunOptions& options = {});

// Runs a tool's main routine in a child process with the arguments, after
// prepare() has put test services into the platform table.
RunResult run_routine(void (*routine)(), const std::vector<std::string>& arguments, void (*prepare)(),
                      const RunOptions& options = {});
#else
// UTF-8 as the host's UTF-16, and back.
std::wstring wide(const std::string& text);
std::string narrow(const std::wstring& text);
// The full name of a program: one named without a folder is the one beside
// the test program.
std::string program_path(const std::string& program);
// That name in quotes, as a command line starts.
std::string quoted_program(const std::string& program);

struct RunningProgram {
    unsigned long process_id;
    std::string stderr_file;  // where its error handle writes
};

// Runs the program with this command line (UTF-8), its name included,
// exactly as given; while_running, when given, is called once the process has
// started. A command line that the host refuses to start gives status -1, and
// the host's error in err.
RunResult run_command_line(const std::string& program, const std::string& command_line,
                           const RunOptions& options = {},
                           const std::function<void(const RunningProgram&)>& while_running = {});
#endif
