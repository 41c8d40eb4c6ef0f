// The host platform on Windows: Win32 calls mapped onto the DOS-style services
// and error codes that the tools expect. The console is close to what DOS
// offered, so most services are the host's own. Names go through the wide
// (W) functions only: no name is ever turned into a code page on its way to
// the file system, and paths may be as long as the host allows.

#include "support/platform.hpp"
#include "support/host_error_codes.hpp"
#include "support/wide_names.hpp"
#include "support/windows_command_line.hpp"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include <windows.h>
#include <winioctl.h>
#include <winternl.h>

namespace {

HANDLE host_handle(PlatformHandle handle)
{
    if (handle == standard_output_handle) return ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == standard_error_handle) return ::GetStdHandle(STD_ERROR_HANDLE);
    return reinterpret_cast<HANDLE>(handle);
}

// The longest command line and the longest path that the host knows, in
// UTF-16 units with the NUL.
constexpr std::size_t longest_line = 32768;
constexpr std::size_t longest_path = 32768;
// Every unit takes at most three bytes of WTF-8.
char command_line_text[3 * longest_line];
char argument_text[3 * longest_line + kept_argument_limit];
const char* argument_words[kept_argument_limit];

// The process's own command line, split as every Windows C program splits it.
ArgumentWords arguments(int, char**)
{
    const wchar_t* line = ::GetCommandLineW();
    std::ptrdiff_t length = wtf8_from_utf16({line, std::wcslen(line)}, command_line_text, sizeof command_line_text);
    if (length < 0) return {-1, argument_words};
    int count = split_windows_command_line({command_line_text, static_cast<std::size_t>(length)}, argument_text,
                                           sizeof argument_text, argument_words, kept_argument_limit);
    return {count, argument_words};
}

// The code page in which cmd.exe reads batch files and shows what TYPE and
// "2>" capture: the console's, or the OEM code page without a console.
UINT console_code_page()
{
    UINT code_page = ::GetConsoleOutputCP();
    return code_page != 0 ? code_page : ::GetOEMCP();
}

// One character in the code page: "?" where it has none, never a look-alike.
int shown_character(UINT code_page, long point, std::string_view encoded, char* bytes, int capacity)
{
    if (point >= 0 && point < 0x80) {
        bytes[0] = static_cast<char>(point);
        return 1;
    }
    if (point < 0 || (point >= 0xD800 && point <= 0xDFFF)) {  // no character at all
        bytes[0] = '?';
        return 1;
    }
    if (code_page == CP_UTF8) {
        std::memcpy(bytes, encoded.data(), encoded.size());
        return static_cast<int>(encoded.size());
    }
    wchar_t units[3];  // a pair at most, and the NUL
    const auto unit_count = static_cast<int>(utf16_from_wtf8(encoded, units, 3));
    BOOL defaulted = FALSE;
    int length = ::WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, units, unit_count, bytes, capacity, "?",
                                       &defaulted);
    if (length <= 0 || defaulted) {
        bytes[0] = '?';
        return 1;
    }
    return length;
}

std::size_t shown_form(std::string_view text, char* shown, std::size_t capacity, std::size_t* taken)
{
    const UINT code_page = console_code_page();
    std::size_t made = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t next = at;
        long point = next_code_point(text, &next);
        char bytes[8];
        auto length = static_cast<std::size_t>(
            shown_character(code_page, point, text.substr(at, next - at), bytes, static_cast<int>(sizeof bytes)));
        if (length > capacity - made) break;
        std::memcpy(shown + made, bytes, length);
        made += length;
        at = next;
    }
    *taken = at;
    return made;
}

// A name as the host's wide calls take it. A name whose full path is short
// goes as given, so that every form that the host knows keeps its meaning; a
// longer one goes as its full path in the \\?\ form, which the host takes up
// to its own limit, where the plain form stops at MAX_PATH. A path in a
// folder in the device namespace (\\.\D:\dir\x) goes as the same full path
// in the \\?\ form: both name the same file, and the host's directory search
// takes only the latter.
struct HostName {
    const wchar_t* name;  // nullptr for a name that the host cannot take
    bool device;          // a device, not a file in a folder: \\.\NUL, \\.\CON, \\.\COM1, ...
};

wchar_t given_name[longest_path];
wchar_t full_name[longest_path];
wchar_t prefixed_name[longest_path + 8];

// Below MAX_PATH by the room that a folder's name must leave for an 8.3 name.
constexpr DWORD plain_path_limit = MAX_PATH - 12;

HostName host_name(const char* name)
{
    if (utf16_from_wtf8(name, given_name, longest_path) < 0) return {nullptr, false};
    DWORD length = ::GetFullPathNameW(given_name, longest_path, full_name, nullptr);
    if (length == 0 || length >= longest_path) return {nullptr, false};
    if (length > 4 && std::wcsncmp(full_name, L"\\\\.\\", 4) == 0) {
        if (std::wcschr(full_name + 4, L'\\') == nullptr) return {given_name, true};
        std::wcscpy(prefixed_name, L"\\\\?\\");
        std::wcscat(prefixed_name, full_name + 4);
        return {prefixed_name, false};
    }
    if (length < plain_path_limit || std::wcsncmp(given_name, L"\\\\?\\", 4) == 0) return {given_name, false};
    if (std::wcsncmp(full_name, L"\\\\?\\", 4) == 0) return {full_name, false};
    bool unc = std::wcsncmp(full_name, L"\\\\", 2) == 0;
    std::wcscpy(prefixed_name, unc ? L"\\\\?\\UNC\\" : L"\\\\?\\");
    std::wcscat(prefixed_name, full_name + (unc ? 2 : 0));
    return {prefixed_name, false};
}

// The folder that holds the named file, as the host's wide calls take it:
// the full path up to its last backslash, kept (as the host asks of a
// drive's root and of a share). nullptr for a name of no folder.
wchar_t folder_name[longest_path + 8];

const wchar_t* host_folder(const char* name)
{
    HostName host = host_name(name);
    if (host.name == nullptr || host.device) return nullptr;
    std::wcscpy(folder_name, host.name == given_name ? full_name : host.name);
    wchar_t* last_backslash = std::wcsrchr(folder_name, L'\\');
    if (last_backslash == nullptr) return nullptr;
    last_backslash[1] = L'\0';
    return folder_name;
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
    case ERROR_ALREADY_EXISTS: return error_code::file_exists;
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
    HostName host = host_name(name);
    if (host.name == nullptr) return error_code::path_not_found;
    DWORD access = mode == AccessMode::read_only ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    // Other programs may read and write the file meanwhile, as under DOS.
    HANDLE file = ::CreateFileW(host.name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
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

// The room that the file's volume has left for this user (quotas included),
// in clusters.
struct VolumeRoom {
    std::uint64_t available_clusters;
    std::uint64_t cluster;  // bytes
};

// Asked through the file's own handle.
bool volume_room_of_handle(HANDLE file, VolumeRoom& room)
{
    FILE_FS_FULL_SIZE_INFORMATION sizes{};
    IO_STATUS_BLOCK status{};
    if (::NtQueryVolumeInformationFile(file, &status, &sizes, sizeof sizes, FileFsFullSizeInformation) != 0 ||
        sizes.CallerAvailableAllocationUnits.QuadPart < 0)
        return false;
    room.cluster = static_cast<std::uint64_t>(sizes.SectorsPerAllocationUnit) * sizes.BytesPerSector;
    room.available_clusters = static_cast<std::uint64_t>(sizes.CallerAvailableAllocationUnits.QuadPart);
    return room.cluster != 0;
}

// Asked through the folder that holds the file, by the name that it was
// opened by, in whatever form and of whatever length; the cluster's size
// through the folder too, else through the root of its volume.
wchar_t volume_root[longest_path + 8];

bool volume_room_of_folder(const char* name, VolumeRoom& room)
{
    const wchar_t* folder = name != nullptr ? host_folder(name) : nullptr;
    ULARGE_INTEGER available;
    DWORD sectors_per_cluster = 0;
    DWORD bytes_per_sector = 0;
    DWORD free_clusters = 0;
    DWORD all_clusters = 0;
    auto cluster_of = [&](const wchar_t* path) {
        return ::GetDiskFreeSpaceW(path, &sectors_per_cluster, &bytes_per_sector, &free_clusters, &all_clusters);
    };
    if (folder == nullptr || !::GetDiskFreeSpaceExW(folder, &available, nullptr, nullptr) ||
        (!cluster_of(folder) &&
         !(::GetVolumePathNameW(folder, volume_root, longest_path + 8) && cluster_of(volume_root))))
        return false;
    room.cluster = static_cast<std::uint64_t>(sectors_per_cluster) * bytes_per_sector;
    if (room.cluster == 0) return false;
    room.available_clusters = available.QuadPart / room.cluster;
    return true;
}

// The bytes of the stretch that may take clusters that the file does not
// have: those past its own allocation (which may reach past its end); in a
// sparse or compressed file, whose clusters cannot be told, every byte.
std::int64_t bytes_newly_taken(HANDLE file, std::int64_t offset, std::int64_t end)
{
    FILE_STANDARD_INFO standard{};
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) ||
        !::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
        (basic.FileAttributes & (FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_COMPRESSED)) != 0)
        return end - offset;
    const std::int64_t allocated = standard.AllocationSize.QuadPart;
    return end > allocated ? end - std::max(offset, allocated) : 0;
}

// The check alone, without setting clusters aside for the file: the largest
// file of a FAT volume, and the clusters that the write and the new file
// beside it (the journal, on the same volume) may newly take against the
// room that the volume has left for this user, asked through the handle,
// else through the folder by name. Nothing of the file changes.
int reserve_room(PlatformHandle handle, const char* name, std::int64_t offset, std::int64_t length,
                 std::int64_t extra)
{
    HANDLE file = host_handle(handle);
    const std::int64_t end = offset + length;
    wchar_t file_system[MAX_PATH + 1];
    if (end > 0xFFFFFFFFLL &&
        ::GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, nullptr, file_system, MAX_PATH + 1) &&
        (::lstrcmpiW(file_system, L"FAT") == 0 || ::lstrcmpiW(file_system, L"FAT32") == 0))
        return error_code::short_write;
    const std::int64_t needed = bytes_newly_taken(file, offset, end);
    if (needed == 0 && extra == 0) return 0;
    VolumeRoom room{};
    if (!volume_room_of_handle(file, room) && !volume_room_of_folder(name, room)) return 0;  // no way can tell
    // One cluster more for a stretch that does not start on a boundary; the
    // new file beside it lies on the same volume.
    auto clusters_of = [&](std::int64_t bytes) {
        return bytes == 0 ? 0 : (static_cast<std::uint64_t>(bytes) + room.cluster - 1) / room.cluster + 1;
    };
    return clusters_of(needed) + clusters_of(extra) > room.available_clusters ? error_code::short_write : 0;
}

int close_handle(PlatformHandle handle)
{
    if (handle == standard_output_handle || handle == standard_error_handle) return 0;
    if (!::CloseHandle(host_handle(handle))) return last_error(HostCall::close);
    return 0;
}

// The console, NUL and the printer ports are character devices.
bool is_device(PlatformHandle handle) { return ::GetFileType(host_handle(handle)) == FILE_TYPE_CHAR; }

// What the DOS attribute mask 0 lets through: no folder, no hidden or system
// file, no device, and no link to somewhere else.
bool ordinary_file(const WIN32_FIND_DATAW& entry)
{
    constexpr DWORD passed_over =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;
    if (entry.dwFileAttributes & passed_over) return false;
    return !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !IsReparseTagNameSurrogate(entry.dwReserved0);
}

// The host's own wildcard rules: case-insensitive, "*.*", short names. A
// device name (NUL, CON, COM1, ...) is one wherever it stands in a path.
// The length of the path's folder part, up to its last separator (or a
// drive's colon).
std::size_t folder_part_length(const char* path)
{
    const char* folder_end = path;
    for (const char* at = path; *at != '\0'; ++at)
        if (*at == '\\' || *at == '/' || (*at == ':' && at == path + 1)) folder_end = at + 1;
    return static_cast<std::size_t>(folder_end - path);
}

// The entry's path: the folder part of the path as given, and its name;
// false (and "") where it does not fit.
bool found_path(const char* path, const wchar_t* entry, char* found, std::size_t capacity)
{
    if (capacity == 0) return false;
    found[0] = '\0';
    const std::size_t folder_length = folder_part_length(path);
    if (folder_length >= capacity) return false;
    std::memcpy(found, path, folder_length);
    if (wtf8_from_utf16({entry, std::wcslen(entry)}, found + folder_length, capacity - folder_length) >= 0) return true;
    found[0] = '\0';
    return false;
}

int find_first(const char* path, std::int64_t* size, char* found, std::size_t capacity)
{
    HostName host = host_name(path);
    if (host.name == nullptr) return error_code::path_not_found;
    if (host.device) return error_code::file_not_found;
    WIN32_FIND_DATAW entry;
    HANDLE search = ::FindFirstFileW(host.name, &entry);
    if (search == INVALID_HANDLE_VALUE) return last_error(HostCall::open);
    int status = error_code::no_more_files;
    do {
        if (ordinary_file(entry)) {
            *size = static_cast<std::int64_t>(entry.nFileSizeHigh) << 32 | entry.nFileSizeLow;
            status = 0;
            found_path(path, entry.cFileName, found, capacity);
        }
    } while (status != 0 && ::FindNextFileW(search, &entry));
    ::FindClose(search);
    return status;
}

bool asks_for_usage(const char* argument)
{
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "/?") == 0;
}

void* allocate(std::size_t size) { return ::HeapAlloc(::GetProcessHeap(), 0, size); }

// The name as given, with the file's own long name as the volume keeps it in
// place of the one given (an 8.3 name, another case), so that every form of
// the name finds the same place; where the host's directory search does not
// answer, the name as given.
int file_place(const char* name, char* place, std::size_t capacity, std::size_t* entry_at)
{
    HostName host = host_name(name);
    if (host.name == nullptr || host.device) return error_code::path_not_found;
    *entry_at = folder_part_length(name);
    WIN32_FIND_DATAW entry;
    HANDLE search = ::FindFirstFileW(host.name, &entry);
    if (search != INVALID_HANDLE_VALUE) {
        ::FindClose(search);
        return found_path(name, entry.cFileName, place, capacity) ? 0 : error_code::path_not_found;
    }
    const std::size_t length = std::strlen(name);
    if (length >= capacity) return error_code::path_not_found;
    std::memcpy(place, name, length + 1);
    return 0;
}

int create_new(const char* name, PlatformHandle, PlatformHandle* handle)
{
    HostName host = host_name(name);
    if (host.name == nullptr || host.device) return error_code::path_not_found;
    // Others may read it, and it may be removed while still open.
    HANDLE file = ::CreateFileW(host.name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error(HostCall::create);
    *handle = reinterpret_cast<PlatformHandle>(file);
    return 0;
}

int remove_file(const char* name)
{
    HostName host = host_name(name);
    if (host.name == nullptr || host.device) return error_code::path_not_found;
    return ::DeleteFileW(host.name) ? 0 : last_error(HostCall::open);
}

// Through a handle of the folder itself, which the host gives where the
// user may add files to it; where it does not, the volume's own log keeps
// its entries.
int flush_folder(const char* name)
{
    const wchar_t* folder = host_folder(name);
    if (folder == nullptr) return 0;
    HANDLE handle = ::CreateFileW(folder, GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    const int code = ::FlushFileBuffers(handle) || ::GetLastError() == ERROR_ACCESS_DENIED ? 0 : last_error(HostCall::flush);
    ::CloseHandle(handle);
    return code;
}

// A byte far past any data: locking it keeps other pach runs out, and lets
// readers wait for them, without keeping any program from the file's bytes,
// which a lock on them would.
int lock_file(PlatformHandle handle, LockKind kind)
{
    OVERLAPPED far_byte{};
    far_byte.Offset = 0xFFFFFFFE;
    far_byte.OffsetHigh = 0x7FFFFFFF;
    const DWORD flags = kind == LockKind::exclusive        ? LOCKFILE_EXCLUSIVE_LOCK
                        : kind == LockKind::shared_if_free ? LOCKFILE_FAIL_IMMEDIATELY
                                                           : 0;
    if (::LockFileEx(host_handle(handle), flags, 0, 1, 0, &far_byte)) return 0;
    return ::GetLastError() == ERROR_NOT_SUPPORTED || ::GetLastError() == ERROR_INVALID_FUNCTION ? 0
                                                                                                : last_error(HostCall::open);
}

bool same_file(PlatformHandle one, PlatformHandle other)
{
    BY_HANDLE_FILE_INFORMATION one_information{};
    BY_HANDLE_FILE_INFORMATION other_information{};
    return ::GetFileInformationByHandle(host_handle(one), &one_information) &&
           ::GetFileInformationByHandle(host_handle(other), &other_information) &&
           one_information.dwVolumeSerialNumber == other_information.dwVolumeSerialNumber &&
           one_information.nFileIndexHigh == other_information.nFileIndexHigh &&
           one_information.nFileIndexLow == other_information.nFileIndexLow;
}

// The host counts 100-nanosecond ticks from 1601.
constexpr std::int64_t ticks_per_second = 10000000;
constexpr std::int64_t seconds_from_1601_to_1970 = 11644473600;

int modification_time(PlatformHandle handle, FileTime* time)
{
    FILETIME written;
    if (!::GetFileTime(host_handle(handle), nullptr, nullptr, &written)) return last_error(HostCall::open);
    const auto ticks = static_cast<std::int64_t>(static_cast<std::uint64_t>(written.dwHighDateTime) << 32 |
                                                 written.dwLowDateTime);
    *time = {ticks / ticks_per_second - seconds_from_1601_to_1970,
             static_cast<std::int32_t>(ticks % ticks_per_second * 100)};
    return 0;
}

int set_modification_time(PlatformHandle handle, FileTime time)
{
    const std::int64_t ticks = (time.seconds + seconds_from_1601_to_1970) * ticks_per_second + time.nanoseconds / 100;
    FILETIME written;
    written.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks));
    written.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    return ::SetFileTime(host_handle(handle), nullptr, nullptr, &written) ? 0 : last_error(HostCall::write);
}

// The end of the file moved lets the clusters past it go.
int set_size(PlatformHandle handle, std::int64_t size)
{
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    return ::SetFileInformationByHandle(host_handle(handle), FileEndOfFileInfo, &end, sizeof end) ? 0
                                                                                                 : last_error(HostCall::write);
}

void (*break_routine)() = nullptr;

// Runs on a thread of its own that the host starts for the event. The
// keyboard's Ctrl-C and Ctrl-Break, and the console closed, the user
// logging off or the system shutting down, which end the process as soon
// as this returns: so then it does not return, and the tool ends the
// process itself once its work may be cut (or the host ends it after a
// few seconds, as it ends a program that does not answer).
BOOL WINAPI on_console_event(DWORD event)
{
    const bool keyboard = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    if (!keyboard && event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT)
        return FALSE;
    break_routine();
    if (!keyboard) ::Sleep(INFINITE);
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
    .arguments = arguments,
    .shown_form = shown_form,
    .open_existing = open_existing,
    .read = read_bytes,
    .write = write_bytes,
    .flush = flush_to_disk,
    .begin_flush = [](PlatformHandle, std::int64_t, std::int64_t) { return 0; },  // no such call: the flush does it all
    .seek = seek_to,
    .reserve = reserve_room,
    .size = size_of,
    .close = close_handle,
    .is_device = is_device,
    .find_first = find_first,
    .asks_for_usage = asks_for_usage,
    .allocate = allocate,
    .file_place = file_place,
    .create_new = create_new,
    .remove = remove_file,
    .flush_folder = flush_folder,
    // Only disk files open, and the journal lies on the file's own volume.
    .lasts_as_long = [](const char*, PlatformHandle) { return true; },
    .lock = lock_file,
    .same_file = same_file,
    .modification_time = modification_time,
    .set_modification_time = set_modification_time,
    .set_size = set_size,
    .install_handlers = install_handlers,
    .terminate = terminate,
};

Platform platform = host_platform;
