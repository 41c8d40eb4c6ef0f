// pach end to end: the whole resulting file, standard output byte for byte
// and the exit status.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "patch/patch_tool.hpp"
#include "support/tool_support.hpp"

#include "tests/test_helpers.hpp"

namespace {

const Bytes banner = "PACH in-place file patcher v1.01 XII-1993, IX-1996\r\n";
const Bytes usage = "USAGE: pach <inserted file> <modified file> <position>\r\n";

class PatchTool : public ::testing::Test {
protected:
    TempFolder folder;
    std::string inserted = folder.file("inserted.bin");
    std::string modified = folder.file("modified.bin");

    RunResult pach(const std::vector<std::string>& arguments, const RunOptions& options = {})
    {
        return run_program_in(folder, PACH_PROGRAM, arguments, options);
    }
};

struct PatchCase {
    Bytes modified;
    Bytes inserted;
    const char* position;
    Bytes result;  // the modified file afterwards
    Bytes out;
    int status;
};

TEST_F(PatchTool, PatchesInPlace)
{
    const Bytes ten = "0123456789";
    const Bytes big = random_bytes(200000, 5);
    const Bytes block = random_bytes(64512, 6);
    const Bytes block_and_one = random_bytes(64513, 7);
    const PatchCase cases[] = {
        {ten, "abc", "1", "abc3456789", banner, 0},
        {ten, "abcde", "8", "0123456abcde", banner, 0},
        {ten, "Z", "10", "012345678Z", banner, 0},
        {ten, "Z", "$A", "012345678Z", banner, 0},
        {ten, "", "5", ten, banner, 0},
        {ten, "Z", "11", ten, banner + usage, 3},
        {ten, "Z", "0", ten, banner + usage, 3},
        {ten, "Z", "-1", ten, banner + usage, 3},
        {ten, "Z", "x", ten, banner + usage, 3},
        {"", "Z", "1", "", banner + usage, 3},
        {big, block, "100", big.substr(0, 99) + block + big.substr(99 + 64512), banner, 0},
        {big, block_and_one, "100", big.substr(0, 99) + block_and_one + big.substr(99 + 64513), banner, 0},
        {ten, big, "3", "01" + big, banner, 0},
    };
    for (const PatchCase& c : cases) {
        write_file(modified, c.modified);
        write_file(inserted, c.inserted);
        RunResult run = pach({"inserted.bin", "modified.bin", c.position});
        EXPECT_EQ(run.out, c.out) << "position " << c.position;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(read_file(modified) == c.result) << "position " << c.position;
    }
}

TEST_F(PatchTool, RefusalsComeInOrder)
{
    write_file(inserted, "abc");
    write_file(modified, "0123456789");
    for (const auto& arguments : std::vector<std::vector<std::string>>{{}, {"inserted.bin", "modified.bin"}}) {
        RunResult run = pach(arguments);
        EXPECT_EQ(run.out, banner + usage);
        EXPECT_EQ(run.status, 3);
    }
    RunResult missing = pach({"missing-inserted", "missing-modified", "x"});
    EXPECT_EQ(missing.out, banner + "Can't find missing-modified\r\n");
    EXPECT_EQ(missing.status, 2);

    // Cannot be opened for writing: the inserted file is not even looked at.
    std::filesystem::create_directory(folder.file("folder"));
    ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0644), 0);
    std::string read_only = folder.file("read-only.bin");
    write_file(read_only, "0123456789");
    ::chmod(read_only.c_str(), 0444);
    for (const char* name : {"folder", "fifo", "/dev/null", "read-only.bin"}) {
        RunResult run = pach({"missing-inserted", name, "1"});
        EXPECT_EQ(run.out, banner + "Can't find " + name + crlf);
        EXPECT_EQ(run.status, 2);
    }
    EXPECT_EQ(read_file(read_only), "0123456789");
    for (const char* name : {"folder", "fifo", "/dev/null"}) {
        RunResult run = pach({name, "modified.bin", "2"});
        EXPECT_EQ(run.out, banner + "Can't open " + name + crlf);
        EXPECT_EQ(run.status, 1);
    }

    // A missing inserted file leaves the modified file as it was, to its time.
    timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, modified.c_str(), long_ago, 0), 0);
    RunResult no_inserted = pach({"missing-inserted", "modified.bin", "2"});
    EXPECT_EQ(no_inserted.out, banner + "Can't open missing-inserted\r\n");
    EXPECT_EQ(no_inserted.status, 1);
    struct stat status {};
    ASSERT_EQ(::stat(modified.c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(read_file(modified), "0123456789");
    EXPECT_FALSE(std::filesystem::exists(folder.file("missing-inserted")));
}

TEST_F(PatchTool, FailureMidCopyKeepsWhatWasWritten)
{
    Bytes contents = random_bytes(200000, 8);
    write_file(inserted, contents);
    write_file(modified, "0123456789");
    RunOptions limited;
    limited.file_size_limit = 100000;
    RunResult run = pach({"inserted.bin", "modified.bin", "1"}, limited);
    EXPECT_EQ(run.out, banner + "Runtime error 101 at 0004:0007.\r\n");
    EXPECT_EQ(run.status, 101);
    EXPECT_TRUE(read_file(modified) == contents.substr(0, 100000));
}

TEST_F(PatchTool, FullStandardOutputStopsBeforeAnyFileIsTouched)
{
    write_file(inserted, "abc");
    write_file(modified, "0123456789");
    RunResult run = pach({"inserted.bin", "modified.bin", "1"}, stdout_to(StdoutTo::full_device));
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(read_file(modified), "0123456789");
}

TEST_F(PatchTool, FileOntoItselfUnderAnyName)
{
    Bytes contents = random_bytes(150000, 9);
    write_file(modified, contents);
    std::filesystem::create_hard_link(modified, folder.file("other-name.bin"));
    RunResult run = pach({"other-name.bin", "modified.bin", "3"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(read_file(modified) == contents.substr(0, 2) + contents);
}

TEST_F(PatchTool, PositionsPastTwoGibibytes)
{
    // A sparse file of 3 GiB takes no room on the disk.
    int descriptor = ::open(modified.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::ftruncate(descriptor, 3LL << 30), 0);
    ::close(descriptor);
    write_file(inserted, "marks");
    RunResult run = pach({"inserted.bin", "modified.bin", "2147483647"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(std::filesystem::file_size(modified), 3ULL << 30);
    char found[7] = {};
    descriptor = ::open(modified.c_str(), O_RDONLY);
    ASSERT_EQ(::pread(descriptor, found, 7, 2147483645LL), 7);
    ::close(descriptor);
    EXPECT_EQ(Bytes(found, 7), Bytes("\0marks\0", 7));
}

// A keyboard break while the file is copied: status 255, what standard
// output held is handed over, and no report follows.
void break_at_first_read()
{
    platform.read = [](PlatformHandle handle, void* buffer, std::size_t count, std::size_t* got) {
        ::raise(SIGINT);
        return host_platform.read(handle, buffer, count, got);
    };
}

TEST_F(PatchTool, KeyboardBreakEndsWithStatus255)
{
    write_file(inserted, "abc");
    write_file(modified, "0123456789");
    RunResult run = run_routine(run_pach, {inserted, modified, "1"}, break_at_first_read);
    EXPECT_EQ(run.out, banner);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(read_file(modified), "0123456789");
}

}  // namespace
