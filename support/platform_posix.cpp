// The host platform on POSIX systems (Linux): system calls mapped onto the
// DOS-style services and error codes that the tools expect.

#include "support/platform.hpp"
#include "support/host_error_codes.hpp"
#include "support/wildcards.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

// Every size and position goes to the host as it is: a host whose offsets
// were narrower would refuse or cut those of large files.
static_assert(sizeof(off_t) == 8, "files of 2 GiB and more need 64-bit offsets (_FILE_OFFSET_BITS=64)");

namespace {

int descriptor_of(PlatformHandle handle) { return static_cast<int>(handle); }

// Each element of argv is one argument, as the shell split and unquoted it.
ArgumentWords arguments(int argc, char** argv)
{
    if (argc < 1) return {0, nullptr};
    return {argc - 1, argv + 1};
}

// A name is shown byte for byte, as the host handed it over.
std::size_t shown_form(std::string_view text, char* shown, std::size_t capacity, std::size_t* taken)
{
    *taken = std::min(text.size(), capacity);
    std::memcpy(shown, text.data(), *taken);
    return *taken;
}

}  // namespace

int tool_error_code(HostCall call, long host_error)
{
    bool puts_bytes = call == HostCall::write || call == HostCall::reserve || call == HostCall::flush;
    // Nothing is wrong with the file: a kind of file without a cache of its
    // own needs no flush.
    if (call == HostCall::flush && (host_error == EINVAL || host_error == EROFS)) return 0;
    switch (host_error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        // A full medium or a file-size limit: what DOS calls a short write.
        return puts_bytes ? error_code::short_write : error_code::general_failure;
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
        if (call == HostCall::read) return error_code::read_fault;
        if (puts_bytes) return error_code::write_fault;
        return error_code::general_failure;
    default: return error_code::general_failure;
    }
}

namespace {

// The folder part of a path, up to and including its last slash ("" when
// there is none), as a name of its own; false when it is too long for one.
struct FolderName {
    char text[PATH_MAX];
};

bool folder_of(const char* path, const char* entry_name, FolderName& folder)
{
    auto length = static_cast<std::size_t>(entry_name - path);
    if (length >= sizeof folder.text) return false;
    std::memcpy(folder.text, path, length);
    folder.text[length] = '\0';
    return true;
}

const char* last_component(const char* path)
{
    const char* last_slash = std::strrchr(path, '/');
    return last_slash == nullptr ? path : last_slash + 1;
}

// DOS tells a missing file (2) from a missing folder on the way to it (3).
int missing_name_code(const char* name)
{
    const char* entry_name = last_component(name);
    if (entry_name == name) return error_code::file_not_found;
    FolderName folder;
    struct stat folder_status {};
    if (!folder_of(name, entry_name, folder) || ::stat(folder.text, &folder_status) != 0 ||
        !S_ISDIR(folder_status.st_mode))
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
        return tool_error_code(HostCall::open, errno);
    }
    struct stat status {};
    int refusal = 0;
    if (::fstat(descriptor, &status) != 0)
        refusal = tool_error_code(HostCall::open, errno);
    else if (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode))
        refusal = error_code::access_denied;
    else if (mode == AccessMode::read_write && (status.st_mode & 0222) == 0)
        refusal = error_code::access_denied;  // the read-only attribute holds even for root
    else if (::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0)
        refusal = tool_error_code(HostCall::open, errno);
    else if (descriptor <= standard_error_handle) {
        // A standard handle closed by the caller must stay closed: text for
        // standard output must never land in a file that a tool opened.
        int moved = ::fcntl(descriptor, F_DUPFD_CLOEXEC, standard_error_handle + 1);
        if (moved < 0) refusal = tool_error_code(HostCall::open, errno);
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
        ssize_t now = ::read(descriptor_of(handle), static_cast<char*>(buffer) + total, count - total);
        if (now == 0) break;
        if (now < 0) {
            if (errno == EINTR) continue;
            *got = total;
            return tool_error_code(HostCall::read, errno);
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
        ssize_t now = ::write(descriptor_of(handle), static_cast<const char*>(buffer) + total, count - total);
        if (now < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {  // a non-blocking descriptor inherited from the caller
                pollfd ready{descriptor_of(handle), POLLOUT, 0};
                ::poll(&ready, 1, -1);
                continue;
            }
            *put = total;
            return tool_error_code(HostCall::write, errno);
        }
        total += static_cast<std::size_t>(now);
    }
    *put = total;
    return 0;
}

int seek_to(PlatformHandle handle, std::int64_t position)
{
    if (::lseek(descriptor_of(handle), static_cast<off_t>(position), SEEK_SET) < 0)
        return tool_error_code(HostCall::seek, errno);
    return 0;
}

// The blocks that a write of count new bytes may take on a file system of
// blocks of the size: its data blocks, one more for a stretch that does not
// start on a boundary, and the blocks that map them where the file system
// has no extents (ext2, ext3): up to three levels of blocks of four-byte
// block numbers, each level one block more where the stretch crosses one.
std::uint64_t blocks_taken(std::uint64_t count, std::uint64_t block)
{
    const std::uint64_t numbers_per_block = std::max<std::uint64_t>(block / 4, 2);
    std::uint64_t level = count / block + 2;
    std::uint64_t blocks = level;
    for (int depth = 0; depth < 3; ++depth) {
        level = level / numbers_per_block + 2;
        blocks += level;
    }
    return blocks;
}

// The bytes of the stretch that may need blocks that the file does not have:
// every byte past its end and, where a hole lies within the part inside the
// file (a sparse file), that whole part too.
std::int64_t bytes_newly_taken(int descriptor, const struct stat& status, std::int64_t offset, std::int64_t end)
{
    const std::int64_t size = status.st_size;
    const std::int64_t past_end = end > size ? end - std::max(offset, size) : 0;
    const std::int64_t inside_end = std::min(end, size);
    if (offset >= inside_end) return past_end;
    const off_t hole = ::lseek(descriptor, offset, SEEK_HOLE);
    // A file system that tells no holes makes a sparse file look whole; its
    // blocks tell that it is not.
    const bool sparse = (hole >= 0 && hole < inside_end) || status.st_blocks * 512 < size;
    return past_end + (sparse ? inside_end - offset : 0);
}

// Room where the file system cannot reserve it (ext2, ext3, many network and
// FUSE file systems): the largest file that it takes, which a move to the
// stretch's end tells (Linux refuses a position past it), and the blocks
// that the write may newly take against the free blocks that it leaves to an
// ordinary user (df's "Avail"). 0 where it tells no free space at all.
int room_without_reserving(int descriptor, const struct stat& status, std::int64_t offset, std::int64_t end)
{
    const off_t here = ::lseek(descriptor, 0, SEEK_CUR);
    const bool end_within_limit = ::lseek(descriptor, end, SEEK_SET) >= 0 || errno != EINVAL;
    const std::int64_t new_bytes = end_within_limit ? bytes_newly_taken(descriptor, status, offset, end) : 0;
    ::lseek(descriptor, here, SEEK_SET);  // the moves above leave no trace
    if (!end_within_limit) return error_code::short_write;
    if (new_bytes == 0) return 0;  // a patch within the file's own blocks
    struct statvfs volume {};
    if (::fstatvfs(descriptor, &volume) != 0 || volume.f_blocks == 0) return 0;
    const std::uint64_t block = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
    if (block == 0) return 0;
    return blocks_taken(static_cast<std::uint64_t>(new_bytes), block) > volume.f_bavail ? error_code::short_write : 0;
}

int reserve_room(PlatformHandle handle, const char*, std::int64_t offset, std::int64_t length)
{
    const int descriptor = descriptor_of(handle);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) return tool_error_code(HostCall::reserve, errno);
    if (!S_ISREG(status.st_mode)) return 0;  // a block device has all its room already
    const std::int64_t end = offset + length;
    rlimit size_limit {};
    if (::getrlimit(RLIMIT_FSIZE, &size_limit) == 0 && size_limit.rlim_cur != RLIM_INFINITY &&
        static_cast<std::uint64_t>(end) > size_limit.rlim_cur)
        return error_code::short_write;
    // KEEP_SIZE fills the holes of a sparse file and reserves blocks past the
    // end while size and bytes stay as they are.
    int outcome;
    do {
        outcome = ::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, offset, length);
    } while (outcome != 0 && errno == EINTR);
    const int reserve_error = errno;
    // Some file systems (ext4, ext2 and ext3 through its driver) mark the file
    // modified even where they reserve nothing, no room or no reservation at
    // all: the file keeps the time of its last true change.
    struct stat after {};
    if (::fstat(descriptor, &after) == 0 && (after.st_mtim.tv_sec != status.st_mtim.tv_sec ||
                                             after.st_mtim.tv_nsec != status.st_mtim.tv_nsec)) {
        const timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
        ::futimens(descriptor, times);
    }
    if (outcome == 0) return 0;
    if (reserve_error == EOPNOTSUPP || reserve_error == ENOSYS)
        return room_without_reserving(descriptor, status, offset, end);
    return tool_error_code(HostCall::reserve, reserve_error);
}

int flush_to_disk(PlatformHandle handle)
{
    int outcome;
    do {
        outcome = ::fsync(descriptor_of(handle));  // the data and the size alike
    } while (outcome != 0 && errno == EINTR);
    return outcome == 0 ? 0 : tool_error_code(HostCall::flush, errno);
}

std::int64_t size_of(PlatformHandle handle)
{
    int descriptor = descriptor_of(handle);
    off_t here = ::lseek(descriptor, 0, SEEK_CUR);
    off_t end = ::lseek(descriptor, 0, SEEK_END);
    ::lseek(descriptor, here, SEEK_SET);
    return end;
}

int close_handle(PlatformHandle handle)
{
    if (handle == standard_output_handle || handle == standard_error_handle || handle == 0) return 0;
    // On Linux the descriptor is gone even when close reports EINTR.
    if (::close(descriptor_of(handle)) != 0 && errno != EINTR) return tool_error_code(HostCall::close, errno);
    return 0;
}

bool is_device(PlatformHandle handle)
{
    struct stat status {};
    return ::fstat(descriptor_of(handle), &status) == 0 && S_ISCHR(status.st_mode);
}

bool same_file(PlatformHandle first, PlatformHandle second)
{
    struct stat first_status {};
    struct stat second_status {};
    return ::fstat(descriptor_of(first), &first_status) == 0 &&
           ::fstat(descriptor_of(second), &second_status) == 0 &&
           first_status.st_dev == second_status.st_dev && first_status.st_ino == second_status.st_ino;
}

// An ordinary file is a regular file (through a link, its target) whose
// name does not mark it hidden.
bool hidden(const char* entry_name) { return entry_name[0] == '.' || entry_name[0] == '\0'; }

bool regular_file(int folder, const char* name, std::int64_t* size)
{
    struct stat status {};
    if (::fstatat(folder, name, &status, 0) != 0 || !S_ISREG(status.st_mode)) return false;
    *size = status.st_size;
    return true;
}

// The folder is listed through a fixed buffer: the look-up asks the heap for
// nothing.
alignas(dirent64) unsigned char listing[32768];

int find_first(const char* path, std::int64_t* size)
{
    const char* entry_pattern = last_component(path);
    if (std::strpbrk(entry_pattern, "*?") == nullptr)
        return !hidden(entry_pattern) && regular_file(AT_FDCWD, path, size) ? 0 : error_code::file_not_found;

    FolderName folder;
    if (!folder_of(path, entry_pattern, folder)) return error_code::path_not_found;
    int descriptor = ::open(folder.text[0] == '\0' ? "." : folder.text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return error_code::path_not_found;
    int status = error_code::no_more_files;
    // Entries come in the folder's own order; the first ordinary match ends the walk.
    for (;;) {
        ssize_t got = ::getdents64(descriptor, listing, sizeof listing);
        if (got <= 0) break;
        for (ssize_t at = 0; at < got && status != 0;) {
            const auto* entry = reinterpret_cast<const dirent64*>(listing + at);
            at += entry->d_reclen;
            if (!hidden(entry->d_name) && matches_wildcards(entry->d_name, entry_pattern) &&
                regular_file(descriptor, entry->d_name, size))
                status = 0;
        }
        if (status == 0) break;
    }
    ::close(descriptor);
    return status;
}

bool asks_for_usage(const char* argument) { return std::strcmp(argument, "--help") == 0; }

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
    arguments,    shown_form, open_existing, read_bytes, write_bytes,    flush_to_disk, seek_to,
    reserve_room, size_of,    close_handle,  is_device,  same_file,      find_first,    asks_for_usage,
    allocate,     install_handlers, terminate,
};

Platform platform = host_platform;
