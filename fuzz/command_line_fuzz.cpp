// The Windows command line's words, names between WTF-8 and UTF-16, and the
// number syntax, each against a plain model of its rules or against its
// inverse: the input is a command line, each of its words a number.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/tool_support.hpp"
#include "support/wide_names.hpp"
#include "support/windows_command_line.hpp"

namespace {

// The program's name first (to its closing quote, or to a blank or tab),
// then character by character: a run of backslashes waits to see whether a
// quote follows it, and a quote within quotes whether another follows it.
std::vector<std::string> words_by_model(std::string_view line)
{
    std::size_t i = 0;
    if (!line.empty() && line[0] == '"')
        i = std::min(line.find('"', 1), line.size() - 1) + 1;
    else
        i = std::min(line.find_first_of(" \t"), line.size());
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    bool quoted = false;
    std::size_t backslashes = 0;
    for (; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\\') {
            ++backslashes;
            in_word = true;
            continue;
        }
        if (c == '"') {
            word.append(backslashes / 2, '\\');
            if (backslashes % 2 == 1) {
                word += '"';
            } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                word += '"';  // "" within quotes, which go on
                ++i;
            } else {
                quoted = !quoted;
            }
            backslashes = 0;
            in_word = true;
            continue;
        }
        word.append(backslashes, '\\');
        backslashes = 0;
        if ((c == ' ' || c == '\t') && !quoted) {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
            continue;
        }
        word += c;
        in_word = true;
    }
    word.append(backslashes, '\\');
    if (in_word) words.push_back(word);
    return words;
}

int digit_value(char c, bool hexadecimal)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (hexadecimal && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (hexadecimal && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Blanks, a sign, "$" for hexadecimal, then digits to the very end. Decimal
// numbers must lie in the signed 64-bit range; hexadecimal ones may have at
// most eight significant digits, whose pattern "-" negates modulo 2^32.
std::int64_t number_by_model(std::string_view text)
{
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) return 0;
    bool negative = text[i] == '-';
    if (text[i] == '+' || text[i] == '-') ++i;
    bool hexadecimal = i < text.size() && text[i] == '$';
    if (hexadecimal) ++i;
    std::string_view digits = text.substr(i);
    if (digits.empty()) return 0;
    for (char c : digits)
        if (digit_value(c, hexadecimal) < 0) return 0;
    std::size_t first_significant = digits.find_first_not_of('0');
    if (first_significant == std::string_view::npos) return 0;
    digits = digits.substr(first_significant);
    if (hexadecimal) {
        if (digits.size() > 8) return 0;
        std::uint64_t pattern = std::strtoull(std::string(digits).c_str(), nullptr, 16);
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(negative ? (1ULL << 32) - pattern : pattern));
    }
    // Compared as text of 19 digits: 2^63 is 9223372036854775808.
    if (digits.size() > 19) return 0;
    const std::string_view limit = negative ? "9223372036854775808" : "9223372036854775807";
    if (digits.size() == 19 && digits > limit) return 0;
    if (negative && digits == limit) return INT64_MIN;
    std::int64_t magnitude = std::strtoll(std::string(digits).c_str(), nullptr, 10);
    return negative ? -magnitude : magnitude;
}

void check_split(std::string_view line, int word_capacity, std::size_t text_capacity)
{
    std::vector<std::string> expected = words_by_model(line);
    std::size_t needed = 0;  // the stored words with their NULs
    for (std::size_t i = 0; i < std::min(expected.size(), static_cast<std::size_t>(word_capacity)); ++i)
        needed += expected[i].size() + 1;
    std::vector<char> text(text_capacity);
    const char* kept[20];
    int count = split_windows_command_line(line, text.data(), text_capacity, kept, word_capacity);
    if (needed > text_capacity) {
        if (count != -1) std::abort();
        return;
    }
    if (count != static_cast<int>(expected.size())) std::abort();
    for (int i = 0; i < std::min(count, word_capacity); ++i)
        if (kept[i] != expected[static_cast<std::size_t>(i)]) std::abort();
}

// Any UTF-16 comes back unchanged through WTF-8; any text that is WTF-8
// comes back unchanged through UTF-16.
void check_wide_names(const std::uint8_t* data, std::size_t size)
{
    std::wstring units;
    for (std::size_t i = 0; i + 1 < size; i += 2) units += static_cast<wchar_t>(data[i] | data[i + 1] << 8);
    std::vector<char> text(3 * units.size() + 1);
    std::ptrdiff_t length = wtf8_from_utf16(units, text.data(), text.size());
    if (length < 0) std::abort();
    std::vector<wchar_t> back(units.size() + 1);
    if (utf16_from_wtf8({text.data(), static_cast<std::size_t>(length)}, back.data(), back.size()) !=
            static_cast<std::ptrdiff_t>(units.size()) ||
        std::wstring_view(back.data(), units.size()) != units)
        std::abort();

    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<wchar_t> wide(size + 1);
    std::ptrdiff_t count = utf16_from_wtf8(bytes, wide.data(), wide.size());
    if (count < 0) return;
    std::vector<char> again(3 * static_cast<std::size_t>(count) + 1);
    std::ptrdiff_t again_length = wtf8_from_utf16({wide.data(), static_cast<std::size_t>(count)}, again.data(), again.size());
    if (again_length < 0 || std::string_view(again.data(), static_cast<std::size_t>(again_length)) != bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view line(reinterpret_cast<const char*>(data), size);
    line = line.substr(0, line.find('\0'));  // a command line ends at its NUL
    // Fewer places than words, and less room than the words take.
    const int word_capacity = size > 0 ? data[0] % 20 : 0;
    check_split(line, word_capacity, size + 20);
    check_split(line, word_capacity, size > 1 ? data[1] % 64 : 0);
    check_wide_names(data, size);

    if (parse_number(line) != number_by_model(line)) std::abort();
    for (const std::string& word : words_by_model(line))
        if (parse_number(word) != number_by_model(word)) std::abort();
    return 0;
}
