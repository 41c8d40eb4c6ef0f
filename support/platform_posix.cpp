// The host platform on POSIX systems (Linux): system calls mapped onto the
// DOS-style services and error codes that the tools expect.

#include "support/platform.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Direction { reading, writing, other };

int dos_code(int host_error, Direction direction)
{
    switch (host_error) {
    case ENOENT: return error_code::file_not_found;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return error_code::path_not_found;
    case EMFILE:
    case ENFILE: return error_code::too_many_open_files;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: return error_code::access_denied;
    case EBADF: return error_code::invalid_handle;
    case ENOMEM: return error_code::not_enough_memory;
    case EROFS: return error_code::write_protected;
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM: return error_code::drive_not_ready;
    case EIO:
        if (direction == Direction::reading) return error_code::read_fault;
        if (direction == Direction::writing) return error_code::write_fault;
        return error_code::general_failure;
    default: return error_code::general_failure;
    }
}

// DOS tells a missing file (2) from a missing folder on the way to it (3).
int missing_name_code(const char* name)
{
    const char* last_slash = std::strrchr(name, '/');
    if (last_slash == nullptr) return error_code::file_not_found;
    std::string folder(name, last_slash == name ? 1 : static_cast<std::size_t>(last_slash - name));
    struct stat folder_status {};
    if (::stat(folder.c_str(), &folder_status) != 0 || !S_ISDIR(folder_status.st_mode))
        return error_code::path_not_found;
    return error_code::file_not_found;
}

int open_existing(const char* name, AccessMode mode, PlatformHandle* handle)
{
    // O_NONBLOCK so that a FIFO cannot hold the open; cleared again below.
    int flags = (mode == AccessMode::read_only ? O_RDONLY : O_RDWR) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    int descriptor;
    do {
        descriptor = ::open(name, flags);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        if (errno == ENOENT) return missing_name_code(name);
        return dos_code(errno, Direction::other);
    }
    struct stat status {};
    int refusal = 0;
    if (::fstat(descriptor, &status) != 0)
        refusal = dos_code(errno, Direction::other);
    else if (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode))
        refusal = error_code::access_denied;
    else if (mode == AccessMode::read_write && (status.st_mode & 0222) == 0)
        refusal = error_code::access_denied;  // the read-only attribute holds even for root
    else if (::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0)
        refusal = dos_code(errno, Direction::other);
    else if (descriptor <= last_standard_handle) {
        // A standard handle closed by the caller must stay closed: text for
        // standard output must never land in a file that a tool opened.
        int moved = ::fcntl(descriptor, F_DUPFD_CLOEXEC, last_standard_handle + 1);
        if (moved < 0) refusal = dos_code(errno, Direction::other);
        else {
            ::close(descriptor);
            descriptor = moved;
        }
    }
    if (refusal != 0) {
        ::close(descriptor);
        return refusal;
    }
    *handle = descriptor;
    return 0;
}

int read_bytes(PlatformHandle handle, void* buffer, std::size_t count, std::size_t* got)
{
    std::size_t total = 0;
    while (total < count) {
        ssize_t now = ::read(handle, static_cast<char*>(buffer) + total, count - total);
        if (now == 0) break;
        if (now < 0) {
            if (errno == EINTR) continue;
            *got = total;
            return dos_code(errno, Direction::reading);
        }
        total += static_cast<std::size_t>(now);
    }
    *got = total;
    return 0;
}

int write_bytes(PlatformHandle handle, const void* buffer, std::size_t count, std::size_t* put)
{
    std::size_t total = 0;
    while (total < count) {
        ssize_t now = ::write(handle, static_cast<const char*>(buffer) + total, count - total);
        if (now < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {  // a non-blocking descriptor inherited from the caller
                pollfd ready{handle, POLLOUT, 0};
                ::poll(&ready, 1, -1);
                continue;
            }
            *put = total;
            // A full medium or a file-size limit: what DOS calls a short write.
            if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) return error_code::short_write;
            return dos_code(errno, Direction::writing);
        }
        total += static_cast<std::size_t>(now);
    }
    *put = total;
    return 0;
}

int seek_to(PlatformHandle handle, std::int64_t position)
{
    if (::lseek(handle, static_cast<off_t>(position), SEEK_SET) < 0) return dos_code(errno, Direction::other);
    return 0;
}

std::int64_t size_of(PlatformHandle handle)
{
    off_t here = ::lseek(handle, 0, SEEK_CUR);
    off_t end = ::lseek(handle, 0, SEEK_END);
    ::lseek(handle, here, SEEK_SET);
    return end;
}

int close_handle(PlatformHandle handle)
{
    // On Linux the descriptor is gone even when close reports EINTR.
    if (::close(handle) != 0 && errno != EINTR) return dos_code(errno, Direction::other);
    return 0;
}

bool is_device(PlatformHandle handle)
{
    struct stat status {};
    return ::fstat(handle, &status) == 0 && S_ISCHR(status.st_mode);
}

bool same_file(PlatformHandle first, PlatformHandle second)
{
    struct stat first_status {};
    struct stat second_status {};
    return ::fstat(first, &first_status) == 0 && ::fstat(second, &second_status) == 0 &&
           first_status.st_dev == second_status.st_dev && first_status.st_ino == second_status.st_ino;
}

bool matches_wildcards(const char* name, const char* pattern)
{
    // '*' is any run of characters, '?' exactly one; the last '*' seen is the
    // only point to come back to, which keeps the match linear in practice.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

// An ordinary file: a regular file (through a link, its target), not hidden.
bool ordinary_file(const char* path, const char* entry_name, std::int64_t* size)
{
    if (entry_name[0] == '.' || entry_name[0] == '\0') return false;
    struct stat status {};
    if (::stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    *size = status.st_size;
    return true;
}

int find_first(const char* path, std::int64_t* size)
{
    const char* last_slash = std::strrchr(path, '/');
    const char* entry_pattern = last_slash == nullptr ? path : last_slash + 1;
    if (std::strpbrk(entry_pattern, "*?") == nullptr)
        return ordinary_file(path, entry_pattern, size) ? 0 : error_code::file_not_found;

    std::string folder(path, static_cast<std::size_t>(entry_pattern - path));
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr) return error_code::path_not_found;
    int status = error_code::no_more_files;
    std::string candidate;
    // Entries come in the folder's own order; the first ordinary match ends the walk.
    while (const dirent* entry = ::readdir(listing)) {
        if (!matches_wildcards(entry->d_name, entry_pattern)) continue;
        candidate.assign(folder).append(entry->d_name);
        if (ordinary_file(candidate.c_str(), entry->d_name, size)) {
            status = 0;
            break;
        }
    }
    ::closedir(listing);
    return status;
}

void* allocate(std::size_t size) { return std::malloc(size); }

void (*break_routine)() = nullptr;

void on_interrupt(int) { break_routine(); }

void install_handlers(void (*on_break)())
{
    break_routine = on_break;
    struct sigaction interrupt {};
    interrupt.sa_handler = on_interrupt;
    sigemptyset(&interrupt.sa_mask);
    ::sigaction(SIGINT, &interrupt, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void terminate(int status) { ::_exit(status); }

}  // namespace

const Platform host_platform = {
    open_existing, read_bytes, write_bytes, seek_to, size_of, close_handle,
    is_device,     same_file,  find_first,  allocate,  install_handlers, terminate,
};

Platform platform = host_platform;
