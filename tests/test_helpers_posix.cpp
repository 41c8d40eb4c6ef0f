// The POSIX forms of the test helpers: fork, exec and the descriptors.

#include "tests/test_helpers.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

// Prepares files, volumes and devices for the tests and runs tools in forked children whose output
// and status it collects. Process runs meet in run_in_child: it sets up the standard handles and
// limits, calls a body that either executes a program or runs a tool's routine in place, then
// drains the pipes and waits. The mount helpers go through the same path to run mkfs on a sparse
// image, attach that to a loop device and mount it. Failed preparation of files throws, while a
// medium that cannot be attached or mounted leaves its flag false and fills reason, so a test can
// look before it goes on.
bool write_sparse_file(const std::string& path, std::int64_t size, std::int64_t offset, const Bytes& bytes)
{
    int descriptor = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (descriptor < 0) throw std::runtime_error("cannot make " + path);
    // The length is set after the bytes, so size has the last word on where the file ends. With
    // empty bytes the write puts 0 of 0 and counts as done, which leaves a file that is one hole
    // of the given size, as the mount images need.
    bool made = ::pwrite(descriptor, bytes.data(), bytes.size(), offset) == static_cast<ssize_t>(bytes.size()) &&
                ::ftruncate(descriptor, size) == 0;
    ::close(descriptor);
    if (!made) throw std::runtime_error("cannot write " + path);
    return true;
}

void make_old(const std::string& path)
{
    // The first entry is the time of access, the second that of change. Whole seconds survive on
    // file systems that keep no finer times, so is_old can compare exactly.
    const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), long_ago, 0) != 0) throw std::runtime_error("cannot date " + path);
}

bool is_old(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && status.st_mtim.tv_sec == 1000000000 && status.st_mtim.tv_nsec == 0;
}

void fill_volume(const std::string& folder, const std::string& name, std::int64_t left)
{
    struct statvfs volume {};
    if (::statvfs(folder.c_str(), &volume) != 0) throw std::runtime_error("no free space of " + folder);
    // A volume that already has no more than left free gives a count of zero or less: the file is
    // then made but stays empty.
    std::int64_t count = static_cast<std::int64_t>(volume.f_bavail * volume.f_frsize) - left;
    int descriptor = ::open((folder + "/" + name).c_str(), O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0644);
    if (descriptor < 0) throw std::runtime_error("cannot make " + name + " in " + folder);
    const Bytes zeros(65536, '\0');
    std::size_t piece = zeros.size();  // smaller and smaller once writes find no room
    // With left 0 the count plays no part, and only failing writes end the loop: a piece halves
    // from 65536 down to 1, and a refused single byte means full. Otherwise the count bounds it:
    // 1000000 bytes free and 900000 to leave give 100000, written as 65536 and then 34464.
    while (left == 0 || count > 0) {
        if (left != 0) piece = static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(piece)));
        ssize_t written = ::write(descriptor, zeros.data(), piece);
        if (written > 0) count -= written;
        else if (piece > 1) piece /= 2;
        else break;
    }
    ::fsync(descriptor);
    ::close(descriptor);
}

std::int64_t free_bytes(const std::string& folder)
{
    // btrfs counts the blocks of removed files free once its transaction
    // commits.
    int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::syncfs(descriptor);
        ::close(descriptor);
    }
    struct statvfs volume {};
    return ::statvfs(folder.c_str(), &volume) == 0 ? static_cast<std::int64_t>(volume.f_bavail * volume.f_frsize) : -1;
}

namespace {

// Runs a program of the system (found in the folders where root's programs
// lie too) with the arguments; true when it ran and ended with 0.
bool run_system_program(const std::string& name, const std::vector<std::string>& arguments)
{
    for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        const std::string path = folder + name;
        // The first executable found decides; a failure there does not send the search on to the
        // next folder.
        if (::access(path.c_str(), X_OK) == 0) return run_program(path, arguments).status == 0;
    }
    return false;
}

// Attaches the image to a free loop device, named in device_path; -1 with
// the reason where there is none.
int attach_loop_device(const std::string& image, std::string& device_path, std::string& reason)
{
    int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        reason = std::string("no /dev/loop-control: ") + std::strerror(errno);
        return -1;
    }
    int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    int device = -1;
    // Another program may take the free device first: ask again.
    for (int attempt = 0; attempt < 20 && device < 0 && backing >= 0; ++attempt) {
        // The kernel only names a free number and reserves nothing. The device is taken at
        // LOOP_SET_FD, which fails if another program was quicker, and the next round asks for a
        // new number.
        int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) break;
        device_path = "/dev/loop" + std::to_string(number);
        device = ::open(device_path.c_str(), O_RDWR | O_CLOEXEC);
        if (device >= 0 && ::ioctl(device, LOOP_SET_FD, backing) != 0) {
            ::close(device);
            device = -1;
        }
    }
    if (device < 0) reason = std::string("no free loop device: ") + std::strerror(errno);
    // An attached device holds its own reference to the image, so this descriptor is no longer
    // needed. On failure device_path may still name the last device tried: callers must go by the
    // result.
    if (backing >= 0) ::close(backing);
    ::close(control);
    return device;
}

}  // namespace

// The names serve twice, as the type given to mount and as the ending of the mkfs program's name,
// so they must stay exactly as the system spells them.
const char* kind_name(MountedMedium::Kind kind)
{
    switch (kind) {
    case MountedMedium::Kind::tmpfs: return "tmpfs";
    case MountedMedium::Kind::ramfs: return "ramfs";
    case MountedMedium::Kind::ext2: return "ext2";
    case MountedMedium::Kind::ext4: return "ext4";
    case MountedMedium::Kind::btrfs: return "btrfs";
    case MountedMedium::Kind::xfs: return "xfs";
    }
    return "?";
}

MountedMedium::MountedMedium(std::string at, Kind kind, std::int64_t size) : path(std::move(at))
{
    std::filesystem::create_directories(path);
    if (::geteuid() != 0) {
        reason = "only root can mount a file system";
        return;
    }
    if (kind == Kind::tmpfs || kind == Kind::ramfs) {
        const std::string options = kind == Kind::tmpfs ? "size=" + std::to_string(size) : "";
        mounted = ::mount("tooltest", path.c_str(), kind_name(kind), 0, options.c_str()) == 0;
        if (!mounted) reason = std::string(kind_name(kind)) + ": " + std::strerror(errno);
        return;
    }
    // ext2 and ext4 of blocks of 1 KiB, none kept back for root, as a small
    // old disk has them.
    const std::string image = path + ".img";
    const std::string type = kind_name(kind);
    std::vector<std::string> making = {"-q", "-F", "-m", "0", "-b", "1024", image};
    if (kind == Kind::btrfs) making = {"-q", "-f", "--mixed", image};
    if (kind == Kind::xfs) making = {"-q", "-f", image};
    // The image lies beside the mount point, not in it, where the mounted volume would hide it.
    if (!write_sparse_file(image, size, 0, "") || !run_system_program("mkfs." + type, making)) {
        reason = "mkfs." + type + " could not make an image";
        return;
    }
    std::string device_path;
    loop_device = attach_loop_device(image, device_path, reason);
    if (loop_device < 0) return;
    // The zeroed fields mean no offset and no size limit, so the device shows the whole image.
    loop_info64 status{};
    status.lo_flags = LO_FLAGS_AUTOCLEAR;  // the device lets the image go once unmounted and closed
    ::ioctl(loop_device, LOOP_SET_STATUS64, &status);
    mounted = ::mount(device_path.c_str(), path.c_str(), type.c_str(), 0, nullptr) == 0;
    if (!mounted) {
        reason = type + " on " + device_path + ": " + std::strerror(errno);
        ::ioctl(loop_device, LOOP_CLR_FD, 0);
    }
}

MountedMedium::~MountedMedium()
{
    // A volume still in use refuses a plain unmount; the lazy one takes it out of the tree at once
    // and lets go when its last user ends.
    if (mounted && ::umount2(path.c_str(), 0) != 0) ::umount2(path.c_str(), MNT_DETACH);
    // Closed only after the unmount: with autoclear set, the last close is what detaches the
    // image.
    if (loop_device >= 0) ::close(loop_device);
    std::error_code ignored;
    std::filesystem::remove(path + ".img", ignored);
}

LoopDevice::LoopDevice(const std::string& image, const std::string& bytes)
{
    if (::geteuid() != 0) {
        reason = "only root can attach a loop device";
        return;
    }
    write_file(image, bytes);
    // On success path receives the device's name straight from the call.
    device = attach_loop_device(image, path, reason);
    attached = device >= 0;
}

LoopDevice::~LoopDevice()
{
    if (device < 0) return;
    ::ioctl(device, LOOP_CLR_FD, 0);
    ::close(device);
}

OverlayMount::OverlayMount(std::string at, const std::string& lower, const std::string& upper_root) : path(std::move(at))
{
    std::filesystem::create_directories(path);
    if (::geteuid() != 0) {
        reason = "only root can mount an overlay";
        return;
    }
    std::filesystem::create_directories(upper_root + "/upper");
    std::filesystem::create_directories(upper_root + "/work");
    // An overlay needs its upper and work folders on one file system, hence both in upper_root.
    const std::string options = "lowerdir=" + lower + ",upperdir=" + upper_root + "/upper,workdir=" + upper_root + "/work";
    mounted = ::mount("tooltest-overlay", path.c_str(), "overlay", 0, options.c_str()) == 0;
    if (!mounted) reason = std::string("overlay: ") + std::strerror(errno);
}

OverlayMount::~OverlayMount()
{
    if (mounted && ::umount2(path.c_str(), 0) != 0) ::umount2(path.c_str(), MNT_DETACH);
}

namespace {

void redirect(int descriptor, const char* path, int flags)
{
    int opened = ::open(path, flags, 0644);
    // Runs in the child, where an exception could not reach the test. The helpers' own exits tell
    // the step that failed: 120 a redirection, 121 the working folder, 122 a body that returned,
    // 123 a program that did not start.
    if (opened < 0) ::_exit(120);
    ::dup2(opened, descriptor);
    ::close(opened);
}

}  // namespace

RunResult run_in_child(const std::function<void()>& body, const RunOptions& options)
{
    TempFolder capture;
    std::string out_path = capture.file("stdout");
    // The error handle is a pipe, which no file-size limit touches; the tools
    // write far less to it than a pipe holds.
    int err_pipe[2] = {-1, -1};
    if (::pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
    int out_pipe[2] = {-1, -1};
    bool piped = options.stdout_to == StdoutTo::pipe || options.stdout_to == StdoutTo::closed_pipe;
    if (piped && ::pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
    // The reader goes before the fork, so neither process holds it and the child's first write
    // already meets a broken pipe.
    if (options.stdout_to == StdoutTo::closed_pipe) {
        ::close(out_pipe[0]);
        out_pipe[0] = -1;
    }

    pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        if (options.standard_input_closed) ::close(0);
        else redirect(0, "/dev/null", O_RDONLY);
        switch (options.stdout_to) {
        case StdoutTo::file: redirect(1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC); break;
        case StdoutTo::null_device: redirect(1, "/dev/null", O_WRONLY); break;
        case StdoutTo::full_device: redirect(1, "/dev/full", O_WRONLY); break;
        case StdoutTo::closed: ::close(1); break;
        case StdoutTo::pipe:
        case StdoutTo::closed_pipe:
            ::dup2(out_pipe[1], 1);
            // A read end kept by the child would make it a reader of its own pipe.
            if (out_pipe[0] >= 0) ::close(out_pipe[0]);
            ::close(out_pipe[1]);
            break;
        }
        ::dup2(err_pipe[1], 2);
        ::close(err_pipe[0]);
        ::close(err_pipe[1]);
        // Ignored, the signal no longer kills a process that passes the file-size limit; the write
        // fails with EFBIG instead.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit counts for the captured standard output too when that is a regular file. 0 is
        // a real limit, under which no file can grow.
        if (options.file_size_limit >= 0) {
            rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (!options.working_folder.empty() && ::chdir(options.working_folder.c_str()) != 0) ::_exit(121);
        // The body must not return into the test's code, which the child holds as a copy: _exit
        // ends it without flushing inherited buffers or removing the capture folder the parent
        // still reads.
        body();
        ::_exit(122);
    }

    RunResult result;
    auto drain = [](int descriptor, Bytes& into) {
        char chunk[4096];
        ssize_t got;
        while ((got = ::read(descriptor, chunk, sizeof chunk)) > 0) into.append(chunk, static_cast<std::size_t>(got));
        ::close(descriptor);
    };
    ::close(err_pipe[1]);
    // The parent's write ends must be closed before draining, or the reads would never see the end
    // of the pipe.
    if (piped) {
        ::close(out_pipe[1]);
        if (out_pipe[0] >= 0) drain(out_pipe[0], result.out);
    }
    // Read before waiting, and after standard output: a child that fills the output pipe goes on
    // only while someone empties it.
    drain(err_pipe[0], result.err);
    int wait_status = 0;
    ::waitpid(child, &wait_status, 0);
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    // Read only once the child has ended, so the contents are complete. For the null device, the
    // full device and a closed handle, out stays empty.
    if (options.stdout_to == StdoutTo::file) result.out = read_file(out_path);
    return result;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const RunOptions& options)
{
    // Capturing by reference holds, since run_in_child returns only after the child has ended. An
    // ignored signal stays ignored across exec, so the default is put back first. execv searches
    // no PATH, and a relative program name is resolved from the working folder already entered.
    return run_in_child(
        [&] {
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program.c_str()));
            for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            // The tools must behave the same whatever the caller's signal settings.
            std::signal(SIGXFSZ, SIG_DFL);
            // Set this late so that the limit weighs on the program and not on the helper's own
            // preparations.
            if (options.address_space_limit >= 0) {
                auto bytes = static_cast<rlim_t>(options.address_space_limit);
                rlimit limit{bytes, bytes};
                ::setrlimit(RLIMIT_AS, &limit);
            }
            ::execv(program.c_str(), argv.data());
            ::_exit(123);
        },
        options);
}

#include "support/tool_support.hpp"

RunResult run_routine(void (*routine)(), const std::vector<std::string>& arguments, void (*prepare)(),
                      const RunOptions& options)
{
    // No exec here: the routine runs in a copy of the test process, so what prepare changes in the
    // platform table is gone with the child. SIGXFSZ stays ignored, and address_space_limit has no
    // effect.
    return run_in_child(
        [&] {
            std::vector<char*> argv = {const_cast<char*>("tool")};
            for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
            prepare();
            run_tool(static_cast<int>(argv.size()), argv.data(), routine);
        },
        options);
}
