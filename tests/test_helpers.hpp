#pragma once
// Running the tools as a script would, on real files in a temporary folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using Bytes = std::string;

// A fresh folder, removed with everything in it at the end of the test.
struct TempFolder {
    std::filesystem::path path;
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string file(const std::string& name) const { return (path / name).string(); }
};

void write_file(const std::string& path, const Bytes& contents);
Bytes read_file(const std::string& path);

// Reproducible bytes: random over the whole byte range.
Bytes random_bytes(std::size_t count, std::uint32_t seed);

enum class StdoutTo {
    file,         // a regular file, as with "> result.bat"
    pipe,         // read by the test until the tool ends
    closed_pipe,  // a pipe whose reader has gone
    null_device,  // /dev/null, a character device
    full_device,  // /dev/full, a character device that takes nothing
};

struct RunOptions {
    StdoutTo stdout_to = StdoutTo::file;
    std::int64_t file_size_limit = -1;  // bytes, for ulimit -f; -1 for none
    std::string working_folder;         // empty: the test's own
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

// Runs body in a child process whose standard handles are set up as a
// script would; body must end the process.
RunResult run_in_child(const std::function<void()>& body, const RunOptions& options = {});

// Runs a built program with the arguments.
RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const RunOptions& options = {});

// The same, with the folder as working folder, as a script in it would.
inline RunResult run_program_in(const TempFolder& folder, const std::string& program,
                                const std::vector<std::string>& arguments, RunOptions options = {})
{
    options.working_folder = folder.path.string();
    return run_program(program, arguments, options);
}

constexpr const char* crlf = "\r\n";

// Runs a tool's main routine in a child process with the arguments, after
// prepare() has put test services into the platform table.
RunResult run_routine(void (*routine)(), const std::vector<std::string>& arguments, void (*prepare)(),
                      const RunOptions& options = {});
