// What only POSIX hosts have: failures put in through the platform table in
// a forked child, fork-based checks of the shared layer, full devices,
// file-size limits, FIFOs, links, dot names and SIGINT.

#include <climits>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "patch/patch_tool.hpp"
#include "search/front_end.hpp"
#include "support/host_error_codes.hpp"
#include "support/tool_support.hpp"
#include "tests/fault_injection.hpp"
#include "tests/tool_fixtures.hpp"

namespace {

// ---- The shared layer -----------------------------------------------------

constexpr ErrorPlace test_place{0x00AB, 0x12CD};

TEST(ByteFile, ReadAtTheEndSucceedsOnlyForZeroBytes)
{
    TempFolder folder;
    std::string path = folder.file("three");
    write_file(path, "abc");
    auto read_at_end = [&](std::size_t count) {
        return run_in_child([&] {
            ByteFile file;
            if (open_file(file, path.c_str()) != 0) ::_exit(90);
            char buffer[4];
            read_exact(file, buffer, 3);
            read_exact(file, buffer, count);
            check(test_place);
            seek_file(file, 10);  // past the end: accepted
            read_exact(file, buffer, count);
            check(test_place);
            exit_tool(0);
        });
    };
    RunResult zero = read_at_end(0);
    EXPECT_EQ(zero.status, 0);
    EXPECT_EQ(zero.out, "");
    RunResult one = read_at_end(1);
    EXPECT_EQ(one.status, 100);
    EXPECT_EQ(one.out, "Runtime error 100 at 00AB:12CD.\r\n");
    EXPECT_EQ(one.err, "");
}

TEST(ByteFile, WritesOverwriteAndExtendButNeverShorten)
{
    TempFolder folder;
    std::string path = folder.file("data");
    write_file(path, "0123456789");
    RunResult run = run_in_child([&] {
        ByteFile file;
        if (open_file(file, path.c_str()) != 0) ::_exit(90);
        std::int64_t size = file_size(file);
        seek_file(file, 4);
        write_exact(file, "", 0);  // no platform call: the file stays 10 bytes
        write_exact(file, "ab", 2);
        seek_file(file, 9);
        write_exact(file, "XYZ", 3);
        check(test_place);
        if (size != 10 || file_size(file) != 12) ::_exit(91);
        close_file(file);
        check(test_place);
        exit_tool(0);
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(path), "0123ab678XYZ");
}

TEST(ByteFile, OperationsOnAClosedFileStopWithCode103)
{
    RunResult run = run_in_child([&] {
        ByteFile file;
        close_file(file);
        check(test_place);
        exit_tool(0);
    });
    EXPECT_EQ(run.status, 103);
    EXPECT_EQ(run.out, "Runtime error 103 at 00AB:12CD.\r\n");
}

TEST(ByteFile, OpenNeverCreatesAndRefusesWhatIsNoFile)
{
    TempFolder folder;
    std::string read_only = folder.file("read-only");
    write_file(read_only, "x");
    std::filesystem::permissions(read_only, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    std::string fifo = folder.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::filesystem::create_directory(folder.file("folder"));

    struct OpenCase {
        std::string name;
        AccessMode mode;
        int code;
    };
    const OpenCase cases[] = {
        {folder.file("missing"), AccessMode::read_write, error_code::file_not_found},
        {folder.file("no-folder/missing"), AccessMode::read_only, error_code::path_not_found},
        {folder.file("read-only/x"), AccessMode::read_only, error_code::path_not_found},
        {read_only, AccessMode::read_write, error_code::access_denied},
        {read_only, AccessMode::read_only, 0},
        {folder.file("folder"), AccessMode::read_only, error_code::access_denied},
        {folder.file("folder"), AccessMode::read_write, error_code::access_denied},
        {fifo, AccessMode::read_only, error_code::access_denied},
        {fifo, AccessMode::read_write, error_code::access_denied},
        {"/dev/null", AccessMode::read_only, error_code::access_denied},
    };
    for (const OpenCase& c : cases) {
        ByteFile file;
        set_open_mode(c.mode);
        EXPECT_EQ(open_file(file, c.name.c_str()), c.code) << c.name;
        EXPECT_EQ(file.is_open, c.code == 0);
        EXPECT_EQ(recorded_failure(), 0);
        if (file.is_open) close_file(file);
    }
    set_open_mode(AccessMode::read_write);
    EXPECT_FALSE(std::filesystem::exists(folder.file("missing")));
}

// A standard handle closed by the caller stays closed: text meant for it
// must never land in a file that was opened in its place.
TEST(ByteFile, OpenedFileNeverTakesAStandardHandle)
{
    TempFolder folder;
    std::string path = folder.file("data");
    write_file(path, "x");
    const std::vector<int> closed_sets[] = {{1}, {2}, {1, 2}, {0, 1, 2}};
    for (const std::vector<int>& closed : closed_sets) {
        RunResult run = run_in_child([&] {
            for (int descriptor : closed) ::close(descriptor);
            ByteFile first;
            ByteFile second;
            if (open_file(first, path.c_str()) != 0 || open_file(second, path.c_str()) != 0) ::_exit(90);
            if (first.handle <= standard_error_handle || second.handle <= standard_error_handle) ::_exit(91);
            for (int descriptor : closed)
                if (::fcntl(descriptor, F_GETFD) != -1) ::_exit(92);  // left open at its old number
            ::_exit(0);
        });
        EXPECT_EQ(run.status, 0) << "closed descriptors: " << closed.size() << ", the last " << closed.back();
    }
}

// A script may start a tool with standard input closed ("<&-"): the first
// file or folder that the tool opens then gets descriptor 0, which serves as
// well as any other.
TEST(StandardInput, ClosedStandardInputChangesNoAnswer)
{
    TempFolder folder;
    write_file(folder.file("five.txt"), "12345");
    write_file(folder.file("needle"), "234");
    RunOptions closed_input;
    closed_input.standard_input_closed = true;
    const ToolCase cases[] = {
        {SIZR_PROGRAM, {"*.txt"}, "SET SIZR=5\r\n", sizr_banner, 0},
        {SIZR_PROGRAM, {"five.txt"}, "SET SIZR=5\r\n", sizr_banner, 0},
        {SIZR_PROGRAM, {"*.bin"}, "", sizr_banner + "*.bin not found\r\n", 1},
        {PLOC_PROGRAM, {"needle", "five.txt"}, "SET PLOC=2\r\n", ploc_banner, 0},
        {PACH_PROGRAM, {"needle", "five.txt", "3"}, pach_banner, "", 0},
    };
    for (const ToolCase& c : cases) expect_tool_case(folder, c, closed_input);
    EXPECT_EQ(read_file(folder.file("five.txt")), "12234");
}

// ---- The host's error numbers ---------------------------------------------

struct HostErrorCase {
    HostCall call;
    int host_error;
    int code;
};

const char* call_name(HostCall call)
{
    switch (call) {
    case HostCall::open: return "open";
    case HostCall::read: return "read";
    case HostCall::write: return "write";
    case HostCall::seek: return "seek";
    case HostCall::reserve: return "reserve";
    case HostCall::flush: return "flush";
    case HostCall::close: return "close";
    case HostCall::create: return "create";
    }
    return "?";
}

TEST(HostErrorCodes, EachErrorNumberGivesItsCode)
{
    using C = HostCall;
    const HostErrorCase cases[] = {
        // An I/O error tells the direction; a full medium or a size limit is
        // a short write wherever bytes go to the medium.
        {C::read, EIO, 161},         {C::write, EIO, 160},        {C::flush, EIO, 160},
        {C::reserve, EIO, 160},      {C::open, EIO, 162},         {C::seek, EIO, 162},
        {C::close, EIO, 162},        {C::write, ENOSPC, 101},     {C::write, EDQUOT, 101},
        {C::write, EFBIG, 101},      {C::reserve, ENOSPC, 101},   {C::reserve, EDQUOT, 101},
        {C::reserve, EFBIG, 101},    {C::flush, ENOSPC, 101},     {C::flush, EDQUOT, 101},
        {C::read, ENOSPC, 162},      {C::open, EFBIG, 162},
        // No failure for the tools: nothing to flush. (A file system that
        // reserves nothing is asked for its free blocks instead.)
        {C::flush, EINVAL, 0},       {C::flush, EROFS, 0},        {C::reserve, EOPNOTSUPP, 162},
        {C::write, EOPNOTSUPP, 162}, {C::write, ENOSYS, 162},
        {C::write, EINVAL, 162},     {C::seek, EINVAL, 162},
        // Names and handles.
        {C::open, ENOENT, 2},        {C::open, ENOTDIR, 3},       {C::open, ENAMETOOLONG, 3},
        {C::open, ELOOP, 3},         {C::open, EMFILE, 4},        {C::open, ENFILE, 4},
        {C::open, EACCES, 5},        {C::open, EPERM, 5},         {C::open, EISDIR, 5},
        {C::read, EISDIR, 5},        {C::open, ETXTBSY, 5},       {C::close, EBADF, 6},
        {C::write, EBADF, 6},        {C::open, ENOMEM, 8},        {C::open, EROFS, 150},
        {C::write, EROFS, 150},      {C::open, ENODEV, 152},      {C::open, ENXIO, 152},
        {C::read, ENOMEDIUM, 152},   {C::write, EPIPE, 162},      {C::open, EAGAIN, 162},
    };
    for (const HostErrorCase& c : cases)
        EXPECT_EQ(tool_error_code(c.call, c.host_error), c.code) << call_name(c.call) << ": " << std::strerror(c.host_error);
}

// The host layer's real calls fail below the mapping: the code that the
// report gives is the one that the call's own kind maps to.
struct SystemCallCase {
    const char* name;
    SystemCallFault fault;
    Bytes report;  // after the banner
    int status;
    bool patched;  // else the file's bytes are as they were
};

// A call that fails every time meets the journal first (made, written and
// flushed before the first byte of the patch), and the file stays as it
// was. One that fails on the modified file alone meets the patch itself,
// and then putting the file back too: the file counts as damaged (0016).
TEST(HostErrorCodes, FailingSystemCallsReachTheReport)
{
    const SystemCallCase cases[] = {
        {"fsync EIO", {SYS_fsync, EIO, -1}, "Runtime error 160 at 0004:0015.\r\n", 160, false},
        {"fsync ENOSPC", {SYS_fsync, ENOSPC, -1}, "Runtime error 101 at 0004:0013.\r\n", 101, false},
        {"fsync EDQUOT", {SYS_fsync, EDQUOT, -1}, "Runtime error 101 at 0004:0013.\r\n", 101, false},
        {"fsync EINVAL", {SYS_fsync, EINVAL, -1}, "", 0, true},
        {"fsync EROFS", {SYS_fsync, EROFS, -1}, "", 0, true},
        {"fallocate EOPNOTSUPP", {SYS_fallocate, EOPNOTSUPP, -1}, "", 0, true},
        {"fallocate ENOSYS", {SYS_fallocate, ENOSYS, -1}, "", 0, true},
        {"fallocate ENOSPC", {SYS_fallocate, ENOSPC, -1}, "Runtime error 101 at 0004:0013.\r\n", 101, false},
        {"fallocate EDQUOT", {SYS_fallocate, EDQUOT, -1}, "Runtime error 101 at 0004:0013.\r\n", 101, false},
        {"fallocate EFBIG", {SYS_fallocate, EFBIG, -1}, "Runtime error 101 at 0004:0013.\r\n", 101, false},
        {"fallocate EIO", {SYS_fallocate, EIO, -1}, "Runtime error 160 at 0004:0013.\r\n", 160, false},
        {"write EIO", {SYS_write, EIO, 3}, "Runtime error 160 at 0004:0015.\r\n", 160, false},
        {"write ENOSPC", {SYS_write, ENOSPC, 3}, "Runtime error 101 at 0004:0013.\r\n", 101, false},
        {"write EFBIG", {SYS_write, EFBIG, 3}, "Runtime error 101 at 0004:0013.\r\n", 101, false},
        {"write EDQUOT", {SYS_write, EDQUOT, 3}, "Runtime error 101 at 0004:0013.\r\n", 101, false},
        {"read EIO", {SYS_read, EIO, 3}, "Runtime error 161 at 0004:0015.\r\n", 161, false},
        {"read EISDIR", {SYS_read, EISDIR, 3}, "Runtime error 005 at 0004:0015.\r\n", 5, false},
        {"close EIO", {SYS_close, EIO, 3}, "Runtime error 162 at 0004:0010.\r\n", 162, true},
        {"close EBADF", {SYS_close, EBADF, 3}, "Runtime error 006 at 0004:0010.\r\n", 6, true},
        {"write EIO, the file's alone", {SYS_write, EIO, -1, true}, "Runtime error 160 at 0004:0016.\r\n", 160, false},
        {"write ENOSPC, the file's alone", {SYS_write, ENOSPC, -1, true}, "Runtime error 101 at 0004:0016.\r\n", 101, false},
        {"fsync EIO, the file's alone", {SYS_fsync, EIO, -1, true}, "Runtime error 160 at 0004:0016.\r\n", 160, false},
    };
    TempFolder folder;
    const std::string inserted = folder.file("inserted");
    const std::string modified = folder.file("modified");
    const std::string journal = folder.file(".modified.pach-journal");
    for (const SystemCallCase& c : cases) {
        write_file(inserted, "needle");
        write_file(modified, "0123456789");
        std::filesystem::remove(journal);
        RunResult run = run_with_system_call_fault(run_pach, {inserted, modified, "8"}, c.fault);
        if (run.status == no_system_call_faults) GTEST_SKIP() << "this host lets no process filter its system calls";
        EXPECT_EQ(run.out, pach_banner + c.report) << c.name;
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(read_file(modified), c.patched ? "0123456needle" : "0123456789") << c.name;
        // Kept only where the file could not be put back from it.
        EXPECT_EQ(std::filesystem::exists(journal), c.report.find("0004:0016") != Bytes::npos) << c.name;
    }
}

// Each failure of the open itself, as the host gives it, is a code for the
// tool to tell by (which file, which status).
TEST(HostErrorCodes, FailingOpensGiveTheirCodes)
{
    TempFolder folder;
    const std::string path = folder.file("data");
    write_file(path, "x");
    const std::pair<int, int> cases[] = {
        {EACCES, 5}, {EISDIR, 5},      {ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},
        {EMFILE, 4}, {ENFILE, 4},      {EROFS, 150}, {ENXIO, 152}, {EIO, 162},
    };
    for (const auto& [host_error, code] : cases) {
        RunResult run = run_in_child([&] {
            fail_system_call({SYS_openat, host_error, -1});
            ByteFile file;
            ::_exit(open_file(file, path.c_str()));
        });
        if (run.status == no_system_call_faults) GTEST_SKIP() << "this host lets no process filter its system calls";
        EXPECT_EQ(run.status, code) << std::strerror(host_error);
    }
}

TEST(StandardOutput, ReportOfTheRunTimeErrorStopFollowsBufferedText)
{
    RunResult run = run_in_child([] {
        write_line({"first"});
        runtime_error_stop(2, {0, 0x1F});
    });
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "first\r\nRuntime error 002 at 0000:001F.\r\n");
}

TEST(StandardOutput, LongTextIsHandedOverInFullBuffers)
{
    for (StdoutTo target : {StdoutTo::file, StdoutTo::pipe}) {
        RunResult run = run_in_child(
            [] {
                start_tool(0, nullptr);
                for (int i = 0; i < 40; ++i) write_line({"line number ", std::to_string(i)});
                exit_tool(0);
            },
            stdout_to(target));
        Bytes expected;
        for (int i = 0; i < 40; ++i) expected += "line number " + std::to_string(i) + crlf;
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(run.status, 0);
    }
}

TEST(StandardOutput, KeyboardBreakHandsOverOnlyWholeLines)
{
    // The break comes while a line is half stored: its first part fills the
    // buffer, whose hand-over is where the user presses Ctrl-C.
    RunResult run = run_in_child([] {
        start_tool(0, nullptr);
        platform.write = [](PlatformHandle handle, const void* buffer, std::size_t count, std::size_t* put) {
            static bool pressed = false;
            if (handle == standard_output_handle && !pressed) {
                pressed = true;
                ::raise(SIGINT);
            }
            return host_platform.write(handle, buffer, count, put);
        };
        write_line({"first line"});
        write_line({Bytes(150, 'x')});
        write_line({"never written"});
        exit_tool(0);
    });
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, "first line\r\n" + Bytes(150, 'x') + crlf);
}

TEST(Memory, ExhaustedMemoryStopsWithCode203)
{
    RunResult run = run_in_child([] {
        platform.allocate = [](std::size_t) -> void* { return nullptr; };
        obtain_buffer(64512, test_place);
        exit_tool(0);
    });
    EXPECT_EQ(run.status, 203);
    EXPECT_EQ(run.out, "Runtime error 203 at 00AB:12CD.\r\n");
}

// ---- ploc -----------------------------------------------------------------

TEST_F(SearchTool, ResultLineLostOnAFullTargetIsNoSuccess)
{
    write_file(pattern, "needle");
    write_file(looked, "haystack with a needle");
    expect_run(ploc({"pattern.bin", "looked.bin"}, stdout_to(StdoutTo::full_device)), "", ploc_banner, 101);
    RunOptions size_limit;
    size_limit.file_size_limit = 0;
    expect_run(ploc({"pattern.bin", "looked.bin"}, size_limit), "", ploc_banner, 101);
    // A closed standard output: the result line meets an invalid handle.
    RunResult closed = run_in_child([&] {
        ::close(1);
        ::execl(PLOC_PROGRAM, PLOC_PROGRAM, pattern.c_str(), looked.c_str(), static_cast<char*>(nullptr));
        ::_exit(123);
    });
    expect_run(closed, "", ploc_banner, 6);
}

TEST_F(SearchTool, OnlyOrdinaryFilesAndBlockDevicesOpen)
{
    write_file(pattern, "a");
    std::filesystem::create_directory(folder.file("folder"));
    ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0644), 0);
    for (const char* name : {"folder", "fifo", "/dev/null"}) {
        expect_run(ploc({name, "pattern.bin"}), "", ploc_banner + "Can't find " + name + crlf, 1);
        expect_run(ploc({"pattern.bin", name}), "", ploc_banner + "Can't find " + name + crlf, 2);
    }
    const char* device = "/dev/loop0";
    int descriptor = ::open(device, O_RDONLY);
    if (descriptor < 0) GTEST_SKIP() << device << " cannot be read here";
    ::close(descriptor);
    write_file(pattern, "");
    expect_run(ploc({"pattern.bin", device}), "SET PLOC=1\r\n", ploc_banner, 0);
}

int looked_reads = 0;

void fail_second_read()
{
    platform.read = [](PlatformHandle handle, void* buffer, std::size_t count, std::size_t* got) {
        if (++looked_reads == 2) {  // the first window of the looked file
            *got = 0;
            return error_code::read_fault;
        }
        return host_platform.read(handle, buffer, count, got);
    };
}

void shorten_first_read()
{
    platform.read = [](PlatformHandle handle, void* buffer, std::size_t count, std::size_t* got) {
        int code = host_platform.read(handle, buffer, count, got);
        if (++looked_reads == 1 && *got > 0) --*got;  // the pattern changed under the tool
        return code;
    };
}

void refuse_memory()
{
    platform.allocate = [](std::size_t) -> void* { return nullptr; };
}

void fail_close()
{
    platform.close = [](PlatformHandle) { return error_code::invalid_handle; };
}

TEST_F(SearchTool, UnexpectedFailuresEndThroughTheRunTimeErrorStop)
{
    write_file(pattern, "needle");
    write_file(looked, "haystack with a needle");
    std::vector<std::string> arguments = {pattern, looked};
    expect_run(run_routine(run_ploc, arguments, fail_second_read), "Runtime error 161 at 0003:0003.\r\n", ploc_banner, 161);
    expect_run(run_routine(run_ploc, arguments, shorten_first_read), "Runtime error 100 at 0003:0001.\r\n", ploc_banner, 100);
    expect_run(run_routine(run_ploc, arguments, refuse_memory), "Runtime error 203 at 0002:0004.\r\n", ploc_banner, 203);
    // The result line is already in the buffer and goes out before the report.
    expect_run(run_routine(run_ploc, arguments, fail_close), "SET PLOC=17\r\nRuntime error 006 at 0002:0007.\r\n",
               ploc_banner, 6);
}

// ---- pach -----------------------------------------------------------------

TEST_F(PatchTool, NoWritePermissionBitRefusesEvenRoot)
{
    write_file(modified, "0123456789");
    make_read_only(modified);
    RunResult run = pach({"missing-inserted", "modified.bin", "1"});
    EXPECT_EQ(run.out, pach_banner + "Can't find modified.bin\r\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(read_file(modified), "0123456789");
}

TEST_F(PatchTool, FifosAndDevicesDoNotOpen)
{
    write_file(modified, "0123456789");
    ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0644), 0);
    for (const char* name : {"fifo", "/dev/null"}) {
        RunResult run = pach({"missing-inserted", name, "1"});
        EXPECT_EQ(run.out, pach_banner + "Can't find " + name + crlf);
        EXPECT_EQ(run.status, 2);
    }
    std::filesystem::create_directory(folder.file("folder"));
    for (const char* name : {"folder", "fifo", "/dev/null"}) {
        RunResult run = pach({name, "modified.bin", "2"});
        EXPECT_EQ(run.out, pach_banner + "Can't open " + name + crlf);
        EXPECT_EQ(run.status, 1);
    }
    EXPECT_EQ(read_file(modified), "0123456789");
}

// Too little room for the whole stretch: the run stops before the first
// byte, and the file stays as it was, to its size and modification time.
TEST_F(PatchTool, FileSizeLimitStopsBeforeTheFirstByte)
{
    write_file(inserted, random_bytes(200000, 8));
    write_file(modified, "0123456789");
    make_old(modified);
    RunOptions limited;
    limited.file_size_limit = 100000;
    RunResult run = pach({"inserted.bin", "modified.bin", "1"}, limited);
    EXPECT_EQ(run.out, pach_banner + "Runtime error 101 at 0004:0013.\r\n");
    EXPECT_EQ(run.status, 101);
    expect_untouched(modified, "0123456789");

    // The limit holds for every file that pach writes: it is judged to the
    // byte against the end of the stretch and against the length of the
    // journal (88 bytes, the bytes it keeps, 1032 for each block of the
    // stretch: its table of pieces and its checksum, 16).
    const Bytes ten_thousand = random_bytes(10000, 9);
    write_file(modified, ten_thousand);
    make_old(modified);
    write_file(inserted, Bytes(10, 'i'));
    limited.stdout_to = StdoutTo::pipe;
    limited.file_size_limit = 10000;
    EXPECT_EQ(pach({"inserted.bin", "modified.bin", "9992"}, limited).status, 101);
    expect_untouched(modified, ten_thousand);
    EXPECT_EQ(pach({"inserted.bin", "modified.bin", "9991"}, limited).status, 0);
    EXPECT_TRUE(read_file(modified) == ten_thousand.substr(0, 9990) + Bytes(10, 'i'));
    write_file(modified, "0123456789");
    make_old(modified);
    limited.file_size_limit = 1145;
    EXPECT_EQ(pach({"inserted.bin", "modified.bin", "1"}, limited).status, 101);
    expect_untouched(modified, "0123456789");
    limited.file_size_limit = 1146;
    EXPECT_EQ(pach({"inserted.bin", "modified.bin", "1"}, limited).status, 0);
    EXPECT_EQ(read_file(modified), Bytes(10, 'i'));
    EXPECT_FALSE(std::filesystem::exists(folder.file(".modified.bin.pach-journal")));
}

TEST_F(PatchTool, FullMediumStopsBeforeTheFirstByte)
{
    MountedMedium medium(folder.file("medium"), MountedMedium::Kind::tmpfs, 256 * 1024);
    if (!medium.mounted) GTEST_SKIP() << "a full medium needs a small tmpfs of its own: " << medium.reason;
    std::string on_medium = medium.path + "/modified.bin";
    const Bytes original = random_bytes(10000, 10);
    write_file(on_medium, original);
    make_old(on_medium);
    write_file(inserted, random_bytes(400000, 11));
    RunResult run = pach({"inserted.bin", on_medium, "5000"});
    EXPECT_EQ(run.out, pach_banner + "Runtime error 101 at 0004:0013.\r\n");
    EXPECT_EQ(run.status, 101);
    expect_untouched(on_medium, original);

    // What fits is written as ever.
    const Bytes fitting = random_bytes(100000, 12);
    write_file(inserted, fitting);
    EXPECT_EQ(pach({"inserted.bin", on_medium, "5000"}).status, 0);
    EXPECT_TRUE(read_file(on_medium) == original.substr(0, 4999) + fitting);
}

// A file system that reserves nothing ahead of a write (ext2 and ext3, as
// many network and FUSE file systems): pach goes by the
// free blocks that it leaves, and a full volume stops the patch before its
// first byte all the same. A patch that needs no new block goes through even
// where none is left; one that needs a single block more does not.
TEST_F(PatchTool, FullVolumeThatReservesNothingStopsBeforeTheFirstByte)
{
    MountedMedium volume(folder.file("volume"), MountedMedium::Kind::ext2, 8 << 20);
    if (!volume.mounted) GTEST_SKIP() << "an ext2 volume needs a loop device and root: " << volume.reason;
    const std::string game = volume.path + "/game.bin";
    const Bytes original = random_bytes(100000, 20);
    write_file(game, original);
    int probe = ::open(game.c_str(), O_RDWR | O_CLOEXEC);
    errno = 0;
    const bool reserves = ::fallocate(probe, FALLOC_FL_KEEP_SIZE, 0, 1) == 0;
    SCOPED_TRACE(reserves ? "this ext2 reserves room" : std::string("fallocate here: ") + std::strerror(errno));
    ::close(probe);

    fill_volume(volume.path, "filler", 260 * 1024);
    make_old(game);
    write_file(inserted, random_bytes(2000000, 21));
    RunResult run = pach({"inserted.bin", game, "50000"});
    EXPECT_EQ(run.out, pach_banner + "Runtime error 101 at 0004:0013.\r\n") << free_bytes(volume.path) << " bytes free";
    EXPECT_EQ(run.status, 101);
    expect_untouched(game, original);

    // What fits in the room left is written.
    const Bytes growing = random_bytes(150000, 22);
    write_file(inserted, growing);
    EXPECT_EQ(pach({"inserted.bin", game, "50000"}).status, 0);
    Bytes patched = original.substr(0, 49999) + growing;
    EXPECT_TRUE(read_file(game) == patched);

    // On a full volume even a patch within the file's own blocks is
    // refused: its journal finds no room. Where the journal finds its room,
    // a patch that needs no new block of the file goes through; one whose
    // growth past the end finds none does not.
    fill_volume(volume.path, "more filler", 0);
    ASSERT_LT(free_bytes(volume.path), 1024) << "the volume did not fill";
    const Bytes within = random_bytes(60000, 23);
    write_file(inserted, within);
    make_old(game);
    run = pach({"inserted.bin", game, "100"});
    EXPECT_EQ(run.out, pach_banner + "Runtime error 101 at 0004:0013.\r\n");
    expect_untouched(game, patched);
    EXPECT_FALSE(std::filesystem::exists(volume.path + "/.game.bin.pach-journal"));
    ::unlink((volume.path + "/more filler").c_str());
    fill_volume(volume.path, "more filler", 80 * 1024);
    EXPECT_EQ(pach({"inserted.bin", game, "100"}).status, 0) << free_bytes(volume.path) << " bytes free";
    patched.replace(99, within.size(), within);
    EXPECT_TRUE(read_file(game) == patched);

    make_old(game);
    write_file(inserted, random_bytes(100 * 1024, 24));
    run = pach({"inserted.bin", game, std::to_string(patched.size())});
    EXPECT_EQ(run.out, pach_banner + "Runtime error 101 at 0004:0013.\r\n") << free_bytes(volume.path) << " bytes free";
    expect_untouched(game, patched);

    // A sparse file needs blocks for the holes that the stretch covers,
    // within its size too, and for no others: here one hole of a block,
    // which the file's count of blocks (its mapping blocks included) does
    // not show. With room for the journal and less than that more, a patch
    // over the hole is refused, one over data elsewhere is not.
    ::unlink((volume.path + "/filler").c_str());
    ::unlink((volume.path + "/more filler").c_str());
    const std::string sparse = volume.path + "/sparse.bin";
    Bytes with_hole = random_bytes(300000, 25);
    std::fill_n(with_hole.begin() + 100352, 1024, '\0');
    int descriptor = ::open(sparse.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_EQ(::pwrite(descriptor, with_hole.data(), 100352, 0), 100352);
    ASSERT_EQ(::pwrite(descriptor, with_hole.data() + 101376, 300000 - 101376, 101376), 300000 - 101376);
    ::close(descriptor);
    // The journal of 1000 bytes is counted as 9 blocks of 1 KiB, its data
    // and what may map it; the hole as as many again. (A small filler last,
    // whose own mapping blocks are few.)
    fill_volume(volume.path, "more filler", 100 * 1024);
    fill_volume(volume.path, "last filler", 13 * 1024);
    const std::int64_t left = free_bytes(volume.path) / 1024;
    ASSERT_TRUE(left >= 9 && left < 18) << left << " blocks left";
    make_old(sparse);
    const Bytes thousand = random_bytes(1000, 26);
    write_file(inserted, thousand);
    run = pach({"inserted.bin", sparse, "100354"});
    EXPECT_EQ(run.out, pach_banner + "Runtime error 101 at 0004:0013.\r\n");
    expect_untouched(sparse, with_hole);
    expect_run(pach({"inserted.bin", sparse, "100"}), pach_banner, "", 0);
    with_hole.replace(99, thousand.size(), thousand);
    EXPECT_TRUE(read_file(sparse) == with_hole);
}

// A tmpfs holds a sparse file of the largest size of all, patched at a
// position of nineteen digits; a stretch that would end past the largest
// position of all is refused before its first byte. (tmpfs reserves whole
// pages, so the last page itself has no room to reserve.)
TEST_F(PatchTool, PositionAtTheLargestSizeOfAll)
{
    MountedMedium medium(folder.file("medium"), MountedMedium::Kind::tmpfs, 256 * 1024);
    if (!medium.mounted) GTEST_SKIP() << "a file this large needs a tmpfs of its own: " << medium.reason;
    const std::string largest = medium.path + "/largest";
    ASSERT_TRUE(write_sparse_file(largest, INT64_MAX, 0, ""));
    auto bytes_at = [&](std::int64_t offset) {
        char bytes[2] = {'?', '?'};
        int descriptor = ::open(largest.c_str(), O_RDONLY | O_CLOEXEC);
        bool read = ::pread(descriptor, bytes, 2, offset) == 2;
        ::close(descriptor);
        return read ? Bytes(bytes, 2) : Bytes("?");
    };
    write_file(inserted, "Z");
    expect_run(pach({"inserted.bin", largest, "9223372036854767616"}), pach_banner, "", 0);
    EXPECT_EQ(bytes_at(9223372036854767615), Bytes("Z\0", 2));
    write_file(inserted, "XY");
    expect_run(pach({"inserted.bin", largest, "9223372036854775807"}),
               pach_banner + "Runtime error 101 at 0004:0013.\r\n", "", 101);
    EXPECT_EQ(std::filesystem::file_size(largest), static_cast<std::uintmax_t>(INT64_MAX));
    EXPECT_EQ(bytes_at(INT64_MAX - 2), Bytes(2, '\0'));
}

// A failure that no check foresees (an I/O error, a full medium, a limit
// that the room check could not see) after the first byte puts the file
// back, its bytes, size and time, says so on the error handle and ends with
// the report of the failure; no journal stays.
TEST_F(PatchTool, FailureMidCopyPutsTheFileBack)
{
    struct MidCopyCase {
        const char* position;
        Fault fault;
        const char* report;
    };
    const Bytes original = random_bytes(150000, 7);
    const std::string name = modified;
    const MidCopyCase cases[] = {
        {"1", {FaultedCall::write, name.c_str(), 2, 160}, "Runtime error 160 at 0004:0007.\r\n"},
        {"1", {FaultedCall::write, name.c_str(), 4, 101}, "Runtime error 101 at 0004:0009.\r\n"},
        {"3", {FaultedCall::write, name.c_str(), 1, 101}, "Runtime error 101 at 0004:0009.\r\n"},
        {"3", {FaultedCall::write, name.c_str(), 3, 160}, "Runtime error 160 at 0004:0007.\r\n"},
        {"3", {FaultedCall::seek, name.c_str(), 4, 162}, "Runtime error 162 at 0004:0004.\r\n"},
        // The journal reads the inserted file first, once a block.
        {"100000", {FaultedCall::read, inserted.c_str(), 6, 161}, "Runtime error 161 at 0004:0006.\r\n"},
        {"100000", {FaultedCall::flush, name.c_str(), 1, 160}, "Runtime error 160 at 0004:0014.\r\n"},
    };
    for (const MidCopyCase& c : cases) {
        write_file(inserted, random_bytes(200000, 8));
        write_file(modified, original);
        make_old(modified);
        RunResult run = run_with_fault(run_pach, {inserted, modified, c.position}, c.fault);
        SCOPED_TRACE(std::string("at ") + c.position + ": " + c.report);
        EXPECT_EQ(run.out, pach_banner + c.report);
        EXPECT_EQ(run.err, "Put back " + modified + " as it was\r\n");
        expect_untouched(modified, original);
        EXPECT_FALSE(std::filesystem::exists(folder.file(".modified.bin.pach-journal")));
    }
}

TEST_F(PatchTool, FullStandardOutputStopsBeforeAnyFileIsTouched)
{
    write_file(inserted, "abc");
    write_file(modified, "0123456789");
    RunResult run = pach({"inserted.bin", "modified.bin", "1"}, stdout_to(StdoutTo::full_device));
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(read_file(modified), "0123456789");
}

// With standard output closed (">&-"), the lines that pach hands over at
// its end go nowhere: never into a file that it opened, whether it patched
// or refused.
TEST_F(PatchTool, ClosedStandardOutputReachesNoFile)
{
    struct ClosedCase {
        const char* inserted;
        bool read_only;  // the modified file
        const char* position;
        int status;
        Bytes result;
    };
    const ClosedCase cases[] = {
        {"inserted.bin", false, "2", 0, "0abc456789"},
        {"inserted.bin", true, "2", 2, "0123456789"},
        {"inserted.bin", false, "11", 3, "0123456789"},
        {"missing", false, "2", 1, "0123456789"},  // the modified file is still open at the end
    };
    for (const ClosedCase& c : cases) {
        write_file(inserted, "abc");
        write_file(modified, "0123456789");
        if (c.read_only) make_read_only(modified);
        RunResult run = pach({c.inserted, "modified.bin", c.position}, stdout_to(StdoutTo::closed));
        EXPECT_EQ(run.status, c.status) << c.inserted << " at " << c.position;
        EXPECT_EQ(read_file(modified), c.result) << c.inserted << " at " << c.position;
        std::filesystem::permissions(modified, std::filesystem::perms::owner_all);
    }
}

// pach's answer is its status and the file: lines lost at its end (standard
// output a file at its size limit, a pipe whose reader has gone) leave the
// status as it was. (A device that takes nothing stops it at the banner,
// before it touches a file.) The size limit holds for the journal too, so a
// patch under it is one that needs none: an empty one.
TEST_F(PatchTool, StatusStandsWhenItsLastLinesAreLost)
{
    struct LostCase {
        const char* inserted;
        const char* modified;
        const char* position;
        int status;
        Bytes result;
    };
    const LostCase cases[] = {
        {"inserted.bin", "modified.bin", "2", 0, "0abc456789"},
        {"empty.bin", "modified.bin", "2", 0, "0123456789"},
        {"inserted.bin", "modified.bin", "11", 3, "0123456789"},
        {"missing", "modified.bin", "2", 1, "0123456789"},
        {"inserted.bin", "missing", "2", 2, "0123456789"},
    };
    write_file(folder.file("empty.bin"), "");
    for (const LostCase& c : cases) {
        SCOPED_TRACE(std::string(c.inserted) + " " + c.modified + " " + c.position);
        RunOptions size_limit;
        size_limit.file_size_limit = 20;  // less than the banner, more than the files
        for (const RunOptions& losing : {size_limit, stdout_to(StdoutTo::closed_pipe)}) {
            if (losing.file_size_limit >= 0 && c.inserted == std::string("inserted.bin") && c.status == 0) continue;
            write_file(inserted, "abc");
            write_file(modified, "0123456789");
            RunResult run = pach({c.inserted, c.modified, c.position}, losing);
            if (losing.file_size_limit >= 0) {
                EXPECT_EQ(run.out, pach_banner.substr(0, 20));
            }
            EXPECT_EQ(run.status, c.status);
            EXPECT_EQ(read_file(modified), c.result);
        }
    }
}

// The calls on the modified file, one letter each, on the error handle: w
// for a write, f for the flush, c for the close.
PlatformHandle modified_handle = -1;

void tell_call(PlatformHandle handle, char letter)
{
    std::size_t put = 0;
    if (handle == modified_handle) host_platform.write(standard_error_handle, &letter, 1, &put);
}

void tell_modified_calls()
{
    platform.open_existing = [](const char* name, AccessMode mode, PlatformHandle* handle) {
        int code = host_platform.open_existing(name, mode, handle);
        if (code == 0 && mode == AccessMode::read_write) modified_handle = *handle;
        return code;
    };
    platform.write = [](PlatformHandle handle, const void* buffer, std::size_t count, std::size_t* put) {
        tell_call(handle, 'w');
        return host_platform.write(handle, buffer, count, put);
    };
    platform.flush = [](PlatformHandle handle) {
        tell_call(handle, 'f');
        return host_platform.flush(handle);
    };
    platform.close = [](PlatformHandle handle) {
        tell_call(handle, 'c');
        return host_platform.close(handle);
    };
}

// The patch is on the disk before pach ends with 0: the flush follows the
// last write and comes before the close.
TEST_F(PatchTool, FlushFollowsTheLastWrite)
{
    struct FlushCase {
        Bytes inserted;
        const char* position;
        const char* calls;
    };
    const FlushCase cases[] = {
        {"abc", "2", "wfc"},
        {random_bytes(200000, 13), "1", "wwwwfc"},
        {"", "1", "fc"},
        {"", "11", "c"},  // refused: nothing written, nothing to flush
    };
    for (const FlushCase& c : cases) {
        write_file(inserted, c.inserted);
        write_file(modified, "0123456789");
        RunResult run = run_routine(run_pach, {inserted, modified, c.position}, tell_modified_calls);
        EXPECT_EQ(run.err, c.calls) << c.inserted.size() << " bytes at " << c.position;
        EXPECT_EQ(run.status, c.position == std::string("11") ? 3 : 0);
    }
    // A file onto itself: written, flushed and closed under its modified name.
    write_file(modified, "0123456789");
    std::filesystem::create_hard_link(modified, folder.file("same.bin"));
    RunResult run = run_routine(run_pach, {folder.file("same.bin"), modified, "3"}, tell_modified_calls);
    EXPECT_EQ(run.err, "wfc");
    EXPECT_EQ(read_file(modified), "010123456789");
}

// The built pach, its flushes failed by the host: a run-time error. Every
// flush failing meets the journal's first, before the file is touched; the
// modified file's own flush failing, the file is put back, and where its
// flush fails again the file counts as damaged, its journal kept and named.
// A kind of file that the host cannot flush is no failure.
TEST_F(PatchTool, FailedFlushIsARunTimeError)
{
    struct FlushFailure {
        int host_error;
        bool modified_alone;
        Bytes out;
        Bytes err;
        int status;
        Bytes result;
    };
    const std::string journal = folder.file(".modified.bin.pach-journal");
    const Bytes damaged = modified + " is damaged: its original bytes are in " + journal + crlf;
    const FlushFailure cases[] = {
        {EIO, false, pach_banner + "Runtime error 160 at 0004:0015.\r\n", "Can't make a journal beside " + modified + crlf,
         160, "0123456789"},
        {ENOSPC, false, pach_banner + "Runtime error 101 at 0004:0013.\r\n", "", 101, "0123456789"},
        {EINVAL, false, pach_banner, "", 0, "0abc456789"},
        {EIO, true, pach_banner + "Runtime error 160 at 0004:0016.\r\n", damaged, 160, "0123456789"},
        {ENOSPC, true, pach_banner + "Runtime error 101 at 0004:0016.\r\n", damaged, 101, "0123456789"},
        {EINVAL, true, pach_banner, "", 0, "0abc456789"},
    };
    for (const FlushFailure& c : cases) {
        write_file(inserted, "abc");
        write_file(modified, "0123456789");
        std::filesystem::remove(journal);
        RunResult run = run_in_child([&] {
            SystemCallFault fault{SYS_fsync, c.host_error, -1};
            fault.first_opened_only = c.modified_alone;
            fail_system_call(fault);
            ::execl(PACH_PROGRAM, PACH_PROGRAM, inserted.c_str(), modified.c_str(), "2", static_cast<char*>(nullptr));
            ::_exit(123);
        });
        if (run.status == no_system_call_faults) GTEST_SKIP() << "this host lets no process filter its system calls";
        SCOPED_TRACE(std::string(std::strerror(c.host_error)) + (c.modified_alone ? ", the modified file's alone" : ""));
        expect_run(run, c.out, c.err, c.status);
        EXPECT_EQ(read_file(modified), c.result);
        EXPECT_EQ(std::filesystem::exists(journal), c.out.find("0004:0016") != Bytes::npos);
    }
}

// A keyboard break, raised from inside the call named: before the first
// byte it ends the run at once, the file untouched; from the first byte to
// the flush it waits, and the run ends as a break does once the patch is
// whole on the disk: status 255, what standard output held handed over, no
// report.
enum class BreakAt { reserve, first_read, second_write, flush };
BreakAt break_at = BreakAt::reserve;
int writes_seen = 0;

void break_during_patch()
{
    writes_seen = 0;
    platform.reserve = [](PlatformHandle handle, const char* name, std::int64_t offset, std::int64_t length,
                          std::int64_t extra) {
        if (break_at == BreakAt::reserve) ::raise(SIGINT);
        return host_platform.reserve(handle, name, offset, length, extra);
    };
    platform.read = [](PlatformHandle handle, void* buffer, std::size_t count, std::size_t* got) {
        if (break_at == BreakAt::first_read) ::raise(SIGINT);
        return host_platform.read(handle, buffer, count, got);
    };
    platform.write = [](PlatformHandle handle, const void* buffer, std::size_t count, std::size_t* put) {
        if (break_at == BreakAt::second_write && handle != standard_output_handle && ++writes_seen == 2) ::raise(SIGINT);
        return host_platform.write(handle, buffer, count, put);
    };
    platform.flush = [](PlatformHandle handle) {
        if (break_at == BreakAt::flush) ::raise(SIGINT);
        return host_platform.flush(handle);
    };
}

TEST_F(PatchTool, KeyboardBreakNeverCutsAPatch)
{
    const Bytes contents = random_bytes(200000, 14);  // four blocks
    struct BreakCase {
        BreakAt at;
        const char* position;
        bool patched;
    };
    const BreakCase cases[] = {
        {BreakAt::reserve, "3", false},      {BreakAt::first_read, "3", true}, {BreakAt::second_write, "3", true},
        {BreakAt::second_write, "1", true},  {BreakAt::flush, "3", true},
    };
    for (const BreakCase& c : cases) {
        write_file(inserted, contents);
        write_file(modified, "0123456789");
        make_old(modified);
        break_at = c.at;
        RunResult run = run_routine(run_pach, {inserted, modified, c.position}, break_during_patch);
        const std::string what = "break at " + std::to_string(static_cast<int>(c.at)) + ", position " + c.position;
        EXPECT_EQ(run.out, pach_banner) << what;
        EXPECT_EQ(run.status, 255) << what;
        if (c.patched) {
            EXPECT_TRUE(read_file(modified) == Bytes("01").substr(0, std::stoul(c.position) - 1) + contents) << what;
        } else {
            expect_untouched(modified, "0123456789");
        }
    }
    // A break during the check of the room waits for its answer, and no room
    // is reported as ever, the file untouched.
    write_file(modified, "0123456789");
    make_old(modified);
    break_at = BreakAt::reserve;
    RunOptions limited;
    limited.file_size_limit = 100000;
    RunResult refused = run_routine(run_pach, {inserted, modified, "1"}, break_during_patch, limited);
    EXPECT_EQ(refused.out, pach_banner + "Runtime error 101 at 0004:0013.\r\n");
    EXPECT_EQ(refused.status, 101);
    expect_untouched(modified, "0123456789");

    // A file onto itself, from its last block back.
    write_file(modified, contents);
    std::filesystem::create_hard_link(modified, folder.file("same.bin"));
    break_at = BreakAt::second_write;
    RunResult run = run_routine(run_pach, {folder.file("same.bin"), modified, "3"}, break_during_patch);
    EXPECT_EQ(run.status, 255);
    EXPECT_TRUE(read_file(modified) == contents.substr(0, 2) + contents);
}

// The built pach and a real SIGINT, as Ctrl-C sends it, while a large patch
// is being written: the file is whole afterwards, never partly patched.
TEST_F(PatchTool, CtrlCDuringALargePatchLeavesItWhole)
{
    constexpr std::int64_t patch_size = 256LL << 20;
    ASSERT_TRUE(write_sparse_file(inserted, patch_size, patch_size - 4, "last"));
    write_file(modified, "0123456789");
    const std::string out = folder.file("out.txt");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int target = ::open(out.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ::dup2(target, 1);
        ::execl(PACH_PROGRAM, PACH_PROGRAM, inserted.c_str(), modified.c_str(), "1", static_cast<char*>(nullptr));
        ::_exit(123);
    }
    // The break comes as soon as the file has begun to grow.
    std::int64_t size_at_break = 0;
    int wait_status = 0;
    while (::waitpid(child, &wait_status, WNOHANG) == 0) {
        size_at_break = static_cast<std::int64_t>(std::filesystem::file_size(modified));
        if (size_at_break > 10) {
            ::kill(child, SIGINT);
            ::waitpid(child, &wait_status, 0);
            break;
        }
        ::usleep(200);
    }
    SCOPED_TRACE("the file held " + std::to_string(size_at_break) + " bytes at the break");
    EXPECT_GT(size_at_break, 10) << "the patch was over before the break";
    EXPECT_LT(size_at_break, patch_size) << "the patch was written before the break";
    ASSERT_TRUE(WIFEXITED(wait_status));
    EXPECT_EQ(WEXITSTATUS(wait_status), 255);
    EXPECT_EQ(read_file(out), pach_banner);
    EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(modified)), patch_size);
    EXPECT_TRUE(zeros_then_tail(modified, patch_size, "last"));
}

// ---- Files dated past 2038 ---------------------------------------------------

// A file whose times lie past 2038 (a copy made under a clock set wrong, say)
// is opened, measured, searched and patched as any other, and a patch that
// changes nothing keeps its time: a 32-bit host's calls take such times only
// through their 64-bit forms, else they refuse to tell of the file at all.
TEST(FileTimes, EachToolTakesAFileDatedPast2038)
{
    TempFolder folder;
    const std::string dated = folder.file("dated.bin");
    write_file(dated, "haystack with a needle");
    write_file(folder.file("needle.bin"), "needle");
    write_file(folder.file("empty.bin"), "");
    constexpr std::int64_t year_2100 = 4102444800;
    const timespec times[2] = {{year_2100, 0}, {year_2100, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dated.c_str(), times, 0), 0) << std::strerror(errno);
    auto modified_at = [&] {
        struct stat status {};
        EXPECT_EQ(::stat(dated.c_str(), &status), 0) << std::strerror(errno);
        return static_cast<std::int64_t>(status.st_mtim.tv_sec);
    };
    expect_run(run_program_in(folder, SIZR_PROGRAM, {"dated.bin"}), "SET SIZR=22\r\n", sizr_banner, 0);
    expect_run(run_program_in(folder, SIZR_PROGRAM, {"dated.*"}), "SET SIZR=22\r\n", sizr_banner, 0);
    expect_run(run_program_in(folder, PLOC_PROGRAM, {"needle.bin", "dated.bin"}), "SET PLOC=17\r\n", ploc_banner, 0);
    expect_run(run_program_in(folder, PLOC_PROGRAM, {"dated.bin", "dated.bin"}), "SET PLOC=1\r\n", ploc_banner, 0);
    expect_run(run_program_in(folder, PACH_PROGRAM, {"empty.bin", "dated.bin", "1"}), pach_banner, "", 0);
    EXPECT_EQ(modified_at(), year_2100);
    expect_run(run_program_in(folder, PACH_PROGRAM, {"needle.bin", "dated.bin", "1"}), pach_banner, "", 0);
    EXPECT_EQ(read_file(dated), "needleck with a needle");
}

// ---- Arguments as the shell hands them over --------------------------------

// Each element of argv is one argument, blanks, quotes and control
// characters included; an empty one counts.
TEST(Arguments, EachElementOfArgvIsOneArgument)
{
    TempFolder folder;
    write_file(folder.file("my game.bin"), "0123456789");
    write_file(folder.file("say \"hi\".bin"), "hi");
    write_file(folder.file("new part"), "NEW");
    write_file(folder.file("tab\tname"), "456");
    const ToolCase cases[] = {
        {PLOC_PROGRAM, {"new part", "my game.bin"}, "SET PLOC=0\r\n", ploc_banner, 0},
        {PLOC_PROGRAM, {"tab\tname", "my game.bin"}, "SET PLOC=5\r\n", ploc_banner, 0},
        {PLOC_PROGRAM, {"say \"hi\".bin", "say \"hi\".bin", "1"}, "SET PLOC=1\r\n", ploc_banner, 0},
        {PLOC_PROGRAM, {"my", "game.bin"}, "", ploc_banner + "Can't find my\r\n", 1},
        {PLOC_PROGRAM, {"\"my game.bin\"", "my game.bin"}, "", ploc_banner + "Can't find \"my game.bin\"\r\n", 1},
        {PLOC_PROGRAM, {"new part", "my file.bin"}, "", ploc_banner + "Can't find my file.bin\r\n", 2},
        {PLOC_PROGRAM, {" ", "\t"}, "", ploc_banner + "Can't find  \r\n", 1},
        {PLOC_PROGRAM, {"", "my game.bin"}, "", ploc_banner + "Can't find \r\n", 1},
        {PLOC_PROGRAM, {"new part", "my game.bin", " 1"}, "SET PLOC=0\r\n", ploc_banner, 0},
        {PLOC_PROGRAM, {"new part", "my game.bin", "1 "}, "", ploc_banner + "Illegal parameter: 1 \r\n" + ploc_usage, 3},
        {PACH_PROGRAM, {"say \"hi\".bin", "my game.bin", "3"}, pach_banner, "", 0},
        {PACH_PROGRAM, {"new part", "say \"hi\".bin", "2"}, pach_banner, "", 0},
        {PACH_PROGRAM, {"new part", "my game", "2"}, pach_banner + "Can't find my game\r\n", "", 2},
        {PACH_PROGRAM, {"new", "my game.bin", "2"}, pach_banner + "Can't open new\r\n", "", 1},
        {PACH_PROGRAM, {"new part", "my game.bin", "1", ""}, pach_banner + pach_usage, "", 3},
        {SIZR_PROGRAM, {"my game.bin"}, "SET SIZR=10\r\n", sizr_banner, 0},
        {SIZR_PROGRAM, {"say \"hi\"*"}, "SET SIZR=4\r\n", sizr_banner, 0},
        {SIZR_PROGRAM, {"my*game.bin"}, "SET SIZR=10\r\n", sizr_banner, 0},
        {SIZR_PROGRAM, {"my"}, "", sizr_banner + "my not found\r\n", 1},
        {SIZR_PROGRAM, {"\"my game.bin\""}, "", sizr_banner + "\"my game.bin\" not found\r\n", 1},
        {SIZR_PROGRAM, {"my", "game.bin"}, "", sizr_banner + sizr_usage, 3},
        {SIZR_PROGRAM, {"", "my game.bin", ""}, "", sizr_banner + sizr_usage, 3},
    };
    for (const ToolCase& c : cases) expect_tool_case(folder, c);
    // What the patches above made of the two files.
    EXPECT_EQ(read_file(folder.file("my game.bin")), "01hi456789");
    EXPECT_EQ(read_file(folder.file("say \"hi\".bin")), "hNEW");
}

// The host's limit on one argument (MAX_ARG_STRLEN, 32 pages with the NUL):
// an argument at it reaches the tool whole; one past it, the host starts no
// program at all, so nothing is patched by a part of it.
TEST_F(PatchTool, ArgumentAtTheHostsLimitAndOnePast)
{
    const std::size_t host_limit = 32 * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) - 1;
    write_file(inserted, "abc");
    write_file(modified, "0123456789");
    const std::string at_limit = std::string(host_limit - 1, '0') + "5";
    expect_run(pach({"inserted.bin", "modified.bin", at_limit}), pach_banner, "", 0);
    EXPECT_EQ(read_file(modified), "0123abc789");
    // A name at the limit is too long for any file: named in the message, cut
    // at no byte of its own but at the end of the line.
    const std::string long_name = std::string(host_limit, 'n');
    RunResult named = pach({long_name, "modified.bin", "1"});
    EXPECT_EQ(named.out, pach_banner + "Can't open " + long_name + crlf);
    EXPECT_EQ(named.status, 1);
    const std::string past_limit = std::string(host_limit, '0') + "1";
    RunResult refused = pach({"inserted.bin", "modified.bin", past_limit});
    EXPECT_EQ(refused.status, 123) << "the program started";  // run_program's own status for a failed exec
    EXPECT_EQ(read_file(modified), "0123abc789");
}

// ---- sizr -----------------------------------------------------------------

void make_socket(const std::string& path)
{
    int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(descriptor, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(descriptor);
}

TEST_F(LengthTool, LinksFifosSocketsDevicesAndDotNamesOnPosix)
{
    write_file(folder.file("seven.dat"), "1234567");
    write_file(folder.file(".hidden"), "12");
    std::filesystem::create_directory(folder.file("folder"));
    ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0644), 0);
    std::filesystem::create_symlink("seven.dat", folder.file("link"));
    std::filesystem::create_symlink("nowhere", folder.file("broken"));
    make_socket(folder.file("socket"));
    write_file(folder.file("unreadable"), "123");  // measured, as it is never opened
    ::chmod(folder.file("unreadable").c_str(), 0);

    expect_size("link", 7);
    expect_size("unreadable", 3);
    for (const char* name : {".hidden", "fifo", "socket", "broken", ".hid*", "/dev/null"}) expect_not_found(name);

    // Matched by a wildcard, none of the kinds that do not count is found.
    std::filesystem::create_directory(folder.file("others"));
    std::filesystem::create_directory(folder.file("others/folder"));
    ASSERT_EQ(::mkfifo(folder.file("others/fifo").c_str(), 0644), 0);
    make_socket(folder.file("others/socket"));
    std::filesystem::create_symlink("nowhere", folder.file("others/broken"));
    std::filesystem::create_symlink("/dev/null", folder.file("others/device"));
    write_file(folder.file("others/.hidden"), "12");
    expect_not_found("others/*");
}

TEST_F(LengthTool, WildcardsInTheLastComponent)
{
    std::filesystem::create_directory(folder.file("docs"));
    write_file(folder.file("docs/a.txt"), "aaaa");
    write_file(folder.file("docs/[x].log"), "123");
    write_file(folder.file("docs/.h.txt"), "hidden");
    std::filesystem::create_directory(folder.file("docs/sub.txt"));
    std::filesystem::create_directory(folder.file("d*"));
    write_file(folder.file("d*/one"), "1");

    expect_size("docs/?.txt", 4);
    expect_size("docs/*.log", 3);
    expect_size("docs/[x].*", 3);
    expect_size("docs/[?]*", 3);
    expect_size("d*/o?e", 1);  // a star outside the last component is literal
    write_file(folder.file("docs/back\\slash"), "12345");
    expect_size("docs/back\\*", 5);  // a backslash escapes nothing
    expect_size("docs/back\\slas?", 5);
    expect_not_found("docs/A.txt");  // case counts
    expect_not_found("docs/?.TXT");
    expect_not_found("docs/x*");
    expect_not_found("docs/??.txt");
    expect_not_found("docs/[a].log");
    expect_not_found("d?/one");
    std::filesystem::create_directory(folder.file("b-only"));
    write_file(folder.file("b-only/b.txt"), "12");
    expect_not_found("b-only/*a.txt");
    expect_size("b-only/*b.txt", 2);
    expect_not_found("nowhere/*");
    std::filesystem::create_directory(folder.file("hidden-only"));
    write_file(folder.file("hidden-only/.secret"), "12345");
    expect_not_found("hidden-only/*");
    expect_not_found("hidden-only/?secret");
}

// A tmpfs holds sparse files of any signed 64-bit size: 15 to 19 digits.
TEST_F(LengthTool, SizesOfUpToNineteenDigits)
{
    MountedMedium medium(folder.file("medium"), MountedMedium::Kind::tmpfs, 256 * 1024);
    if (!medium.mounted) GTEST_SKIP() << "files this large need a tmpfs of their own: " << medium.reason;
    for (std::int64_t size : {std::int64_t{123456789012345}, std::int64_t{1234567890123456789}, INT64_MAX}) {
        ASSERT_TRUE(write_sparse_file(medium.path + "/sparse", size, 0, ""));
        expect_size("medium/sparse", size);
    }
}

// Folders of 254 characters, one in the other, then one that makes up the
// length of the folder part, its last slash included; x.bin of 5 bytes in
// the deepest. Returns the folder part.
std::string make_deep_folder(const TempFolder& folder, std::size_t length)
{
    std::string folder_part;
    int at = ::open(folder.path.c_str(), O_DIRECTORY | O_CLOEXEC);
    while (folder_part.size() < length) {
        std::string name(std::min<std::size_t>(254, length - folder_part.size() - 1), 'd');
        if (::mkdirat(at, name.c_str(), 0755) != 0 && errno != EEXIST) throw std::runtime_error("mkdirat failed");
        int inner = ::openat(at, name.c_str(), O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        at = inner;
        folder_part += name + "/";
    }
    int file = ::openat(at, "x.bin", O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0 || ::write(file, "12345", 5) != 5) throw std::runtime_error("cannot make x.bin");
    ::close(file);
    ::close(at);
    return folder_part;
}

// Removes a folder and all in it, however long the paths inside grow.
void remove_deep(int at, const char* name)
{
    int inner = ::openat(at, name, O_DIRECTORY | O_CLOEXEC);
    DIR* listing = ::fdopendir(inner);
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (entry->d_type == DT_DIR) remove_deep(inner, entry->d_name);
        else ::unlinkat(inner, entry->d_name, 0);
    }
    ::closedir(listing);
    ::unlinkat(at, name, AT_REMOVEDIR);
}

// Zeros over the stack below the caller's frame, where the locals of what it
// calls next will lie.
[[gnu::noinline]] void clear_stack_below()
{
    volatile char below[256 * 1024];
    for (volatile char& byte : below) byte = 0;
}

// The longest folder part that the host takes is PATH_MAX - 1 characters.
// One longer is not found, and no other name stands in for it.
TEST_F(LengthTool, FolderPartAtThePathLimit)
{
    const std::string longest = make_deep_folder(folder, PATH_MAX - 1);
    const std::string too_long = make_deep_folder(folder, PATH_MAX);
    expect_size(longest + "x*", 5);
    expect_size(longest + "?.bin", 5);
    for (const std::string& name : {too_long + "x*", too_long + "x.bin"}) {
        RunResult run = sizr({name});
        EXPECT_EQ(run.err, sizr_banner + name.substr(0, 60));
        EXPECT_EQ(run.status, 1);
    }
    // Below the host layer: a folder part too long for the look-up's buffer
    // opens no folder at all, not one named by what the buffer held before
    // (here zeros, which would name the working folder, where a decoy waits).
    write_file(folder.file("x.bin"), "decoy");
    RunResult below = run_in_child([&] {
        if (::chdir(folder.path.c_str()) != 0) ::_exit(90);
        clear_stack_below();
        std::int64_t size = -1;
        char found[8];
        ::_exit(host_platform.find_first((too_long + "x*").c_str(), &size, found, sizeof found));
    });
    EXPECT_EQ(below.status, error_code::path_not_found);
    remove_deep(AT_FDCWD, (folder.path / Bytes(254, 'd')).c_str());
}

// A standard output that the caller left non-blocking (a pipe, say) and that
// is full when the result line comes: sizr waits for room, as with a
// blocking one, and the answer arrives whole after what the pipe held.
TEST_F(LengthTool, FullNonBlockingStandardOutputIsWaitedOn)
{
    write_file(folder.file("five"), "12345");
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    const Bytes filler(512, 'f');
    Bytes held;
    while (::write(ends[1], filler.data(), filler.size()) > 0) held += filler;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(ends[1], 1);
        ::close(ends[0]);
        ::close(ends[1]);
        if (::chdir(folder.path.c_str()) != 0) ::_exit(121);
        int error_file = ::open("err.txt", O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ::dup2(error_file, 2);
        ::execl(SIZR_PROGRAM, SIZR_PROGRAM, "five", static_cast<char*>(nullptr));
        ::_exit(123);
    }
    ::close(ends[1]);
    ::usleep(100000);  // sizr meets the full pipe meanwhile
    Bytes out;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(ends[0], chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<std::size_t>(got));
    ::close(ends[0]);
    int wait_status = 0;
    ::waitpid(child, &wait_status, 0);
    EXPECT_TRUE(out == held + "SET SIZR=5\r\n") << out.size() - held.size() << " bytes after the filler";
    EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) << wait_status;
    EXPECT_EQ(read_file(folder.file("err.txt")), sizr_banner);
}

TEST_F(LengthTool, LostResultLineIsNoSuccess)
{
    write_file(folder.file("five"), "12345");
    EXPECT_EQ(sizr({"five"}, stdout_to(StdoutTo::full_device)).status, 101);
    EXPECT_EQ(sizr({"five"}, stdout_to(StdoutTo::closed_pipe)).status, 162);
    RunOptions size_limit;
    size_limit.file_size_limit = 0;
    EXPECT_EQ(sizr({"five"}, size_limit).status, 101);
}

}  // namespace
