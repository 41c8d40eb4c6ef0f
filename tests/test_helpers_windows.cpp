// The Windows forms of the test helpers: CreateProcess with the standard
// handles redirected, as cmd.exe sets them up for "> file".

#include "tests/test_helpers.hpp"
#include "tests/tool_fixtures.hpp"

#include <stdexcept>

#include <windows.h>
#include <winioctl.h>

namespace {

// The folder that holds the test program, and the tools beside it.
std::string own_folder()
{
    wchar_t name[32768];
    DWORD length = ::GetModuleFileNameW(nullptr, name, 32768);
    std::string path = narrow(std::wstring(name, length));
    // Keeps the trailing separator, so a program name can be appended directly: "C:\t\tests.exe"
    // gives "C:\t\".
    return path.substr(0, path.find_last_of("\\/") + 1);
}

}  // namespace

std::wstring wide(const std::string& text)
{
    // The conversion call refuses a length of zero, so empty text is answered here.
    if (text.empty()) return {};
    // The first call, with no buffer, only counts the UTF-16 units; the second fills a string of
    // that size. As the length is passed explicitly, no terminating NUL is counted: the two bytes
    // C5 82 give one unit.
    int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring units(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), units.data(), length);
    return units;
}

std::string narrow(const std::wstring& text)
{
    if (text.empty()) return {};
    // For CP_UTF8 the last two arguments must be null, or the call fails.
    int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr, nullptr);
    return bytes;
}

std::string quoted_program(const std::string& program)
{
    // The quotes keep a path with blanks in it one word when the child splits its command line.
    std::string quoted(1, '"');
    quoted += program_path(program);
    quoted += '"';
    return quoted;
}

std::string program_path(const std::string& program)
{
    // Only a bare name is taken from the test program's folder; a slash, backslash or colon marks
    // a path, which is used unchanged.
    return program.find_first_of("\\/:") == std::string::npos ? own_folder() + program : program;
}

namespace {

// Without the TRUE here, the child could not use the handles named in its STARTUPINFOW.
SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};

HANDLE open_for_child(const std::string& name, DWORD access, DWORD disposition)
{
    // Sharing lets a test look at a capture file while the child still holds it open for writing.
    HANDLE handle = ::CreateFileW(wide(name).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, disposition,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + name);
    return handle;
}

}  // namespace

bool write_sparse_file(const std::string& path, std::int64_t size, std::int64_t offset, const Bytes& bytes)
{
    HANDLE file = ::CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot make " + path);
    DWORD returned = 0;
    // Set before anything is written, so that the gap up to a distant offset takes no disk space.
    bool sparse = ::DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER at;
    at.QuadPart = offset;
    DWORD written = 0;
    bool made = sparse && ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
                ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                written == bytes.size();
    // The end is set last: a size past the written bytes adds zeros up to it. With 64 GiB, offset
    // 0 and no bytes, the write of nothing passes (0 == 0) and this step alone makes the length.
    at.QuadPart = size;
    made = made && ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
    ::CloseHandle(file);
    // The file was opened without sharing, so it can be deleted only once its handle is closed.
    // False tells the caller that sparse files are not to be had; other failures throw.
    if (!sparse) ::DeleteFileW(wide(path).c_str());
    else if (!made) throw std::runtime_error("cannot write " + path);
    return sparse;
}

RunResult run_command_line(const std::string& program, const std::string& command_line, const RunOptions& options,
                           const std::function<void(const RunningProgram&)>& while_running)
{
    if (options.stdout_to == StdoutTo::full_device || options.stdout_to == StdoutTo::closed ||
        options.standard_input_closed || options.file_size_limit >= 0)
        throw std::runtime_error("Windows has no full device, no closed descriptor and no file-size limit");
    // Must outlive the child, as its files are read back just before the return.
    TempFolder capture;
    HANDLE input = open_for_child("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE error = open_for_child(capture.file("stderr"), GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE output = nullptr;
    HANDLE output_reader = nullptr;
    switch (options.stdout_to) {
    case StdoutTo::file: output = open_for_child(capture.file("stdout"), GENERIC_WRITE, CREATE_ALWAYS); break;
    case StdoutTo::null_device: output = open_for_child("NUL", GENERIC_WRITE, OPEN_EXISTING); break;
    case StdoutTo::pipe:
    case StdoutTo::closed_pipe:
    case StdoutTo::full_device:
    case StdoutTo::closed:
        // Both ends are created inheritable, then the reader is made private, so that the child
        // gets only the writing end.
        if (!::CreatePipe(&output_reader, &output, &inheritable, 0)) throw std::runtime_error("CreatePipe failed");
        ::SetHandleInformation(output_reader, HANDLE_FLAG_INHERIT, 0);
        // Closed before the child starts, so even its first write finds a pipe without a reader.
        if (options.stdout_to == StdoutTo::closed_pipe) {
            ::CloseHandle(output_reader);
            output_reader = nullptr;
        }
        break;
    }

    std::wstring path = wide(program_path(program));
    // CreateProcessW may write to its command line, so it needs a mutable buffer of its own.
    std::wstring line = wide(command_line);
    std::wstring working_folder = wide(options.working_folder);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION process{};
    // The program is given by path, so the command line's first word may be anything, such as a
    // plain "ploc". The host's copies of the child's handles are closed right after: an open
    // writing end here would keep the read loop below from ever seeing the pipe's end.
    bool started = ::CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                    working_folder.empty() ? nullptr : working_folder.c_str(), &startup, &process);
    ::CloseHandle(input);
    ::CloseHandle(output);
    ::CloseHandle(error);
    RunResult result;
    if (!started) {
        result.err = "(the host started no program: error " + std::to_string(::GetLastError()) + ")";
        if (output_reader != nullptr) ::CloseHandle(output_reader);
        return result;
    }
    // Runs before the pipe is drained, so a child that fills the pipe waits until the callback
    // returns.
    if (while_running) while_running({process.dwProcessId, capture.file("stderr")});

    // The pipe is emptied before the wait: a child with more output than the pipe holds would
    // block on its write, and the infinite wait would never end.
    if (output_reader != nullptr) {
        char chunk[4096];
        DWORD got = 0;
        while (::ReadFile(output_reader, chunk, sizeof chunk, &got, nullptr) && got > 0) result.out.append(chunk, got);
        ::CloseHandle(output_reader);
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exit_code = 0;
    ::GetExitCodeProcess(process.hProcess, &exit_code);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    result.status = static_cast<int>(exit_code);
    // Pipe output was already gathered above; for the null device and the closed pipe, out gets
    // nothing.
    if (options.stdout_to == StdoutTo::file) result.out = read_file(capture.file("stdout"));
    result.err = read_file(capture.file("stderr"));
    return result;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const RunOptions& options)
{
    std::string command_line = quoted_program(program);
    // Arguments are joined unquoted, so one that holds a blank must bring its own quotes: A B
    // would arrive as two words.
    for (const std::string& argument : arguments) command_line += " " + argument;
    return run_command_line(program, command_line, options);
}
