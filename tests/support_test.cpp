// The shared layer on every host: number syntax, the Windows command line's
// words, names between WTF-8 and UTF-16, and message line cuts.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "support/tool_support.hpp"
#include "support/wide_names.hpp"
#include "support/windows_command_line.hpp"
#include "support/wildcards.hpp"
#include "tests/test_helpers.hpp"

namespace {

struct NumberCase {
    const char* text;
    std::int64_t value;
};

TEST(NumberSyntax, ValuesOfTexts)
{
    const NumberCase cases[] = {
        {"17", 17},          {"+17", 17},          {"0017", 17},         {"$11", 17},
        {"+$11", 17},        {"$+11", 0},          {"$ff", 255},         {"$FF", 255},
        {"  17", 17},        {"\t17", 0},          {"17 ", 0},           {"12x", 0},
        {"+", 0},            {"-", 0},             {"$", 0},             {"-$", 0},
        {"", 0},             {"-0", 0},            {"0", 0},             {"-3", -3},
        {"268435455", 268435455},                  {"2147483647", INT32_MAX},
        // Decimal reaches as far as a file's positions: the signed 64-bit range.
        {"2147483648", 2147483648},                {"4294967297", 4294967297},
        {"-2147483649", -2147483649},              {"99999999999", 99999999999},
        {"9223372036854775807", INT64_MAX},        {"+09223372036854775807", INT64_MAX},
        {"9223372036854775808", 0},                {"-9223372036854775808", INT64_MIN},
        {"-9223372036854775809", 0},               {"18446744073709551617", 0},
        {"99999999999999999999", 0},               {"92233720368547758070", 0},
        // Hexadecimal keeps its 32-bit meaning: eight significant digits at
        // most, the top bit a sign.
        {"$FFFFFFFF", -1},   {"-$FFFFFFFF", 1},    {"$80000000", INT32_MIN},
        {"-$80000000", INT32_MIN},                 {"-$80000001", INT32_MAX},
        {"$100000000", 0},   {"$100000001", 0},    {"$FFFFFFFFF", 0},    {"$000000001", 1},
        {"$7FFFFFFF", INT32_MAX},                  {"$A", 10},           {"$g", 0},
        {"1a", 0},           {"1A", 0},            {"--1", 0},
        // Only 0 to 9, A to F and a to f are hexadecimal digits: not the
        // characters between them.
        {"$1@", 0},          {"$1G", 0},           {"$1_", 0},           {"$1:", 0},
    };
    for (const NumberCase& c : cases) EXPECT_EQ(parse_number(c.text), c.value) << "text: \"" << c.text << "\"";
}

using Words = std::vector<std::string>;

// The arguments of a Windows command line, its program's name first.
Words windows_words(std::string_view line)
{
    char text[256];
    const char* kept[16];
    int count = split_windows_command_line(line, text, sizeof text, kept, 16);
    EXPECT_LE(count, 16) << line;
    return count < 0 ? Words{"(too long)"} : Words(kept, kept + count);
}

struct SplitCase {
    std::string_view line;
    Words words;
};

TEST(WindowsCommandLine, SplitsAsEveryWindowsProgramDoes)
{
    const SplitCase cases[] = {
        {"ploc a b", {"a", "b"}},
        {"ploc", {}},
        {"ploc   ", {}},
        {"ploc  one \t two\t", {"one", "two"}},
        {"ploc \"my file.bin\" x", {"my file.bin", "x"}},
        {"ploc a\"b c\"d", {"ab cd"}},
        {"ploc \"\" x", {"", "x"}},
        {"ploc x \"\"", {"x", ""}},
        // "" within quotes is one quote, and the quotes go on; outside them
        // it is an empty stretch of quotes.
        {"ploc \"a\"\"b\"", {"a\"b"}},
        {"ploc \"my\"\"game.exe\"", {"my\"game.exe"}},
        {"ploc a\"b\"\" c d", {"ab\" c d"}},
        {"ploc a\"\"b", {"ab"}},
        {"ploc \"\"\"\"", {"\""}},
        {"ploc \"\"\"\" x", {"\"", "x"}},
        {"ploc \"\"\"\"\" x", {"\"\" x"}},
        {"ploc \"a\\\\\"\"b\"", {"a\\\"b"}},  // 2n backslashes, then "" within quotes
        {"ploc \"a\\\"\"b c\"", {"a\"b", "c"}},   // an escaped quote, then one that closes
        {"ploc \"open to the end  ", {"open to the end  "}},
        {"ploc \"", {""}},
        {"ploc a\\b\\\\c", {"a\\b\\\\c"}},                  // backslashes before no quote are literal
        {"ploc \"C:\\Program Files\\\" x", {"C:\\Program Files\" x"}},  // 1: a literal quote
        {"ploc \"C:\\dir\\\\\" x", {"C:\\dir\\", "x"}},    // 2: one backslash, the quote closes
        {"ploc a\\\\\\\"b", {"a\\\"b"}},                  // 3: one backslash and a quote
        {"ploc a\\\\\\\\\"b c\"", {"a\\\\b c"}},           // 4: two, and the quote groups
        {"ploc \\\"", {"\""}},
        {"ploc \x01 \xc5\x82\xff", {"\x01", "\xc5\x82\xff"}},  // control characters and others belong to words
        // The program's name: a quoted one ends at its closing quote, else at
        // the first blank or tab, quotes and backslashes and all.
        {"\"C:\\Program Files\\ploc.exe\" a", {"a"}},
        {"\"ploc\"a b", {"a", "b"}},
        {"x:\\any\"where\\ploc.exe \"a b\"", {"a b"}},
        {"ploc\ta", {"a"}},
        // A line that begins with a blank or a tab has an empty name.
        {" a b", {"a", "b"}},
        {"\t\"a b\" c", {"a b", "c"}},
        {" ", {}},
        {"\"unclosed name a b", {}},
    };
    for (const SplitCase& c : cases) EXPECT_EQ(windows_words(c.line), c.words) << c.line;
}

TEST(WindowsCommandLine, CountsAllWordsAndRefusesWhatDoesNotFit)
{
    char text[8];
    const char* kept[2];
    EXPECT_EQ(split_windows_command_line("p a b c d", text, sizeof text, kept, 2), 4);
    EXPECT_EQ(Words(kept, kept + 2), (Words{"a", "b"}));
    // Words past those kept need no room, though the kept ones fill it.
    EXPECT_EQ(split_windows_command_line("p abc def x", text, sizeof text, kept, 2), 3);
    EXPECT_EQ(Words(kept, kept + 2), (Words{"abc", "def"}));
    // Eight bytes of words and their NULs fit eight; one more does not.
    const char* three[3];
    EXPECT_EQ(split_windows_command_line("p ab de f", text, sizeof text, three, 3), 3);
    EXPECT_EQ(Words(three, three + 3), (Words{"ab", "de", "f"}));
    EXPECT_EQ(split_windows_command_line("p abc de f", text, sizeof text, three, 3), -1);
    EXPECT_EQ(split_windows_command_line("p abcdefgh", text, sizeof text, three, 3), -1);
    EXPECT_EQ(split_windows_command_line("p abcdefg", text, sizeof text, three, 3), 1);
    // Empty words take their NUL too.
    const char* five[5];
    EXPECT_EQ(split_windows_command_line("p ab de \"\" \"\"", text, sizeof text, five, 5), 4);
    EXPECT_EQ(split_windows_command_line("p ab de \"\" \"\" \"\"", text, sizeof text, five, 5), -1);
}

struct WideCase {
    std::wstring units;
    std::string text;
};

TEST(WideNames, EveryUtf16NameComesBackUnchanged)
{
    const WideCase cases[] = {
        {L"plain.bin", "plain.bin"},
        {L"za\x0142.bin", "za\xc5\x82.bin"},                               // Polish
        {L"\x0444\x0430\x0439\x043b.bin", "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.bin"},  // Cyrillic
        {L"\x6587\x4ef6", "\xe6\x96\x87\xe4\xbb\xb6"},                     // CJK
        {L"\xD83D\xDE00", "\xf0\x9f\x98\x80"},                              // outside the BMP, a pair
        {L"\xD800\xDC00", "\xf0\x90\x80\x80"},                              // U+10000, the first pair
        {L"\xDBC0\xDC00", "\xf4\x80\x80\x80"},                              // U+100000, of the last plane
        {L"\xDBFF\xDFFF", "\xf4\x8f\xbf\xbf"},                              // U+10FFFF, the last of all
        {L"a\xD83D" L"b", "a\xed\xa0\xbd" "b"},                             // a lone high surrogate
        {L"\xDE00\xD83D", "\xed\xb8\x80\xed\xa0\xbd"},                      // a low before a high: two lone ones
        {L"a\xDC00", "a\xed\xb0\x80"},                                      // a lone low after another character
        {L"\xDC00" L"b", "\xed\xb0\x80" "b"},                              // a lone low first
        {L"\xD800", "\xed\xa0\x80"},                                        // a lone high at the end
        {L"\x007f\x0080\x07ff\x0800\xffff", "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf"},
    };
    for (const WideCase& c : cases) {
        char text[64];
        ASSERT_EQ(wtf8_from_utf16(c.units, text, sizeof text), static_cast<std::ptrdiff_t>(c.text.size()));
        EXPECT_EQ(std::string(text), c.text);
        wchar_t units[64];
        ASSERT_EQ(utf16_from_wtf8(c.text, units, 64), static_cast<std::ptrdiff_t>(c.units.size())) << c.text;
        EXPECT_EQ(std::wstring(units), c.units) << c.text;
    }
    char small[4];
    EXPECT_EQ(wtf8_from_utf16(L"abc", small, sizeof small), 3);
    EXPECT_EQ(wtf8_from_utf16(L"abcd", small, sizeof small), -1);
    EXPECT_EQ(wtf8_from_utf16(L"a\x0142", small, sizeof small), 3);
    EXPECT_EQ(wtf8_from_utf16(L"ab\x0142", small, sizeof small), -1);
    wchar_t few[3];
    EXPECT_EQ(utf16_from_wtf8("ab", few, 3), 2);
    EXPECT_EQ(utf16_from_wtf8("abc", few, 3), -1);
    EXPECT_EQ(utf16_from_wtf8("a\xf0\x9f\x98\x80", few, 3), -1);
}

TEST(WideNames, TextThatNoHostNameGivesIsRefused)
{
    wchar_t units[16];
    // Lone or misplaced follow bytes, overlong forms, code points past
    // U+10FFFF, a character cut short, a lead byte with no meaning, and a pair
    // written as two lone surrogates.
    for (std::string_view text : {"\xff", "a\x80", "\x9f\xbf", "\x8f\xbf\xbf", "\x83\xbf\xbf\xbf", "\xc5", "\xc5" "A",
                                  "\xe6\x96" "A", "\xc0\x80", "\xe0\x80\x80", "\xf4\x90\x80\x80", "\xf8\x90\x80\x80",
                                  "\xf0\x9f\x98", "\xed\xa0\xbd\xed\xb8\x80"})
        EXPECT_EQ(utf16_from_wtf8(text, units, 16), -1) << text;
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

// A console whose code page takes several bytes for a character: each byte
// from 0x80 up is shown as four, as a character outside the Basic
// Multilingual Plane is in code page 65001, and is stored whole or not at all.
std::size_t shown_in_four_bytes(std::string_view text, char* shown, std::size_t capacity, std::size_t* taken)
{
    std::size_t made = 0;
    std::size_t at = 0;
    for (; at < text.size(); ++at) {
        std::size_t length = static_cast<unsigned char>(text[at]) >= 0x80 ? 4 : 1;
        if (length > capacity - made) break;
        std::memset(shown + made, text[at], length);
        made += length;
    }
    *taken = at;
    return made;
}

Bytes message_bytes_in_four_bytes(MessageLine& line, std::initializer_list<std::string_view> parts)
{
    platform.write = capture_write;
    platform.shown_form = shown_in_four_bytes;
    write_message(line, parts);
    platform = host_platform;
    return error_handle_bytes;
}

TEST(MessageLine, CutBetweenWholeCharactersKeepsTheTextsBeginningAndTheLineEndWhereItFits)
{
    const Bytes wide(4, '\xf0');  // what one wide character shows as
    struct CutCase {
        const char* what;
        std::size_t capacity;
        bool appends_line_end;
        std::string_view parts[4];  // empty ones store nothing
        Bytes written;
    };
    const Bytes a124(124, 'a');
    const Bytes a126(126, 'a');
    const Bytes a57(57, 'a');
    const Bytes a121(121, 'a');
    const CutCase cases[] = {
        {"room for CR LF after the cut", 127, true, {a124, "\xf0"}, a124 + crlf},
        {"room for CR alone", 127, true, {a126, "\xf0"}, a126 + "\r"},
        {"a later part is not stored after a cut", 127, true, {a124, "\xf0", " is greater than ", "b"}, a124 + crlf},
        {"the wide character fits", 127, true, {a121, "\xf0"}, a121 + wide + crlf},
        {"sizr: the name's cut drops the rest of the text", 60, false, {a57, "\xf0", " not found\r\n"}, a57},
    };
    for (const CutCase& c : cases) {
        MessageLine line = make_message_line(c.capacity, c.appends_line_end, "banner");
        EXPECT_EQ(message_bytes_in_four_bytes(line, {c.parts[0], c.parts[1], c.parts[2], c.parts[3]}), c.written)
            << c.what;
    }
}

}  // namespace
