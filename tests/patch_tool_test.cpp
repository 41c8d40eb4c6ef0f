// pach end to end on every host: the whole resulting file, standard output
// byte for byte and the exit status.

#include <chrono>
#include <fstream>

#include "tests/tool_fixtures.hpp"

namespace {

const Bytes& banner = pach_banner;
const Bytes& usage = pach_usage;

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
        // Nine significant hexadecimal digits are no number, whatever they
        // would leave in 32 bits; decimal goes as far as a file's positions.
        {ten, "Z", "$100000001", ten, banner + usage, 3},
        {ten, "Z", "$FFFFFFFFA", ten, banner + usage, 3},
        {ten, "Z", "9223372036854775807", ten, banner + usage, 3},
        {ten, "Z", "9223372036854775818", ten, banner + usage, 3},
        {ten, "Z", "0000000000000000000000000010", "012345678Z", banner, 0},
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

// Names and positions of one character, "!" (the first character that is no
// separator) among them.
TEST_F(PatchTool, OneCharacterArguments)
{
    write_file(folder.file("!"), "ab");
    write_file(folder.file("m"), "0123456789");
    RunResult run = pach({"!", "m", "9"});
    EXPECT_EQ(run.out, banner);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(folder.file("m")), "01234567ab");
    run = pach({"m", "!", "2"});
    EXPECT_EQ(run.out, banner);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(folder.file("!")), "a01234567ab");
    run = pach({"!", "m", "!"});
    EXPECT_EQ(run.out, banner + usage);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(read_file(folder.file("m")), "01234567ab");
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
    RunResult run = pach({"missing-inserted", "folder", "1"});
    EXPECT_EQ(run.out, banner + "Can't find folder\r\n");
    EXPECT_EQ(run.status, 2);

    // A missing inserted file leaves the modified file as it was, to its time.
    auto long_ago = std::filesystem::last_write_time(modified) - std::chrono::hours(24 * 365 * 10);
    std::filesystem::last_write_time(modified, long_ago);
    RunResult no_inserted = pach({"missing-inserted", "modified.bin", "2"});
    EXPECT_EQ(no_inserted.out, banner + "Can't open missing-inserted\r\n");
    EXPECT_EQ(no_inserted.status, 1);
    EXPECT_EQ(std::filesystem::last_write_time(modified), long_ago);
    EXPECT_EQ(read_file(modified), "0123456789");
    EXPECT_FALSE(std::filesystem::exists(folder.file("missing-inserted")));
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

// A sparse file of 5 GiB takes no room on the disk. Positions go as far as
// the file does: past 2 GiB and past 4 GiB; one past its end is refused.
TEST_F(PatchTool, PositionsPastTwoAndFourGibibytes)
{
    constexpr std::int64_t size = 5LL << 30;
    if (!write_sparse_file(modified, size, size - 1, Bytes(1, '\0'))) GTEST_SKIP() << "no sparse files here";
    write_file(inserted, "marks");
    for (std::int64_t position : {std::int64_t{2147483647}, std::int64_t{4294967299}, size - 2}) {
        RunResult run = pach({"inserted.bin", "modified.bin", std::to_string(position)});
        EXPECT_EQ(run.out, banner) << position;
        EXPECT_EQ(run.status, 0) << position;
        std::ifstream file(path_of(modified), std::ios::binary);
        file.seekg(position - 2);
        char found[7] = {};
        file.read(found, 7);
        EXPECT_EQ(Bytes(found, static_cast<std::size_t>(file.gcount())),
                  position == size - 2 ? Bytes("\0marks", 6) : Bytes("\0marks\0", 7))
            << position;
    }
    EXPECT_EQ(std::filesystem::file_size(path_of(modified)), static_cast<std::uintmax_t>(size + 2));
    for (const std::string& position : {std::to_string(size + 3), std::string("9223372036854775807")}) {
        RunResult run = pach({"inserted.bin", "modified.bin", position});
        EXPECT_EQ(run.out, banner + usage) << position;
        EXPECT_EQ(run.status, 3) << position;
    }
    EXPECT_EQ(std::filesystem::file_size(path_of(modified)), static_cast<std::uintmax_t>(size + 2));
}

}  // namespace
