// sizr end to end on every host, on real files and folders.

#include "tests/tool_fixtures.hpp"

namespace {

const Bytes& banner = sizr_banner;

TEST_F(LengthTool, OrdinaryFilesOnly)
{
    write_file(folder.file("empty.txt"), "");
    write_file(folder.file("seven.dat"), "1234567");
    std::filesystem::create_directory(folder.file("folder"));

    expect_size("empty.txt", 0);
    expect_size("seven.dat", 7);
    expect_size(folder.file("seven.dat"), 7);
    expect_size("./folder/../seven.dat", 7);
    for (const char* name : {"folder", "missing", "no-folder/seven.dat", "seven.dat/x", "folder/*"})
        expect_not_found(name);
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

// A lone "--help" asks for the usage text, as ploc and pach give it for one
// argument; a file of that name is found by another name of it.
TEST_F(LengthTool, CommandLineAndChannels)
{
    write_file(folder.file("--help"), "123");
    expect_size("./--help", 3);
    for (const auto& arguments : std::vector<std::vector<std::string>>{{}, {"a", "b"}, {"--help"}}) {
        RunResult run = sizr(arguments);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, banner + sizr_usage);
        EXPECT_EQ(run.status, 3);
    }
    write_file(folder.file("five"), "12345");
    RunResult piped = sizr({"five"}, stdout_to(StdoutTo::pipe));
    EXPECT_EQ(piped.out, "SET SIZR=5\r\n");
    EXPECT_EQ(piped.status, 0);
}

// Names of one character, "!" (the first character that is no separator)
// among them, named and matched.
TEST_F(LengthTool, OneCharacterNames)
{
    write_file(folder.file("!"), "12");
    expect_size("!", 2);
    expect_size("?", 2);
    write_file(folder.file("x"), "123");
    expect_size("x", 3);
    expect_not_found("y");
}

// Sparse files, which take no room on the disk, of sizes up to 14 digits (an
// NTFS or ext4 volume holds files of up to 16 TiB).
TEST_F(LengthTool, SizesPastFourGibibytes)
{
    for (std::int64_t size : {std::int64_t{5} << 30 | 3, std::int64_t{1234567890123}, std::int64_t{17000000000000}}) {
        if (!write_sparse_file(folder.file("sparse"), size, 0, "")) GTEST_SKIP() << "no sparse files here";
        expect_size("sparse", size);
    }
}

}  // namespace
