// ploc end to end on every host: the built program on real files, its bytes
// on both handles and its exit status.

#include "tests/tool_fixtures.hpp"

namespace {

const Bytes& banner = ploc_banner;
const Bytes& usage = ploc_usage;

TEST_F(SearchTool, WrongArgumentCountGivesUsage)
{
    write_file(pattern, "a");
    write_file(looked, "a");
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {}, {"pattern.bin"}, {"pattern.bin", "looked.bin", "1", "2"}})
        expect_run(ploc(arguments), "", banner + usage, 3);
}

TEST_F(SearchTool, FilesAreOpenedInOrderAndThePositionJudgedAfter)
{
    write_file(pattern, "0123456789");
    write_file(looked, "01234");
    expect_run(ploc({"missing1", "missing2"}), "", banner + "Can't find missing1\r\n", 1);
    expect_run(ploc({"pattern.bin", "missing2", "x"}), "", banner + "Can't find missing2\r\n", 2);
    expect_run(ploc({"pattern.bin", folder.path.string()}), "", banner + "Can't find " + folder.path.string() + crlf, 2);
    for (const char* position : {"0", "-1", "abc", "5x", "$", "9223372036854775808"})
        expect_run(ploc({"looked.bin", "pattern.bin", position}), "",
                   banner + "Illegal parameter: " + position + crlf + usage, 3);
    // The position is judged before the sizes are compared.
    expect_run(ploc({"pattern.bin", "looked.bin", "abc"}), "", banner + "Illegal parameter: abc\r\n" + usage, 3);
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
        {"$100000000", nullptr},                   {"$100000001", nullptr}, {"-2147483648", nullptr},
        {"2147483648", "0"},  {"9223372036854775807", "0"},                 {"9223372036854775808", nullptr},
        {"00000000000000000000041", "41"},         {"-9223372036854775808", nullptr},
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

// Names and positions of one character, "!" (the first character that is no
// separator) among them, and files that can only be read.
TEST_F(SearchTool, OneCharacterArgumentsAndReadOnlyFiles)
{
    write_file(folder.file("!"), "needle");
    write_file(folder.file("h"), "haystack needle");
    make_read_only(folder.file("!"));
    make_read_only(folder.file("h"));
    expect_run(ploc({"!", "h"}), "SET PLOC=10\r\n", banner, 0);
    expect_run(ploc({"!", "h", "9"}), "SET PLOC=10\r\n", banner, 0);
    expect_run(ploc({"!", "h", "$B"}), "SET PLOC=0\r\n", banner, 0);
    expect_run(ploc({"!", "h", "!"}), "", banner + "Illegal parameter: !\r\n" + usage, 3);
    expect_run(ploc({"h", "!"}), "SET PLOC=0\r\n", banner + "h is greater than !\r\n", 0);
    expect_run(ploc({"x", "h"}), "", banner + "Can't find x\r\n", 1);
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
    expect_run(ploc({"pattern.bin", "looked.bin"}, stdout_to(StdoutTo::closed_pipe)), "", banner, 162);
}

// A sparse file of 3 GiB with a signature at 2.5 GiB, as a disk image holds
// one: every position that ploc reports can be handed back to it as a start
// position, however far past 2 GiB it lies.
TEST_F(SearchTool, StartPositionsAsFarAsTheFileGoes)
{
    constexpr std::int64_t size = 3LL << 30;
    constexpr std::int64_t signature_at = 5LL << 29;
    if (!write_sparse_file(looked, size, signature_at, "SIG!")) GTEST_SKIP() << "no sparse files here";
    write_file(pattern, "SIG!");
    const Bytes found = "SET PLOC=2684354561\r\n";
    const Bytes none = "SET PLOC=0\r\n";
    const std::pair<const char*, Bytes> cases[] = {
        {"2684354000", found}, {"2684354561", found}, {"2684354562", none},
        {"3221225473", none},  {"9223372036854775807", none},
    };
    for (const auto& [start, out] : cases) expect_run(ploc({"pattern.bin", "looked.bin", start}), out, banner, 0);
    expect_run(ploc({"pattern.bin", "looked.bin", "9223372036854775808"}), "",
               banner + "Illegal parameter: 9223372036854775808\r\n" + usage, 3);
    // An empty pattern matches at every start up to the size + 1.
    write_file(pattern, "");
    expect_run(ploc({"pattern.bin", "looked.bin", "3221225473"}), "SET PLOC=3221225473\r\n", banner, 0);
    expect_run(ploc({"pattern.bin", "looked.bin", "3221225474"}), none, banner, 0);
}

TEST_F(SearchTool, PositionsPastTwoGibibytesInAFileOverFour)
{
    // A sparse file of 4 GiB and a little, with a needle past the 2 GiB mark.
    constexpr std::int64_t needle_at = (1LL << 31) + 50;
    if (!write_sparse_file(looked, (1LL << 32) + 100, needle_at, "needle")) GTEST_SKIP() << "no sparse files here";
    write_file(pattern, "needle");
    expect_run(ploc({"pattern.bin", "looked.bin", "2147483647"}), "SET PLOC=" + std::to_string(needle_at + 1) + crlf,
               banner, 0);
}

}  // namespace
