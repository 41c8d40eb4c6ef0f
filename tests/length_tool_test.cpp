// sizr end to end, on real files and folders.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/test_helpers.hpp"

namespace {

const Bytes banner = "SIZR file size finder v1.01 IX-1996\r\n";

class LengthTool : public ::testing::Test {
protected:
    TempFolder folder;

    RunResult sizr(const std::vector<std::string>& arguments, const RunOptions& options = {})
    {
        return run_program_in(folder, SIZR_PROGRAM, arguments, options);
    }
    void expect_size(const std::string& name, std::int64_t size)
    {
        RunResult run = sizr({name});
        EXPECT_EQ(run.out, "SET SIZR=" + std::to_string(size) + crlf) << name;
        EXPECT_EQ(run.err, banner) << name;
        EXPECT_EQ(run.status, 0) << name;
    }
    void expect_not_found(const std::string& name)
    {
        RunResult run = sizr({name});
        EXPECT_EQ(run.out, "") << name;
        EXPECT_EQ(run.err, banner + name + " not found\r\n") << name;
        EXPECT_EQ(run.status, 1) << name;
    }
};

TEST_F(LengthTool, OrdinaryFilesOnly)
{
    write_file(folder.file("empty.txt"), "");
    write_file(folder.file("seven.dat"), "1234567");
    write_file(folder.file(".hidden"), "12");
    std::filesystem::create_directory(folder.file("folder"));
    ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0644), 0);
    std::filesystem::create_symlink("seven.dat", folder.file("link"));
    std::filesystem::create_symlink("nowhere", folder.file("broken"));

    expect_size("empty.txt", 0);
    expect_size("seven.dat", 7);
    expect_size(folder.file("seven.dat"), 7);
    expect_size("link", 7);
    expect_size("./folder/../seven.dat", 7);
    for (const char* name : {"folder", ".hidden", "fifo", "broken", "missing", "no-folder/seven.dat",
                             "seven.dat/x", "folder/*", ".hid*", "/dev/null", ""})
        if (*name != '\0') expect_not_found(name);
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
    expect_not_found("docs/x*");
    expect_not_found("docs/??.txt");
    expect_not_found("docs/[a].log");
    expect_not_found("d?/one");
    expect_not_found("nowhere/*");
    std::filesystem::create_directory(folder.file("hidden-only"));
    write_file(folder.file("hidden-only/.secret"), "12345");
    expect_not_found("hidden-only/*");
    expect_not_found("hidden-only/?secret");
}

TEST_F(LengthTool, FirstMatchInTheFolderOrder)
{
    std::filesystem::create_directory(folder.file("many"));
    for (int i = 0; i < 50; ++i)
        write_file(folder.file("many/file" + std::to_string(i) + ".bin"), Bytes(static_cast<std::size_t>(i), 'x'));
    std::int64_t first = -1;
    for (const auto& entry : std::filesystem::directory_iterator(folder.file("many"))) {
        first = static_cast<std::int64_t>(entry.file_size());
        break;
    }
    expect_size("many/file*", first);
    expect_size("many/*.bin", first);
}

TEST_F(LengthTool, MessagesAreCutAtSixtyCharacters)
{
    for (std::size_t length : {48, 49, 50, 55, 60, 75}) {
        std::string name(length, 'm');
        RunResult run = sizr({name});
        EXPECT_EQ(run.err, banner + (name + " not found\r\n").substr(0, 60)) << length;
        EXPECT_EQ(run.status, 1);
    }
}

TEST_F(LengthTool, CommandLineAndChannels)
{
    const Bytes usage = "USAGE: sizr <filename>\r\n";
    for (const auto& arguments : std::vector<std::vector<std::string>>{{}, {"a", "b"}, {"a b"}}) {
        RunResult run = sizr(arguments);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, banner + usage);
        EXPECT_EQ(run.status, 3);
    }
    write_file(folder.file("five"), "12345");
    RunResult piped = sizr({"five"}, stdout_to(StdoutTo::pipe));
    EXPECT_EQ(piped.out, "SET SIZR=5\r\n");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(sizr({"five"}, stdout_to(StdoutTo::full_device)).status, 101);
}

TEST_F(LengthTool, SizesPastFourGibibytes)
{
    int descriptor = ::open(folder.file("sparse").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::ftruncate(descriptor, (5LL << 30) + 3), 0);
    ::close(descriptor);
    expect_size("sparse", (5LL << 30) + 3);
}

}  // namespace
