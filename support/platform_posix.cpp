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
#include <iterator>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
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
    bool puts_bytes = call == HostCall::write || call == HostCall::reserve || call == HostCall::flush ||
                      call == HostCall::create;
    // Nothing is wrong with the file: a kind of file without a cache of its
    // own needs no flush.
    if (call == HostCall::flush && (host_error == EINVAL || host_error == EROFS)) return 0;
    switch (host_error) {
    case ENOSPC:
    case EDQUOT:
        // A full medium: what DOS calls a short write.
        return puts_bytes || call == HostCall::open ? error_code::short_write : error_code::general_failure;
    case EFBIG:
        // A file-size limit, likewise.
        return puts_bytes ? error_code::short_write : error_code::general_failure;
    case EEXIST: return error_code::file_exists;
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

// The file that the name leads to: a symbolic link at its end followed, so
// that every name of it finds the same place beside it.
int file_place(const char* name, char* place, std::size_t capacity, std::size_t* entry_at)
{
    struct stat status {};
    char resolved[PATH_MAX];
    const char* path = name;
    if (::lstat(name, &status) == 0 && S_ISLNK(status.st_mode) && ::realpath(name, resolved) != nullptr) path = resolved;
    const std::size_t length = std::strlen(path);
    if (length >= capacity) return error_code::path_not_found;
    std::memcpy(place, path, length + 1);
    *entry_at = static_cast<std::size_t>(last_component(place) - place);
    return 0;
}

// A standard handle closed by the caller must stay closed: text for standard
// output must never land in a file that a tool opened.
int move_past_standard_handles(int& descriptor)
{
    if (descriptor > standard_error_handle) return 0;
    int moved = ::fcntl(descriptor, F_DUPFD_CLOEXEC, standard_error_handle + 1);
    if (moved < 0) return tool_error_code(HostCall::open, errno);
    ::close(descriptor);
    descriptor = moved;
    return 0;
}

int open_existing(const char* name, AccessMode mode, PlatformHandle* handle)
{
    // O_NONBLOCK so that a FIFO cannot hold the open; cleared again below.
    int flags = (mode == AccessMode::read_only ? O_RDONLY : O_RDWR) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    int descriptor;
    for (;;) {
        descriptor = ::open(name, flags);
        if (descriptor >= 0 || errno != EWOULDBLOCK) {
            if (descriptor < 0 && errno == EINTR) continue;
            break;
        }
        // Another program holds a lease on the file (a file server, say),
        // which the open has asked it to give up: wait for that, as a
        // blocking open would, and open again.
        ::poll(nullptr, 0, 10);
    }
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
    else
        refusal = move_past_standard_handles(descriptor);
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

int begin_flush(PlatformHandle handle, std::int64_t offset, std::int64_t length)
{
    // A hint: a kind of file that takes none needs none.
    ::sync_file_range(descriptor_of(handle), offset, length, SYNC_FILE_RANGE_WRITE);
    return 0;
}

std::int64_t size_of(PlatformHandle handle)
{
    int descriptor = descriptor_of(handle);
    off_t here = ::lseek(descriptor, 0, SEEK_CUR);
    off_t end = ::lseek(descriptor, 0, SEEK_END);
    ::lseek(descriptor, here, SEEK_SET);
    return end;
}

// The blocks that a write of count new bytes may take on a file system of
// blocks of the size: its data blocks, one more for a stretch that does not
// start on a boundary, and the blocks that map them where the file system
// has no extents (ext2, ext3): up to three levels of blocks of four-byte
// block numbers, each level one block more where the stretch crosses one.
std::uint64_t blocks_taken(std::uint64_t count, std::uint64_t block)
{
    if (count == 0) return 0;
    const std::uint64_t numbers_per_block = std::max<std::uint64_t>(block / 4, 2);
    std::uint64_t level = count / block + 2;
    std::uint64_t blocks = level;
    for (int depth = 0; depth < 3; ++depth) {
        level = level / numbers_per_block + 2;
        blocks += level;
    }
    return blocks;
}

// The file's time of last change set back to what it was before: a failed
// or a successful reservation marks the file changed on some file systems,
// ext4 among them.
void keep_time(int descriptor, const struct stat& before)
{
    struct stat after {};
    if (::fstat(descriptor, &after) == 0 && (after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
                                             after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)) {
        const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
        ::futimens(descriptor, times);
    }
}

// A truncation, even to the size the file has, lets ext4, btrfs, xfs and
// tmpfs go of the blocks set aside past its end.
int cut_to(int descriptor, std::int64_t size)
{
    int outcome;
    do {
        outcome = ::ftruncate(descriptor, static_cast<off_t>(size));
    } while (outcome != 0 && errno == EINTR);
    return outcome == 0 ? 0 : tool_error_code(HostCall::write, errno);
}

// Copy-on-write file systems write an overwritten block anew: a stretch
// within the file takes as much room as one past its end.
bool copies_on_write(int descriptor)
{
    constexpr long btrfs_magic = 0x9123683E;
    constexpr long zfs_magic = 0x2FC12FC1;
    constexpr long bcachefs_magic = static_cast<long>(0xCA451A4E);
    struct statfs volume {};
    if (::fstatfs(descriptor, &volume) != 0) return false;
    const long type = static_cast<long>(volume.f_type);
    if (type != btrfs_magic && type != zfs_magic && type != bcachefs_magic) return false;
    int attributes = 0;  // a file marked to be overwritten in place is not copied
    return !(::ioctl(descriptor, FS_IOC_GETFLAGS, &attributes) == 0 && (attributes & FS_NOCOW_FL) != 0);
}

// The bytes of [offset, end) inside the file, in whole blocks, that no
// block of the file holds yet (its holes), as the file's extents tell;
// -1 where the file system tells none.
std::int64_t hole_bytes_by_extents(int descriptor, std::int64_t offset, std::int64_t end, std::uint64_t block)
{
    const auto first = static_cast<std::int64_t>(static_cast<std::uint64_t>(offset) / block * block);
    const auto last = static_cast<std::int64_t>((static_cast<std::uint64_t>(end) + block - 1) / block * block);
    constexpr std::uint32_t extents_asked = 32;
    alignas(fiemap) unsigned char request[sizeof(fiemap) + extents_asked * sizeof(fiemap_extent)];
    auto* map = reinterpret_cast<fiemap*>(request);
    std::int64_t held = 0;
    std::int64_t from = first;
    while (from < last) {
        std::memset(request, 0, sizeof request);
        map->fm_start = static_cast<std::uint64_t>(from);
        map->fm_length = static_cast<std::uint64_t>(last - from);
        map->fm_extent_count = extents_asked;
        if (::ioctl(descriptor, FS_IOC_FIEMAP, map) != 0) return -1;
        if (map->fm_mapped_extents == 0) break;
        const fiemap_extent* extent = map->fm_extents;
        for (std::uint32_t i = 0; i < map->fm_mapped_extents; ++i, ++extent) {
            const auto begin = std::max(from, static_cast<std::int64_t>(extent->fe_logical));
            const auto stop = std::min(last, static_cast<std::int64_t>(extent->fe_logical + extent->fe_length));
            if (stop > begin) held += stop - begin;
        }
        const fiemap_extent& final_extent = map->fm_extents[map->fm_mapped_extents - 1];
        const auto next = static_cast<std::int64_t>(final_extent.fe_logical + final_extent.fe_length);
        if ((final_extent.fe_flags & FIEMAP_EXTENT_LAST) != 0 || next <= from) break;
        from = next;
    }
    return std::max<std::int64_t>(0, last - first - held);
}

// The same as the moves to holes and data tell it; -1 where they find none,
// which a file system that does not tell them says of every file.
std::int64_t hole_bytes_by_moves(int descriptor, std::int64_t offset, std::int64_t end)
{
    std::int64_t holes = 0;
    for (std::int64_t at = offset; at < end;) {
        const off_t hole = ::lseek(descriptor, at, SEEK_HOLE);
        if (hole < 0) return -1;
        if (hole >= end) break;
        off_t data = ::lseek(descriptor, hole, SEEK_DATA);
        if (data < 0) data = static_cast<off_t>(end);  // no data follows
        holes += std::min<std::int64_t>(data, end) - hole;
        at = data;
    }
    return holes > 0 ? holes : -1;
}

// The bytes of the stretch inside the file that a write may newly take room
// for: on a copy-on-write file system all of them, else the holes that it
// covers; where nothing tells the holes, all of them in a file whose blocks
// do not cover its size.
std::int64_t inside_bytes_taken(int descriptor, const struct stat& status, std::int64_t offset, std::int64_t end,
                                std::uint64_t block)
{
    if (offset >= end) return 0;
    if (copies_on_write(descriptor)) return end - offset;
    const off_t here = ::lseek(descriptor, 0, SEEK_CUR);
    std::int64_t holes = hole_bytes_by_extents(descriptor, offset, end, block);
    if (holes < 0) holes = hole_bytes_by_moves(descriptor, offset, end);
    ::lseek(descriptor, here, SEEK_SET);  // the moves above leave no trace
    if (holes >= 0) return holes;
    return status.st_blocks * 512 < status.st_size ? end - offset : 0;
}

// The blocks that the volume leaves to an ordinary user (df's "Avail"), and
// their size; false where it tells none.
struct VolumeRoom {
    std::uint64_t available_blocks;
    std::uint64_t block;
};

bool volume_room(const struct statvfs& volume, VolumeRoom& room)
{
    room.block = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
    room.available_blocks = volume.f_bavail;
    return volume.f_blocks != 0 && room.block != 0;
}

// Room for a new file of extra bytes in the folder of the named file's own
// place, and the volume it lies on.
struct FolderRoom {
    bool told;
    dev_t device;
    VolumeRoom room;
};

FolderRoom folder_room(const char* name)
{
    FolderRoom folder_room{false, 0, {0, 0}};
    char place[PATH_MAX];
    std::size_t entry_at = 0;
    FolderName folder;
    struct stat status {};
    struct statvfs volume {};
    if (file_place(name, place, sizeof place, &entry_at) != 0 || !folder_of(place, place + entry_at, folder)) return folder_room;
    const char* path = folder.text[0] == '\0' ? "." : folder.text;
    if (::stat(path, &status) != 0 || ::statvfs(path, &volume) != 0) return folder_room;
    folder_room.device = status.st_dev;
    folder_room.told = volume_room(volume, folder_room.room);
    return folder_room;
}

// The early refusal. A block device has the room up to its end. A file
// has it within the file-size limit (ulimit -f) and the largest file that
// the file system takes, where the free blocks that the volume leaves to an
// ordinary user cover those that the stretch may newly take (past the end,
// the holes that it covers, and on a copy-on-write file system all of it)
// and those of the new file beside it (on its folder's volume, which is
// mostly the same); and then where the file system sets the blocks past the
// end aside (fallocate, keeping the size), or cannot.
int reserve_room(PlatformHandle handle, const char* name, std::int64_t offset, std::int64_t length, std::int64_t extra)
{
    const int descriptor = descriptor_of(handle);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) return tool_error_code(HostCall::reserve, errno);
    const std::int64_t end = offset + length;
    const FolderRoom beside = extra > 0 ? folder_room(name) : FolderRoom{false, 0, {0, 0}};
    if (!S_ISREG(status.st_mode)) {
        if (end > size_of(handle)) return error_code::short_write;  // past the device's end
        return beside.told && blocks_taken(static_cast<std::uint64_t>(extra), beside.room.block) >
                                  beside.room.available_blocks
                   ? error_code::short_write
                   : 0;
    }
    rlimit size_limit {};
    if (::getrlimit(RLIMIT_FSIZE, &size_limit) == 0 && size_limit.rlim_cur != RLIM_INFINITY &&
        (static_cast<std::uint64_t>(end) > size_limit.rlim_cur || static_cast<std::uint64_t>(extra) > size_limit.rlim_cur))
        return error_code::short_write;
    // Linux refuses to move past the largest file that the file system takes.
    const off_t here = ::lseek(descriptor, 0, SEEK_CUR);
    const bool end_within_limit = ::lseek(descriptor, end, SEEK_SET) >= 0 || errno != EINVAL;
    ::lseek(descriptor, here, SEEK_SET);
    if (!end_within_limit) return error_code::short_write;

    const std::int64_t size = status.st_size;
    const std::int64_t past_end = end > size ? end - std::max(offset, size) : 0;
    // First what the volume tells, which changes nothing.
    struct statvfs volume {};
    VolumeRoom room{0, 0};
    if (::fstatvfs(descriptor, &volume) == 0 && volume_room(volume, room)) {
        const std::int64_t inside = inside_bytes_taken(descriptor, status, offset, std::min(end, size), room.block);
        const std::uint64_t needed = blocks_taken(static_cast<std::uint64_t>(past_end + inside), room.block);
        bool fits = needed <= room.available_blocks;
        if (beside.told) {
            const std::uint64_t for_extra = blocks_taken(static_cast<std::uint64_t>(extra), beside.room.block);
            if (beside.device == status.st_dev) fits = needed + for_extra <= room.available_blocks;
            else fits = fits && for_extra <= beside.room.available_blocks;
        }
        if (!fits) return error_code::short_write;
    }
    // Then the blocks past the end set aside, where the file system can
    // (which also meets a quota, which the free blocks do not show).
    if (past_end == 0) return 0;
    int outcome;
    do {
        outcome = ::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, std::max(offset, size), past_end);
    } while (outcome != 0 && errno == EINTR);
    const int reserve_error = errno;
    keep_time(descriptor, status);
    if (outcome == 0 || reserve_error == EOPNOTSUPP || reserve_error == ENOSYS) return 0;
    // Some of the blocks may have been set aside before it failed.
    cut_to(descriptor, size);
    keep_time(descriptor, status);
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

// The entry's path, its folder part as given; "" where it does not fit.
void found_path(std::string_view folder, std::string_view entry, char* found, std::size_t capacity)
{
    if (capacity == 0) return;
    found[0] = '\0';
    if (folder.size() + entry.size() >= capacity) return;
    std::memcpy(found, folder.data(), folder.size());
    std::memcpy(found + folder.size(), entry.data(), entry.size());
    found[folder.size() + entry.size()] = '\0';
}

int find_first(const char* path, std::int64_t* size, char* found, std::size_t capacity)
{
    const char* entry_pattern = last_component(path);
    if (std::strpbrk(entry_pattern, "*?") == nullptr) {
        if (hidden(entry_pattern) || !regular_file(AT_FDCWD, path, size)) return error_code::file_not_found;
        found_path(path, "", found, capacity);
        return 0;
    }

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
                regular_file(descriptor, entry->d_name, size)) {
                status = 0;
                found_path(folder.text, entry->d_name, found, capacity);
            }
        }
        if (status == 0) break;
    }
    ::close(descriptor);
    return status;
}

bool asks_for_usage(const char* argument) { return std::strcmp(argument, "--help") == 0; }

void* allocate(std::size_t size) { return std::malloc(size); }

// Readable by those who may read the file it keeps bytes of, written by its
// maker alone.
int create_new(const char* name, PlatformHandle like, PlatformHandle* handle)
{
    struct stat like_status {};
    const mode_t mode = ::fstat(descriptor_of(like), &like_status) == 0 ? 0600 | (like_status.st_mode & 0044) : 0600;
    int descriptor;
    do {
        // Never through a link that someone put in its place.
        descriptor = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return errno == ENOENT ? missing_name_code(name) : tool_error_code(HostCall::create, errno);
    ::fchmod(descriptor, mode);  // past the caller's umask
    int refusal = move_past_standard_handles(descriptor);
    if (refusal != 0) {
        ::close(descriptor);
        ::unlink(name);
        return refusal;
    }
    *handle = descriptor;
    return 0;
}

int remove_file(const char* name) { return ::unlink(name) == 0 ? 0 : tool_error_code(HostCall::open, errno); }

int flush_folder(const char* name)
{
    FolderName folder;
    if (!folder_of(name, last_component(name), folder)) return error_code::path_not_found;
    const int descriptor = ::open(folder.text[0] == '\0' ? "." : folder.text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return tool_error_code(HostCall::open, errno);
    const int code = flush_to_disk(descriptor);
    ::close(descriptor);
    return code;
}

// The file systems that keep their files on a disk, as the volume's type
// tells; any other (a file system in memory, as /dev's, or one that cannot
// tell: FUSE, an overlay, a network's) is taken to lose them at a power cut.
// The type is taken as its 32 bits: statfs's field is 32 bits wide on a
// 32-bit host, where the magic numbers past 2^31 come negative.
bool on_a_disk(std::uint32_t type)
{
    constexpr std::uint32_t disk_types[] = {EXT4_SUPER_MAGIC,  XFS_SUPER_MAGIC,      BTRFS_SUPER_MAGIC,    F2FS_SUPER_MAGIC,
                                            MSDOS_SUPER_MAGIC, EXFAT_SUPER_MAGIC,    NILFS_SUPER_MAGIC,    REISERFS_SUPER_MAGIC,
                                            UDF_SUPER_MAGIC,   0x2FC12FC1 /* zfs */, 0xCA451A4E /* bcachefs */,
                                            0x7366746E /* ntfs3 */, 0x3153464A /* jfs */};
    return std::find(std::begin(disk_types), std::end(disk_types), type) != std::end(disk_types);
}

// A device's bytes outlive a power cut; the folder of its name (in /dev, in
// memory) mostly does not.
bool lasts_as_long(const char* name, PlatformHandle file)
{
    struct stat status {};
    if (::fstat(descriptor_of(file), &status) != 0) return false;
    if (!S_ISBLK(status.st_mode)) return true;
    FolderName folder;
    struct statfs volume {};
    return folder_of(name, last_component(name), folder) &&
           ::statfs(folder.text[0] == '\0' ? "." : folder.text, &volume) == 0 &&
           on_a_disk(static_cast<std::uint32_t>(volume.f_type));
}

int lock_file(PlatformHandle handle, LockKind kind)
{
    const int operation = kind == LockKind::exclusive ? LOCK_EX : kind == LockKind::shared ? LOCK_SH : LOCK_SH | LOCK_NB;
    int outcome;
    do {
        outcome = ::flock(descriptor_of(handle), operation);
    } while (outcome != 0 && errno == EINTR);
    if (outcome == 0 || errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return 0;
    if (errno == EWOULDBLOCK) return error_code::lock_violation;
    return tool_error_code(HostCall::open, errno);
}

bool same_file(PlatformHandle one, PlatformHandle other)
{
    struct stat one_status {};
    struct stat other_status {};
    return ::fstat(descriptor_of(one), &one_status) == 0 && ::fstat(descriptor_of(other), &other_status) == 0 &&
           one_status.st_dev == other_status.st_dev && one_status.st_ino == other_status.st_ino;
}

int modification_time(PlatformHandle handle, FileTime* time)
{
    struct stat status {};
    if (::fstat(descriptor_of(handle), &status) != 0) return tool_error_code(HostCall::open, errno);
    *time = {static_cast<std::int64_t>(status.st_mtim.tv_sec), static_cast<std::int32_t>(status.st_mtim.tv_nsec)};
    return 0;
}

int set_modification_time(PlatformHandle handle, FileTime time)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(time.seconds), time.nanoseconds}};
    return ::futimens(descriptor_of(handle), times) == 0 ? 0 : tool_error_code(HostCall::write, errno);
}

int set_size(PlatformHandle handle, std::int64_t size) { return cut_to(descriptor_of(handle), size); }

void (*break_routine)() = nullptr;

void on_interrupt(int) { break_routine(); }

void install_handlers(void (*on_break)())
{
    break_routine = on_break;
    struct sigaction interrupt {};
    interrupt.sa_handler = on_interrupt;
    sigemptyset(&interrupt.sa_mask);
    // The keyboard's break and the system's requests to stop: the terminal
    // closed, a stop asked for by kill or at shutdown, Ctrl-\.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(signal_number, &interrupt, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void terminate(int status) { ::_exit(status); }

}  // namespace

const Platform host_platform = {
    .arguments = arguments,
    .shown_form = shown_form,
    .open_existing = open_existing,
    .read = read_bytes,
    .write = write_bytes,
    .flush = flush_to_disk,
    .begin_flush = begin_flush,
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
    .lasts_as_long = lasts_as_long,
    .lock = lock_file,
    .same_file = same_file,
    .modification_time = modification_time,
    .set_modification_time = set_modification_time,
    .set_size = set_size,
    .install_handlers = install_handlers,
    .terminate = terminate,
};

Platform platform = host_platform;
