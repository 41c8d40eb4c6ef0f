// The number syntax of position arguments: decimal, or hexadecimal after
// "$", with an optional sign; any other text is 0. Decimal numbers reach as
// far as a file's positions do (the signed 64-bit range), so that every
// position and size that the tools print can be handed back; hexadecimal
// keeps its 32-bit meaning: at most eight significant digits, read as a
// signed 32-bit pattern.

#include "support/tool_support.hpp"

std::int64_t parse_number(std::string_view text)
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

    // The magnitude that the sign allows: 2^63 - 1, or 2^63 below zero.
    const std::uint64_t largest = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    std::uint32_t pattern = 0;    // hexadecimal: 32 bits, wrapping
    std::uint64_t magnitude = 0;  // decimal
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
            if ((pattern & 0xF0000000u) != 0) return 0;  // a set bit would be shifted out
            pattern = (pattern << 4) | digit;
        } else {
            if (magnitude > (largest - digit) / 10) return 0;  // out of the signed 64-bit range
            magnitude = magnitude * 10 + digit;
        }
    }
    if (hexadecimal) return static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}
