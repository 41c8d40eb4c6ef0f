// The number syntax of position arguments: decimal, or hexadecimal after
// "$", with an optional sign; any other text is 0.

#include "support/tool_support.hpp"

std::int32_t parse_number(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hexadecimal = i < text.size() && text[i] == '$';
    if (hexadecimal) ++i;
    if (i == text.size()) return 0;  // no digit at all

    std::uint32_t value = 0;  // the arithmetic is 32-bit, wrapping
    for (; i < text.size(); ++i) {
        char c = text[i];
        std::uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (hexadecimal && c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else if (hexadecimal && c >= 'a' && c <= 'f')
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else
            return 0;
        if (hexadecimal) {
            if ((value & 0xF0000000u) != 0) return 0;  // a set bit would be shifted out
            value = (value << 4) | digit;
        } else {
            if (value >= 268435456u) return 0;
            value = value * 10 + digit;
        }
    }
    if (hexadecimal) return static_cast<std::int32_t>(negative ? 0u - value : value);
    if (value == 0) return 0;
    auto result = static_cast<std::int32_t>(negative ? 0u - value : value);
    if ((result < 0) != negative) return 0;  // out of the signed 32-bit range
    return result;
}
