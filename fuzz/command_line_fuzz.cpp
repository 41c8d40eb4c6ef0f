// The command tail's words and the number syntax against plain models of
// their rules: the input is a command tail, each of its words a number.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/tool_support.hpp"

namespace {

// A word starts at a character above 32 that follows the tail's start or a
// character of 32 or below, and runs while characters stay above 32.
std::vector<std::string_view> words_by_model(std::string_view tail)
{
    std::vector<std::string_view> words;
    auto above_blank = [&](std::size_t i) { return static_cast<unsigned char>(tail[i]) > 32; };
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (!above_blank(i) || (i > 0 && above_blank(i - 1))) continue;
        std::size_t end = i;
        while (end < tail.size() && above_blank(end)) ++end;
        words.push_back(tail.substr(i, end - i));
    }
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
// numbers must lie in the signed 32-bit range; hexadecimal ones may have at
// most eight significant digits, whose pattern "-" negates modulo 2^32.
std::int32_t number_by_model(std::string_view text)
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
    if (digits.size() > 10) return 0;
    std::int64_t magnitude = std::strtoll(std::string(digits).c_str(), nullptr, 10);
    if (magnitude > (negative ? 2147483648LL : 2147483647LL)) return 0;
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view tail(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> expected = words_by_model(tail);
    // Fewer places than words: the rest are only counted.
    const int capacity = size > 0 ? data[0] % 20 : 0;
    std::string_view kept[20];
    int count = split_command_tail(tail, kept, capacity);
    if (count != static_cast<int>(expected.size())) std::abort();
    for (int i = 0; i < std::min(count, capacity); ++i)
        if (kept[i].data() != expected[static_cast<std::size_t>(i)].data() || kept[i] != expected[static_cast<std::size_t>(i)])
            std::abort();

    if (parse_number(tail) != number_by_model(tail)) std::abort();
    for (std::string_view word : expected)
        if (parse_number(word) != number_by_model(word)) std::abort();
    return 0;
}
