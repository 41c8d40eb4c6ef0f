// The shared layer on every host: number syntax, command tail and message
// line cuts.

#include <gtest/gtest.h>

#include <climits>

#include "support/tool_support.hpp"
#include "support/wildcards.hpp"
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

struct WildcardCase {
    const char* name;
    const char* pattern;
    bool matches;
};

// sizr's own matcher (the POSIX host's): a star that cannot stretch to the
// end comes back and stretches one character further.
TEST(Wildcards, StarsStretchAndComeBack)
{
    const WildcardCase cases[] = {
        {"b.txt", "*a.txt", false},      {"a.txt", "*a.txt", true},     {"ba.txt", "*a.txt", true},
        {"aa.txt", "*a.txt", true},      {"a.txt.a.txt", "*a.txt", true}, {"a.txtb", "*a.txt", false},
        {"abcabd", "*abd", true},        {"ababab", "*ab*ab", true},    {"abab", "*?b", true},
        {"ab", "a*b*c", false},          {"aXbXc", "a*b*c", true},      {"aXbXcX", "a*b*c", false},
        {"x", "x*", true},               {"x", "x**", true},            {"x", "x?", false},
        {"xy", "x?", true},              {"x", "*?*", true},            {"", "*", true},
        {"", "?", false},                {"abc", "abc", true},          {"abc", "ab", false},
        {"ab", "abc", false},            {"a*c", "a?c", true},          {"abc", "a\\*", false},
    };
    for (const WildcardCase& c : cases)
        EXPECT_EQ(matches_wildcards(c.name, c.pattern), c.matches) << c.name << " against " << c.pattern;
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

}  // namespace
