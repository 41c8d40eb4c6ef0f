// The host platform on Windows: Win32 calls mapped onto the DOS-style services
// and error codes that the tools expect. The console is close to what DOS
// offered, so most services are the host's own; names go through the A
// functions and so are read in the process's code page.

#include "support/platform.hpp"
#include "support/host_error_codes.hpp"

#include <windows.h>
#include <winioctl.h>

namespace {

HANDLE host_handle(PlatformHandle handle)
{
    if (handle == standard_output_handle) return ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == standard_error_handle) return ::GetStdHandle(STD_ERROR_HANDLE);
    return reinterpret_cast<HANDLE>(handle);
}

// The process's own command line, after the program's name as the host
// delimits it: a quoted name up to its closing quote, else up to the first
// blank or tab. Quotes after it are ordinary characters, as under DOS.
std::size_t command_tail(int, char**, char* tail, std::size_t capacity)
{
    const char* line = ::GetCommandLineA();
    if (*line == '"') {
        ++line;
        while (*line != '\0' && *line != '"') ++line;
        if (*line == '"') ++line;
    } else {
        while (*line != '\0' && *line != ' ' && *line != '\t') ++line;
    }
    std::size_t length = 0;
    while (line[length] != '\0' && length + 1 < capacity) {
        tail[length] = line[length];
        ++length;
    }
    tail[length] = '\0';
    return length;
}

}  // namespace

// The host's numbers are DOS's up to 88; the hardware-level ones among them
// (19 to 31) become 150 and up, as a DOS program reports them.
int tool_error_code(HostCall call, long host_error)
{
    constexpr long disk_quota_exceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED, missing from some headers
    // A file system or device that has no flush to offer keeps nothing back.
    if (call == HostCall::flush && (host_error == ERROR_INVALID_FUNCTION || host_error == ERROR_NOT_SUPPORTED))
        return 0;
    switch (host_error) {
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
    case disk_quota_exceeded: return error_code::short_write;
    case ERROR_OUTOFMEMORY:
    case ERROR_NOT_ENOUGH_QUOTA: return error_code::not_enough_memory;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY: return error_code::path_not_found;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return error_code::general_failure;
    case ERROR_IO_DEVICE:
        if (call == HostCall::read) return error_code::read_fault;
        if (call == HostCall::write || call == HostCall::flush) return error_code::write_fault;
        return error_code::general_failure;
    default: break;
    }
    if (host_error >= ERROR_WRITE_PROTECT && host_error <= ERROR_GEN_FAILURE)
        return error_code::write_protected + static_cast<int>(host_error - ERROR_WRITE_PROTECT);
    if (host_error >= 1 && host_error <= 88) return static_cast<int>(host_error);
    return error_code::general_failure;
}

namespace {

int last_error(HostCall call) { return tool_error_code(call, static_cast<long>(::GetLastError())); }

int open_existing(const char* name, AccessMode mode, PlatformHandle* handle)
{
    DWORD access = mode == AccessMode::read_only ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    // Other programs may read and write the file meanwhile, as under DOS.
    HANDLE file = ::CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error(HostCall::open);
    // Only disk files: the console, NUL, a port or a pipe is refused.
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        return error_code::access_denied;
    }
    *handle = reinterpret_cast<PlatformHandle>(file);
    return 0;
}

// The largest count one Win32 read or write takes.
constexpr std::size_t largest_transfer = 1u << 30;

int read_bytes(PlatformHandle handle, void* buffer, std::size_t count, std::size_t* got)
{
    std::size_t total = 0;
    while (total < count) {
        DWORD now = 0;
        auto asked = static_cast<DWORD>(count - total < largest_transfer ? count - total : largest_transfer);
        if (!::ReadFile(host_handle(handle), static_cast<char*>(buffer) + total, asked, &now, nullptr)) {
            *got = total;
            return last_error(HostCall::read);
        }
        if (now == 0) break;  // the end of the file
        total += now;
    }
    *got = total;
    return 0;
}

int write_bytes(PlatformHandle handle, const void* buffer, std::size_t count, std::size_t* put)
{
    std::size_t total = 0;
    while (total < count) {
        DWORD now = 0;
        auto offered = static_cast<DWORD>(count - total < largest_transfer ? count - total : largest_transfer);
        if (!::WriteFile(host_handle(handle), static_cast<const char*>(buffer) + total, offered, &now, nullptr)) {
            *put = total;
            return last_error(HostCall::write);
        }
        if (now == 0) break;  // a device that takes no more
        total += now;
    }
    *put = total;
    return 0;
}

// The host's cache of the file, its size included, written to the medium.
int flush_to_disk(PlatformHandle handle)
{
    return ::FlushFileBuffers(host_handle(handle)) ? 0 : last_error(HostCall::flush);
}

int seek_to(PlatformHandle handle, std::int64_t position)
{
    LARGE_INTEGER distance;
    distance.QuadPart = position;
    if (!::SetFilePointerEx(host_handle(handle), distance, nullptr, FILE_BEGIN)) return last_error(HostCall::seek);
    return 0;
}

std::int64_t size_of(PlatformHandle handle)
{
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(host_handle(handle), &size)) return -1;  // a size the host cannot tell
    return size.QuadPart;
}

// The check alone, without setting clusters aside for the file: the
// clusters that the write may newly take against the volume's free space
// for this user (quotas included), and the largest file of a FAT volume.
// Nothing of the file changes.
int reserve_room(PlatformHandle handle, std::int64_t offset, std::int64_t length)
{
    HANDLE file = host_handle(handle);
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(file, &information)) return 0;
    std::int64_t size = static_cast<std::int64_t>(information.nFileSizeHigh) << 32 | information.nFileSizeLow;
    std::int64_t end = offset + length;

    wchar_t file_system[MAX_PATH + 1];
    if (::GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, nullptr, file_system, MAX_PATH + 1) &&
        (::lstrcmpiW(file_system, L"FAT") == 0 || ::lstrcmpiW(file_system, L"FAT32") == 0) && end > 0xFFFFFFFFLL)
        return error_code::short_write;

    // Past the end every byte needs room; before it only where the file has
    // no clusters of its own (holes of a sparse file, or a compressed file,
    // whose clusters cannot be told): there every written byte may.
    std::int64_t needed = end > size ? end - (offset > size ? offset : size) : 0;
    if (information.dwFileAttributes & (FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_COMPRESSED))
        needed = length;
    if (needed == 0) return 0;

    wchar_t path[32768];
    wchar_t volume[32768];
    DWORD path_length = ::GetFinalPathNameByHandleW(file, path, 32768, VOLUME_NAME_DOS);
    if (path_length == 0 || path_length >= 32768 || !::GetVolumePathNameW(path, volume, 32768)) return 0;
    ULARGE_INTEGER available;
    DWORD sectors_per_cluster = 0;
    DWORD bytes_per_sector = 0;
    DWORD free_clusters = 0;
    DWORD all_clusters = 0;
    if (!::GetDiskFreeSpaceExW(volume, &available, nullptr, nullptr) ||
        !::GetDiskFreeSpaceW(volume, &sectors_per_cluster, &bytes_per_sector, &free_clusters, &all_clusters))
        return 0;
    auto cluster = static_cast<std::uint64_t>(sectors_per_cluster) * bytes_per_sector;
    if (cluster == 0) cluster = 1;
    // One cluster more for a stretch that does not start on a boundary.
    std::uint64_t clusters = (static_cast<std::uint64_t>(needed) + cluster - 1) / cluster + 1;
    if (clusters > available.QuadPart / cluster) return error_code::short_write;
    return 0;
}

int close_handle(PlatformHandle handle)
{
    if (handle == standard_output_handle || handle == standard_error_handle) return 0;
    if (!::CloseHandle(host_handle(handle))) return last_error(HostCall::close);
    return 0;
}

// The console, NUL and the printer ports are character devices.
bool is_device(PlatformHandle handle) { return ::GetFileType(host_handle(handle)) == FILE_TYPE_CHAR; }

bool same_file(PlatformHandle first, PlatformHandle second)
{
    BY_HANDLE_FILE_INFORMATION first_information;
    BY_HANDLE_FILE_INFORMATION second_information;
    return ::GetFileInformationByHandle(host_handle(first), &first_information) &&
           ::GetFileInformationByHandle(host_handle(second), &second_information) &&
           first_information.dwVolumeSerialNumber == second_information.dwVolumeSerialNumber &&
           first_information.nFileIndexHigh == second_information.nFileIndexHigh &&
           first_information.nFileIndexLow == second_information.nFileIndexLow;
}

// A device name (NUL, CON, COM1, ...) is one wherever it stands in a path;
// the host spells its full name \\.\NAME then.
bool names_device(const char* path)
{
    char full[MAX_PATH];
    DWORD length = ::GetFullPathNameA(path, MAX_PATH, full, nullptr);
    return length > 4 && length < MAX_PATH && full[0] == '\\' && full[1] == '\\' && full[2] == '.' &&
           full[3] == '\\';
}

// What the DOS attribute mask 0 lets through: no folder, no hidden or system
// file, no device, and no link to somewhere else.
bool ordinary_file(const WIN32_FIND_DATAA& entry)
{
    constexpr DWORD passed_over =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;
    if (entry.dwFileAttributes & passed_over) return false;
    return !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !IsReparseTagNameSurrogate(entry.dwReserved0);
}

// The host's own wildcard rules: case-insensitive, "*.*", short names.
int find_first(const char* path, std::int64_t* size)
{
    if (names_device(path)) return error_code::file_not_found;
    WIN32_FIND_DATAA entry;
    HANDLE search = ::FindFirstFileA(path, &entry);
    if (search == INVALID_HANDLE_VALUE) return last_error(HostCall::open);
    int status = error_code::no_more_files;
    do {
        if (ordinary_file(entry)) {
            *size = static_cast<std::int64_t>(entry.nFileSizeHigh) << 32 | entry.nFileSizeLow;
            status = 0;
        }
    } while (status != 0 && ::FindNextFileA(search, &entry));
    ::FindClose(search);
    return status;
}

void* allocate(std::size_t size) { return ::HeapAlloc(::GetProcessHeap(), 0, size); }

void (*break_routine)() = nullptr;

// Runs on a thread of its own that the host starts for the event.
BOOL WINAPI on_console_event(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    break_routine();
    return TRUE;  // the tool ends the process as soon as the line it stores is whole
}

void install_handlers(void (*on_break)())
{
    break_routine = on_break;
    // Hardware-level failures fail the call at once; no error box ever appears.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

// TerminateProcess, not ExitProcess: the break ends the process from the
// console's thread while the main thread may hold a lock of the loader, the
// heap or the C library, which ExitProcess's detach notifications could wait
// on for ever. Nothing of the tools is left to flush: standard output has
// been handed over, and every write went straight to the host.
void terminate(int status)
{
    if (::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status))) {
        for (;;) ::Sleep(INFINITE);  // the host is ending this thread with the process
    }
    ::ExitProcess(static_cast<UINT>(status));
}

}  // namespace

const Platform host_platform = {
    command_tail, open_existing, read_bytes, write_bytes, flush_to_disk,    seek_to,  reserve_room,
    size_of,      close_handle,  is_device,  same_file,   find_first,       allocate, install_handlers,
    terminate,
};

Platform platform = host_platform;
