// ploc end to end: the built program on real files, its bytes on both
// handles and its exit status; and failures put in through the platform.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "search/front_end.hpp"
#include "support/tool_support.hpp"
#include "tests/test_helpers.hpp"

namespace {

const Bytes banner = "PLOC byte pattern locator v1.00 IX-1996\r\n";
const Bytes usage = "USAGE: ploc <file with searched data> <looked file> [<start position>]\r\n";

class SearchTool : public ::testing::Test {
protected:
    TempFolder folder;
    std::string pattern = folder.file("pattern.bin");
    std::string looked = folder.file("looked.bin");

    RunResult ploc(const std::vector<std::string>& arguments, const RunOptions& options = {})
    {
        return run_program_in(folder, PLOC_PROGRAM, arguments, options);
    }
};

void expect_run(const RunResult& run, const Bytes& out, const Bytes& err, int status)
{
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(run.status, status);
}

TEST_F(SearchTool, WrongArgumentCountGivesUsage)
{
    write_file(pattern, "a");
    write_file(looked, "a");
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {}, {pattern}, {pattern, looked, "1", "2"}, {" ", "\t"}})
        expect_run(ploc(arguments), "", banner + usage, 3);
}

TEST_F(SearchTool, FilesAreOpenedInOrderAndThePositionJudgedAfter)
{
    write_file(pattern, "0123456789");
    write_file(looked, "01234");
    expect_run(ploc({"missing1", "missing2"}), "", banner + "Can't find missing1\r\n", 1);
    expect_run(ploc({"pattern.bin", "missing2", "x"}), "", banner + "Can't find missing2\r\n", 2);
    expect_run(ploc({"pattern.bin", folder.path.string()}), "", banner + "Can't find " + folder.path.string() + crlf, 2);
    for (const char* position : {"0", "-1", "abc", "5x", "$", "2147483648"})
        expect_run(ploc({"looked.bin", "pattern.bin", position}), "",
                   banner + "Illegal parameter: " + position + crlf + usage, 3);
    // The position is judged before the sizes are compared.
    expect_run(ploc({"pattern.bin", "looked.bin", "abc"}), "", banner + "Illegal parameter: abc\r\n" + usage, 3);
}

TEST_F(SearchTool, OnlyOrdinaryFilesOpen)
{
    write_file(pattern, "a");
    std::filesystem::create_directory(folder.file("folder"));
    ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0644), 0);
    for (const char* name : {"folder", "fifo", "/dev/null"}) {
        expect_run(ploc({name, "pattern.bin"}), "", banner + "Can't find " + name + crlf, 1);
        expect_run(ploc({"pattern.bin", name}), "", banner + "Can't find " + name + crlf, 2);
    }
}

TEST_F(SearchTool, BlockDeviceOpensAsAFile)
{
    const char* device = "/dev/loop0";
    int descriptor = ::open(device, O_RDONLY);
    if (descriptor < 0) GTEST_SKIP() << device << " cannot be read here";
    ::close(descriptor);
    write_file(pattern, "");
    expect_run(ploc({"pattern.bin", device}), "SET PLOC=1\r\n", banner, 0);
}

// The number syntax as a script meets it, in the start position. An empty
// pattern matches at every start position up to the looked size + 1.
TEST_F(SearchTool, StartPositionNumberSyntax)
{
    write_file(pattern, "");
    write_file(looked, Bytes(40, 'x'));
    struct NumberCase {
        const char* text;
        const char* result;  // nullptr: refused
    };
    const NumberCase cases[] = {
        {"17", "17"},         {"+17", "17"},       {"0017", "17"},         {"$11", "17"},
        {"+$11", "17"},       {"$1f", "31"},       {"$1F", "31"},          {"-$FFFFFFFF", "1"},
        {"$000000001", "1"},  {"$7FFFFFFF", "0"},  {"-$80000001", "0"},    {"$ff", "0"},
        {"$+11", nullptr},    {"-0", nullptr},     {"+", nullptr},         {"-", nullptr},
        {"-$", nullptr},      {"$g", nullptr},     {"1a", nullptr},        {"--1", nullptr},
        {"$FFFFFFFF", nullptr},                    {"$80000000", nullptr}, {"-$80000000", nullptr},
        {"$100000000", nullptr},                   {"-2147483648", nullptr},
    };
    for (const NumberCase& c : cases) {
        if (c.result != nullptr)
            expect_run(ploc({"pattern.bin", "looked.bin", c.text}), Bytes("SET PLOC=") + c.result + crlf, banner, 0);
        else
            expect_run(ploc({"pattern.bin", "looked.bin", c.text}), "",
                       banner + "Illegal parameter: " + c.text + crlf + usage, 3);
    }
}

TEST_F(SearchTool, LargerPatternIsNoMatch)
{
    write_file(pattern, "0123456789");
    write_file(looked, "01234");
    expect_run(ploc({"pattern.bin", "looked.bin"}), "SET PLOC=0\r\n",
               banner + "pattern.bin is greater than looked.bin\r\n", 0);
}

struct PositionCase {
    Bytes pattern;
    Bytes looked;
    std::vector<std::string> start;
    Bytes result;
};

TEST_F(SearchTool, ResultLines)
{
    const PositionCase cases[] = {
        {"", "", {}, "SET PLOC=1\r\n"},
        {"", "abc", {"4"}, "SET PLOC=4\r\n"},
        {"", "abc", {"5"}, "SET PLOC=0\r\n"},
        {"xyz", "xyzxyzxyzxyzxyzxyzxyz", {"$10"}, "SET PLOC=16\r\n"},
        {"xyz", "xyzxyzxyzxyzxyzxyzxyz", {"+$11"}, "SET PLOC=19\r\n"},
        {"xyz", "xyzxyzxyzxyzxyzxyzxyz", {"20"}, "SET PLOC=0\r\n"},
        {"xyz", "xyzxyzxyzxyzxyzxyzxyz", {"2147483647"}, "SET PLOC=0\r\n"},
        {"abc", "abc", {}, "SET PLOC=1\r\n"},
        {"bc", "abc", {}, "SET PLOC=2\r\n"},
        {"abd", "abcabc", {}, "SET PLOC=0\r\n"},
        {Bytes("\0\r\n\xff", 4), Bytes("\0\0\r\n\xff\0", 6), {}, "SET PLOC=2\r\n"},
    };
    for (const PositionCase& c : cases) {
        write_file(pattern, c.pattern);
        write_file(looked, c.looked);
        std::vector<std::string> arguments = {"pattern.bin", "looked.bin"};
        arguments.insert(arguments.end(), c.start.begin(), c.start.end());
        expect_run(ploc(arguments), c.result, banner, 0);
    }
}

TEST_F(SearchTool, LongNamesAreOpenedWholeAndMessagesCut)
{
    for (std::size_t length : {115, 116, 120, 200}) {
        std::string name(length, 'n');
        Bytes message = "Can't find " + name + crlf;
        expect_run(ploc({name, "looked.bin"}), "", banner + message.substr(0, 127), 1);
    }
    std::string long_name = std::string(100, 'p') + ".bin";  // longer than 79 characters
    write_file(folder.file(long_name), "needle");
    write_file(looked, "haystack with a needle");
    expect_run(ploc({long_name, "looked.bin"}), "SET PLOC=17\r\n", banner, 0);
}

TEST_F(SearchTool, ResultLineOnEveryKindOfStandardOutput)
{
    write_file(pattern, "needle");
    write_file(looked, "haystack with a needle");
    expect_run(ploc({"pattern.bin", "looked.bin"}, stdout_to(StdoutTo::pipe)), "SET PLOC=17\r\n", banner, 0);
    expect_run(ploc({"pattern.bin", "looked.bin"}, stdout_to(StdoutTo::null_device)), "", banner, 0);
    // A lost result line is never a success.
    expect_run(ploc({"pattern.bin", "looked.bin"}, stdout_to(StdoutTo::full_device)), "", banner, 101);
    RunOptions size_limit;
    size_limit.file_size_limit = 0;
    expect_run(ploc({"pattern.bin", "looked.bin"}, size_limit), "", banner, 101);
    expect_run(ploc({"pattern.bin", "looked.bin"}, stdout_to(StdoutTo::closed_pipe)), "", banner, 162);
    // A closed standard output: the result line meets an invalid handle.
    RunResult closed = run_in_child([&] {
        ::close(1);
        ::execl(PLOC_PROGRAM, PLOC_PROGRAM, pattern.c_str(), looked.c_str(), static_cast<char*>(nullptr));
        ::_exit(123);
    });
    expect_run(closed, "", banner, 6);
}

TEST_F(SearchTool, PositionsPastTwoGibibytes)
{
    // A sparse file: 2 GiB and a little, with a needle past the 2 GiB mark.
    constexpr std::int64_t needle_at = (1LL << 31) + 50;
    int descriptor = ::open(looked.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::pwrite(descriptor, "needle", 6, needle_at), 6);
    ASSERT_EQ(::ftruncate(descriptor, needle_at + 100), 0);
    ::close(descriptor);
    write_file(pattern, "needle");
    expect_run(ploc({"pattern.bin", "looked.bin", "2147483647"}), "SET PLOC=" + std::to_string(needle_at + 1) + crlf,
               banner, 0);
}

// ---- Failures put in through the platform --------------------------------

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
    expect_run(run_routine(run_ploc, arguments, fail_second_read), "Runtime error 161 at 0003:0003.\r\n", banner, 161);
    expect_run(run_routine(run_ploc, arguments, shorten_first_read), "Runtime error 100 at 0003:0001.\r\n", banner, 100);
    expect_run(run_routine(run_ploc, arguments, refuse_memory), "Runtime error 203 at 0002:0004.\r\n", banner, 203);
    // The result line is already in the buffer and goes out before the report.
    expect_run(run_routine(run_ploc, arguments, fail_close), "SET PLOC=17\r\nRuntime error 006 at 0002:0007.\r\n",
               banner, 6);
}

}  // namespace
