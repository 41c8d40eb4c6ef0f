// The tests' FUSE file system: a process of its own that reads the kernel's
// requests from /dev/fuse and answers each from the backing folder, with
// system calls alone. Nodes are the backing folder's entries by name (the
// folder itself is node 1); nothing is cached by the kernel (every time-out
// is 0), so that each size and time is the backing file's own.

#include "tests/fuse_medium.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Mounts a one-level FUSE view of a folder and serves it from a forked child that handles one
// request at a time, so its state needs no locks. The constructor mounts, reads the kernel's first
// message itself and forks only if that message is readable; the child answers it and then loops
// over read and serve until the device reports the unmount. serve decodes a request, does the work
// on the backing folder, and sends the result through answer, directly or by way of answer_attr
// and answer_entry. The state lives in the child alone: the name table only grows, and open files
// are known to the kernel by the child's own descriptor numbers. The destructor unmounts first and
// stops the child afterwards.
struct Server {
    int device;
    std::string backing;
    FuseMedium::Settings settings;
    std::vector<std::string> names;  // node n + 2 is names[n]
    std::vector<unsigned char> reply;
};

// An empty string means that the node is unknown. Node 0 also ends there, as 0 - 2 wraps round to
// a huge index that fails the range check.
std::string backing_path(const Server& server, std::uint64_t node)
{
    if (node == FUSE_ROOT_ID) return server.backing;
    const std::size_t index = node - 2;
    return index < server.names.size() ? server.backing + "/" + server.names[index] : std::string();
}

// Finds the name's node or appends the name: the first name becomes node 2, as the size is 1 after
// the push. Names are not erased, even on FUSE_UNLINK, because a node number is a position in the
// table and erasing one would shift the numbers the kernel still holds. A name made again after
// its removal gets its old number.
std::uint64_t node_of(Server& server, const std::string& name)
{
    for (std::size_t i = 0; i < server.names.size(); ++i)
        if (server.names[i] == name) return i + 2;
    server.names.push_back(name);
    return server.names.size() + 1;
}

// The inode number reported is the node, not the backing file's own, so a file seen through the
// mount differs in identity from the same file in its folder.
void fill_attr(fuse_attr& attr, const struct stat& status, std::uint64_t node)
{
    attr = {};
    attr.ino = node;
    attr.size = static_cast<std::uint64_t>(status.st_size);
    attr.blocks = static_cast<std::uint64_t>(status.st_blocks);
    attr.atime = static_cast<std::uint64_t>(status.st_atim.tv_sec);
    attr.atimensec = static_cast<std::uint32_t>(status.st_atim.tv_nsec);
    attr.mtime = static_cast<std::uint64_t>(status.st_mtim.tv_sec);
    attr.mtimensec = static_cast<std::uint32_t>(status.st_mtim.tv_nsec);
    attr.ctime = static_cast<std::uint64_t>(status.st_ctim.tv_sec);
    attr.ctimensec = static_cast<std::uint32_t>(status.st_ctim.tv_nsec);
    attr.mode = status.st_mode;
    attr.nlink = static_cast<std::uint32_t>(status.st_nlink);
    attr.uid = status.st_uid;
    attr.gid = status.st_gid;
    attr.blksize = 4096;
}

void answer(Server& server, const fuse_in_header& in, int error, const void* body = nullptr, std::size_t length = 0)
{
    server.reply.resize(sizeof(fuse_out_header) + length);
    fuse_out_header out{static_cast<std::uint32_t>(server.reply.size()), -error, in.unique};
    // A failed request is answered by the header alone, so its length must not count a body.
    if (error != 0) out.len = sizeof out;
    std::memcpy(server.reply.data(), &out, sizeof out);
    if (error == 0 && length > 0) std::memcpy(server.reply.data() + sizeof out, body, length);
    (void)!::write(server.device, server.reply.data(), out.len);
}

// Returns 0 or an errno value. lstat describes a symbolic link itself rather than what it points
// to.
int stat_node(const Server& server, std::uint64_t node, struct stat& status)
{
    const std::string path = backing_path(server, node);
    if (path.empty()) return ENOENT;
    return ::lstat(path.c_str(), &status) == 0 ? 0 : errno;
}

void answer_attr(Server& server, const fuse_in_header& in)
{
    struct stat status {};
    if (int error = stat_node(server, in.nodeid, status); error != 0) return answer(server, in, error);
    fuse_attr_out out{};
    fill_attr(out.attr, status, in.nodeid);
    answer(server, in, 0, &out, sizeof out);
}

// Answers a lookup, or a create when opened is given: the kernel then expects the open reply
// directly behind the entry, which the struct below lays out. Without it only the entry part is
// sent, as a lookup's reply must have exactly that length.
void answer_entry(Server& server, const fuse_in_header& in, const std::string& name, fuse_open_out* opened = nullptr)
{
    const std::uint64_t node = node_of(server, name);
    struct stat status {};
    if (int error = stat_node(server, node, status); error != 0) return answer(server, in, error);
    struct {
        fuse_entry_out entry;
        fuse_open_out open;
    } out{};
    out.entry.nodeid = node;
    fill_attr(out.entry.attr, status, node);
    if (opened != nullptr) out.open = *opened;
    answer(server, in, 0, &out, opened != nullptr ? sizeof out : sizeof out.entry);
}

// With direct I/O the kernel's page cache is bypassed, so a read through the mount sees bytes
// written to the backing file behind its back.
std::uint32_t open_flags(const Server& server) { return server.settings.direct_io ? FOPEN_DIRECT_IO : 0; }

// A write or a size past the limit: cut at it, or refused at it.
std::int64_t allowed_bytes(const Server& server, std::uint64_t offset, std::uint64_t count)
{
    const auto limit = static_cast<std::uint64_t>(server.settings.file_limit);
    // Returning here first keeps limit - offset below from wrapping, and comparing with the
    // difference avoids an overflow of offset + count. With a limit of 1048576, 131072 bytes at
    // offset 950000 are cut to 98576, and at offset 1048576 to 0.
    if (offset >= limit) return 0;
    return static_cast<std::int64_t>(count < limit - offset ? count : limit - offset);
}

void serve(Server& server, const unsigned char* request)
{
    // The header and the bodies are copied out, not cast in place, as the request is a plain byte
    // buffer.
    fuse_in_header in;
    std::memcpy(&in, request, sizeof in);
    const unsigned char* body = request + sizeof in;
    auto as = [&](auto& value) { std::memcpy(&value, body, sizeof value); };
    switch (in.opcode) {
    case FUSE_INIT: {
        fuse_init_in init{};
        // The length of this body depends on the kernel's version, so no more is copied than was
        // sent, and fields that an older kernel lacks stay 0.
        std::memcpy(&init, body, std::min<std::size_t>(sizeof init, in.len - sizeof in));
        fuse_init_out out{};
        out.major = FUSE_KERNEL_VERSION;
        out.minor = FUSE_KERNEL_MINOR_VERSION;
        out.max_readahead = init.max_readahead;
        // The request buffer of 1 MiB must hold a write of this size with its headers; raise the
        // two together. A patch of 200000 bytes thus comes in at least two writes.
        out.max_write = 128 * 1024;
        out.time_gran = 1;
        out.max_background = 16;
        out.congestion_threshold = 12;
        return answer(server, in, 0, &out, sizeof out);
    }
    // The name is checked before answer_entry, so that a name that doesn't exist gets no place in
    // the table. The parent node is not consulted: names are looked up directly in the backing
    // folder.
    case FUSE_LOOKUP: {
        const std::string name(reinterpret_cast<const char*>(body));
        struct stat status {};
        if (::lstat((server.backing + "/" + name).c_str(), &status) != 0) return answer(server, in, errno);
        return answer_entry(server, in, name);
    }
    case FUSE_FORGET:
    case FUSE_BATCH_FORGET:
    case FUSE_INTERRUPT: return;  // no answer is asked for
    case FUSE_GETATTR: return answer_attr(server, in);
    // The size is set before the times, because truncating changes the modification time and would
    // undo a time set in the same request.
    case FUSE_SETATTR: {
        fuse_setattr_in set{};
        as(set);
        const std::string path = backing_path(server, in.nodeid);
        if ((set.valid & FATTR_SIZE) != 0) {
            // A size can't be met in part as a write can, so one that would be cut is refused
            // whole, before the file is touched.
            if (allowed_bytes(server, 0, set.size) < static_cast<std::int64_t>(set.size))
                return answer(server, in, server.settings.past_limit_error);
            if (::truncate(path.c_str(), static_cast<off_t>(set.size)) != 0) return answer(server, in, errno);
        }
        if ((set.valid & FATTR_MODE) != 0 && ::chmod(path.c_str(), set.mode & 07777) != 0) return answer(server, in, errno);
        if ((set.valid & (FATTR_ATIME | FATTR_MTIME)) != 0) {
            // UTIME_OMIT leaves alone whichever time the request doesn't name.
            timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
            if ((set.valid & FATTR_ATIME) != 0)
                times[0] = (set.valid & FATTR_ATIME_NOW) != 0 ? timespec{0, UTIME_NOW}
                                                               : timespec{static_cast<time_t>(set.atime), static_cast<long>(set.atimensec)};
            if ((set.valid & FATTR_MTIME) != 0)
                times[1] = (set.valid & FATTR_MTIME_NOW) != 0 ? timespec{0, UTIME_NOW}
                                                               : timespec{static_cast<time_t>(set.mtime), static_cast<long>(set.mtimensec)};
            if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return answer(server, in, errno);
        }
        return answer_attr(server, in);
    }
    case FUSE_OPEN: {
        fuse_open_in open_in{};
        as(open_in);
        // Only flags that matter to the backing descriptor are passed on; creating a file is left
        // to FUSE_CREATE.
        const int flags = static_cast<int>(open_in.flags) & (O_ACCMODE | O_APPEND | O_TRUNC);
        const int file = ::open(backing_path(server, in.nodeid).c_str(), flags | O_CLOEXEC);
        if (file < 0) return answer(server, in, errno);
        // The descriptor itself serves as the file handle. The kernel sends it back with each
        // read, write and fsync, and it stays open until FUSE_RELEASE.
        fuse_open_out out{static_cast<std::uint64_t>(file), open_flags(server), 0};
        return answer(server, in, 0, &out, sizeof out);
    }
    case FUSE_CREATE: {
        fuse_create_in create{};
        as(create);
        // The name, ending in a zero byte, follows the fixed part of the body.
        const std::string name(reinterpret_cast<const char*>(body + sizeof create));
        const int flags = static_cast<int>(create.flags) & (O_ACCMODE | O_APPEND | O_TRUNC | O_EXCL);
        const int file = ::open((server.backing + "/" + name).c_str(), flags | O_CREAT | O_CLOEXEC, create.mode & 07777);
        if (file < 0) return answer(server, in, errno);
        fuse_open_out opened{static_cast<std::uint64_t>(file), open_flags(server), 0};
        return answer_entry(server, in, name, &opened);
    }
    case FUSE_READ: {
        fuse_read_in read_in{};
        as(read_in);
        std::vector<unsigned char> bytes(read_in.size);
        const ssize_t got = ::pread(static_cast<int>(read_in.fh), bytes.data(), bytes.size(), static_cast<off_t>(read_in.offset));
        if (got < 0) return answer(server, in, errno);
        // Fewer bytes than asked for, or none, tell the kernel that the file ends there.
        return answer(server, in, 0, bytes.data(), static_cast<std::size_t>(got));
    }
    case FUSE_WRITE: {
        fuse_write_in write_in{};
        as(write_in);
        const std::int64_t allowed = allowed_bytes(server, write_in.offset, write_in.size);
        // The error is given only when nothing fits. A write that straddles the limit is stored up
        // to it and answered with the short count, so the writer meets the error when it goes on
        // from there. An empty write passes.
        if (allowed == 0 && write_in.size > 0) return answer(server, in, server.settings.past_limit_error);
        const ssize_t put = ::pwrite(static_cast<int>(write_in.fh), body + sizeof write_in, static_cast<std::size_t>(allowed),
                                     static_cast<off_t>(write_in.offset));
        if (put < 0) return answer(server, in, errno);
        fuse_write_out out{static_cast<std::uint32_t>(put), 0};
        return answer(server, in, 0, &out, sizeof out);
    }
    case FUSE_RELEASE: {
        fuse_release_in release{};
        as(release);
        ::close(static_cast<int>(release.fh));
        return answer(server, in, 0);
    }
    // Nothing is left to do for these: writes have already gone to the backing file, a folder's
    // handle holds no resource, and default_permissions has the kernel check access itself.
    case FUSE_FLUSH:
    case FUSE_RELEASEDIR:
    case FUSE_ACCESS: return answer(server, in, 0);
    case FUSE_FSYNC: {
        fuse_fsync_in sync_in{};
        as(sync_in);
        return answer(server, in, ::fsync(static_cast<int>(sync_in.fh)) == 0 ? 0 : errno);
    }
    case FUSE_FSYNCDIR: {
        const int folder = ::open(server.backing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // The error is taken before close, which could overwrite errno.
        const int error = folder >= 0 && ::fsync(folder) == 0 ? 0 : errno;
        if (folder >= 0) ::close(folder);
        return answer(server, in, error);
    }
    case FUSE_UNLINK: {
        const std::string name(reinterpret_cast<const char*>(body));
        return answer(server, in, ::unlink((server.backing + "/" + name).c_str()) == 0 ? 0 : errno);
    }
    case FUSE_OPENDIR: {
        fuse_open_out out{};
        return answer(server, in, 0, &out, sizeof out);
    }
    // Each request opens the folder anew and walks it from the start. The offset counts the
    // entries already delivered: with offset 2 the first two are skipped, and the third carries 3
    // as the offset to resume from. An empty reply ends the listing.
    case FUSE_READDIR: {
        fuse_read_in read_in{};
        as(read_in);
        std::vector<unsigned char> listing;
        DIR* folder = ::opendir(server.backing.c_str());
        std::uint64_t index = 0;
        while (const dirent* entry = folder != nullptr ? ::readdir(folder) : nullptr) {
            if (++index <= read_in.offset) continue;
            const std::size_t name_length = std::strlen(entry->d_name);
            // Records are padded to a multiple of 8 bytes: the name starts at byte 24, so a name
            // of 3 letters takes 32 bytes, not 27. The resize below fills the padding with zeros.
            const std::size_t size = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + name_length);
            // An entry that doesn't fit is left for the next request, whose offset will point just
            // before it.
            if (listing.size() + size > read_in.size) break;
            const std::size_t at = listing.size();
            listing.resize(at + size, 0);
            const std::uint64_t head[2] = {entry->d_ino, index};
            const std::uint32_t kind[2] = {static_cast<std::uint32_t>(name_length), entry->d_type};
            std::memcpy(listing.data() + at, head, sizeof head);  // ino, off
            std::memcpy(listing.data() + at + sizeof head, kind, sizeof kind);  // namelen, type
            std::memcpy(listing.data() + at + FUSE_NAME_OFFSET, entry->d_name, name_length);
        }
        if (folder != nullptr) ::closedir(folder);
        return answer(server, in, 0, listing.data(), listing.size());
    }
    // The figures are those of the backing volume, so the free space gives no hint of file_limit.
    case FUSE_STATFS: {
        struct statvfs volume {};
        if (::statvfs(server.backing.c_str(), &volume) != 0) return answer(server, in, errno);
        fuse_statfs_out out{};
        out.st.blocks = volume.f_blocks;
        out.st.bfree = volume.f_bfree;
        out.st.bavail = volume.f_bavail;
        out.st.files = volume.f_files;
        out.st.ffree = volume.f_ffree;
        out.st.bsize = static_cast<std::uint32_t>(volume.f_bsize);
        out.st.frsize = static_cast<std::uint32_t>(volume.f_frsize);
        out.st.namelen = 255;
        return answer(server, in, 0, &out, sizeof out);
    }
    case FUSE_DESTROY:
        answer(server, in, 0);
        ::_exit(0);
    default: return answer(server, in, ENOSYS);  // fallocate among them: no blocks are set aside
    }
}

}  // namespace

// Does not throw when the mount can't be had: it sets reason and returns without setting mounted,
// which callers must test before using path.
FuseMedium::FuseMedium(std::string at, std::string backing, Settings settings) : path(std::move(at))
{
    std::filesystem::create_directories(path);
    if (::geteuid() != 0) {
        reason = "only root can mount a FUSE file system of its own";
        return;
    }
    const int device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device < 0) {
        reason = std::string("no /dev/fuse: ") + std::strerror(errno);
        return;
    }
    // The descriptor ties the mount to this open device, and rootmode is octal for a directory.
    const std::string options = "fd=" + std::to_string(device) + ",rootmode=40000,user_id=0,group_id=0,default_permissions";
    if (::mount("tooltest-fuse", path.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        reason = std::string("mount: ") + std::strerror(errno);
        ::close(device);
        return;
    }
    // The kernel's first message, FUSE_INIT, is read here: where the tests
    // run in a processor emulated in user mode of the other byte order
    // (s390x under qemu-user on x86-64), every message comes byte-swapped,
    // and a server that took them for its own would leave each call on the
    // file system waiting for ever. Closing the device then ends the
    // connection, and the file system is let go.
    std::vector<unsigned char> request(1 << 20);
    ssize_t got;
    do {
        got = ::read(device, request.data(), request.size());
    } while (got < 0 && errno == EINTR);
    // Zeroed, so that a failed or short read leaves an opcode that isn't FUSE_INIT and takes the
    // failure path below.
    fuse_in_header first{};
    if (got >= static_cast<ssize_t>(sizeof first)) std::memcpy(&first, request.data(), sizeof first);
    if (first.opcode != FUSE_INIT || first.len != static_cast<std::uint32_t>(got)) {
        // FUSE_INIT is 26, or 0x1a; in the other byte order it reads as 0x1a000000, which the swap
        // turns back.
        reason = __builtin_bswap32(first.opcode) == FUSE_INIT
                     ? "the kernel's FUSE messages come in the other byte order (a processor emulated in user mode)"
                     : "the kernel's first FUSE message is no FUSE_INIT";
        ::close(device);
        ::umount2(path.c_str(), MNT_DETACH);
        return;
    }
    mounted = true;
    // The child inherits the device and the message already read. The parent then closes its own
    // copy, leaving the child's as the one that keeps the connection alive. The child leaves only
    // through _exit, so it doesn't run on into the parent's tests or destructors.
    server = ::fork();
    if (server == 0) {
        Server state{device, std::move(backing), settings, {}, {}};
        // The message read before the fork must be answered first, as the kernel holds back other
        // requests until FUSE_INIT is done.
        serve(state, request.data());
        for (;;) {
            got = ::read(device, request.data(), request.size());
            // These errors concern one read, such as a request withdrawn before it was fetched,
            // and not the connection, so the loop goes on.
            if (got < 0 && (errno == EINTR || errno == ENOENT || errno == EAGAIN)) continue;
            if (got < static_cast<ssize_t>(sizeof(fuse_in_header))) ::_exit(0);  // unmounted
            serve(state, request.data());
        }
    }
    ::close(device);
}

FuseMedium::~FuseMedium()
{
    // The server must still be running here, since unmounting may send it requests to answer. If
    // the mount is busy it is detached instead, so that the path is freed in either case.
    if (mounted && ::umount2(path.c_str(), 0) != 0) ::umount2(path.c_str(), MNT_DETACH);
    // The child may have ended by itself at the unmount. Until waitpid collects it, its process
    // number can't be reused, so the signal can't reach another process.
    if (server > 0) {
        ::kill(server, SIGTERM);
        ::waitpid(server, nullptr, 0);
    }
}
