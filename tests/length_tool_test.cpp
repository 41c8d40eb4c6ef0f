// sizr end to end, on real files and folders.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "tests/test_helpers.hpp"

namespace {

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
    make_socket(folder.file("socket"));
    write_file(folder.file("unreadable"), "123");  // measured, as it is never opened
    ::chmod(folder.file("unreadable").c_str(), 0);

    expect_size("empty.txt", 0);
    expect_size("seven.dat", 7);
    expect_size(folder.file("seven.dat"), 7);
    expect_size("link", 7);
    expect_size("./folder/../seven.dat", 7);
    expect_size("unreadable", 3);
    for (const char* name : {"folder", ".hidden", "fifo", "socket", "broken", "missing", "no-folder/seven.dat",
                             "seven.dat/x", "folder/*", ".hid*", "/dev/null", ""})
        if (*name != '\0') expect_not_found(name);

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
    write_file(folder.file("caf\xc3\xa9"), "12");
    // Arguments are split again at every character of code 32 or below,
    // empty ones vanish, quotes are ordinary characters.
    expect_size("caf\xc3\xa9", 2);
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"", "five", ""}, {"\tfive\x01"}}) {
        RunResult run = sizr(arguments);
        EXPECT_EQ(run.out, "SET SIZR=5\r\n");
        EXPECT_EQ(run.status, 0);
    }
    expect_not_found("\"five\"");

    RunResult piped = sizr({"five"}, stdout_to(StdoutTo::pipe));
    EXPECT_EQ(piped.out, "SET SIZR=5\r\n");
    EXPECT_EQ(piped.status, 0);
    // A result line that cannot be delivered is never a success.
    EXPECT_EQ(sizr({"five"}, stdout_to(StdoutTo::full_device)).status, 101);
    EXPECT_EQ(sizr({"five"}, stdout_to(StdoutTo::closed_pipe)).status, 162);
    RunOptions size_limit;
    size_limit.file_size_limit = 0;
    EXPECT_EQ(sizr({"five"}, size_limit).status, 101);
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
