// The shared layer: number syntax, command tail, message line cuts, byte
// files, standard output and the run-time error stop.

#include <gtest/gtest.h>

#include <climits>
#include <csignal>

#include "support/tool_support.hpp"
#include "tests/test_helpers.hpp"

namespace {

struct NumberCase {
    const char* text;
    std::int32_t value;
};

TEST(NumberSyntax, ValuesOfTexts)
{
    const NumberCase cases[] = {
        {"17", 17},          {"+17", 17},          {"0017", 17},         {"$11", 17},
        {"+$11", 17},        {"$+11", 0},          {"$ff", 255},         {"$FF", 255},
        {"  17", 17},        {"\t17", 0},          {"17 ", 0},           {"12x", 0},
        {"+", 0},            {"-", 0},             {"$", 0},             {"-$", 0},
        {"", 0},             {"-0", 0},            {"0", 0},             {"-3", -3},
        {"2147483647", INT32_MAX},                 {"2147483648", 0},
        {"-2147483648", INT32_MIN},                {"-2147483649", 0},
        {"4294967297", 0},   {"99999999999", 0},   {"268435455", 268435455},
        {"$FFFFFFFF", -1},   {"-$FFFFFFFF", 1},    {"$80000000", INT32_MIN},
        {"-$80000000", INT32_MIN},                 {"-$80000001", INT32_MAX},
        {"$100000000", 0},   {"$000000001", 1},    {"$7FFFFFFF", INT32_MAX},
        {"$A", 10},          {"$g", 0},            {"1a", 0},            {"--1", 0},
    };
    for (const NumberCase& c : cases) EXPECT_EQ(parse_number(c.text), c.value) << "text: \"" << c.text << "\"";
}

using Words = std::vector<std::string_view>;

Words words_of(std::string_view tail)
{
    std::string_view kept[8];
    int count = split_command_tail(tail, kept, 8);
    return Words(kept, kept + count);
}

TEST(CommandTail, SplitsAtBlanksAndControlCharacters)
{
    EXPECT_EQ(words_of("one     two"), (Words{"one", "two"}));
    EXPECT_EQ(words_of("one\ttwo\x01three"), (Words{"one", "two", "three"}));
    EXPECT_EQ(words_of("  \"two words\"  "), (Words{"\"two", "words\""}));
    EXPECT_EQ(words_of("caf\xc3\xa9 \xff !"), (Words{"caf\xc3\xa9", "\xff", "!"}));
    EXPECT_EQ(words_of("   "), Words{});
    // Words past the kept ones are counted all the same.
    std::string_view kept[2];
    EXPECT_EQ(split_command_tail("a b c d", kept, 2), 4);
    EXPECT_EQ(Words(kept, kept + 2), (Words{"a", "b"}));
}

// The bytes that one message writes to the error handle.
Bytes error_handle_bytes;
int capture_write(PlatformHandle handle, const void* buffer, std::size_t count, std::size_t* put)
{
    if (handle == standard_error_handle) error_handle_bytes.assign(static_cast<const char*>(buffer), count);
    *put = count;
    return 0;
}

Bytes message_bytes(MessageLine& line, std::string_view text)
{
    platform.write = capture_write;
    write_message(line, {text});
    platform = host_platform;
    return error_handle_bytes;
}

TEST(MessageLine, SearchToolLineAppendsLineEndWithinCapacity)
{
    MessageLine line = make_message_line(127, true, "banner");
    EXPECT_EQ(message_bytes(line, message_text(line)), "banner\r\n");
    EXPECT_EQ(message_text(line), "banner\r\n");  // the line keeps what it wrote

    Bytes text125(125, 'a');
    EXPECT_EQ(message_bytes(line, text125), text125 + crlf);
    Bytes text126(126, 'b');
    EXPECT_EQ(message_bytes(line, text126), text126 + "\r");
    Bytes text127(127, 'c');
    EXPECT_EQ(message_bytes(line, text127), text127);
    EXPECT_EQ(message_bytes(line, Bytes(200, 'd')), Bytes(127, 'd'));
}

TEST(MessageLine, LengthToolLineAppendsNothing)
{
    MessageLine line = make_message_line(60, false, "banner\r\n");
    EXPECT_EQ(message_bytes(line, message_text(line)), "banner\r\n");
    Bytes text59 = Bytes(59, 'e') + "\r\n";  // 61 characters with its line end
    EXPECT_EQ(message_bytes(line, text59), Bytes(59, 'e') + "\r");
    EXPECT_EQ(message_bytes(line, Bytes(58, 'f') + crlf), Bytes(58, 'f') + crlf);
    EXPECT_EQ(message_bytes(line, Bytes(70, 'g') + crlf), Bytes(60, 'g'));
}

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

}  // namespace
