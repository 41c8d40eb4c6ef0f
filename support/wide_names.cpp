// WTF-8 to UTF-16 and back, each name unchanged both ways.

#include "support/wide_names.hpp"

namespace {

// Converts names in both directions one character at a time, joining surrogate pairs on the way to
// WTF-8 and splitting them again on the way back. Decoding goes through next_code_point, which
// also lets lone surrogates through, and utf16_from_wtf8 turns its -1 into a failure of the whole
// name. Both converters give -1 instead of a shortened name, and the buffer may then hold a
// partial result without a NUL.
bool high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::ptrdiff_t wtf8_from_utf16(std::wstring_view units, char* text, std::size_t capacity)
{
    std::size_t length = 0;
    auto put = [&](unsigned value) {
        if (length + 1 >= capacity) return false;  // room for the NUL stays
        text[length++] = static_cast<char>(value);
        return true;
    };
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t point = units[i];
        // Only a high unit directly followed by a low one is joined: D83D DE00 gives 10000 + F400
        // + 200 = 1F600 (hex). A surrogate without its partner falls through to the three-byte
        // form.
        if (high_surrogate(point) && i + 1 < units.size() && low_surrogate(units[i + 1]))
            point = 0x10000 + ((point - 0xD800) << 10) + (units[++i] - 0xDC00);
        bool fits;
        if (point < 0x80)
            fits = put(point);
        else if (point < 0x800)
            fits = put(0xC0 | point >> 6) && put(0x80 | (point & 0x3F));
        else if (point < 0x10000)
            fits = put(0xE0 | point >> 12) && put(0x80 | (point >> 6 & 0x3F)) && put(0x80 | (point & 0x3F));
        else
            fits = put(0xF0 | point >> 18) && put(0x80 | (point >> 12 & 0x3F)) && put(0x80 | (point >> 6 & 0x3F)) &&
                   put(0x80 | (point & 0x3F));
        if (!fits) return -1;
    }
    // An empty name never calls put, so a buffer without room even for the NUL is caught here.
    if (capacity == 0) return -1;
    text[length] = '\0';
    return static_cast<std::ptrdiff_t>(length);
}

// The caller must ensure that *at is below text.size(), as the first byte is read unchecked. On -1
// the position moves by one byte only, so a caller that goes on tries the very next byte.
long next_code_point(std::string_view text, std::size_t* at)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned first = byte(*at);
    std::size_t follow;
    long point;
    long smallest;
    if (first < 0x80) {
        ++*at;
        return static_cast<long>(first);
    }
    if (first >= 0xC2 && first <= 0xDF) {
        follow = 1;
        point = first & 0x1F;
        smallest = 0x80;
    } else if (first >= 0xE0 && first <= 0xEF) {
        follow = 2;
        point = first & 0x0F;
        smallest = 0x800;
    } else if (first >= 0xF0 && first <= 0xF4) {
        follow = 3;
        point = first & 0x07;
        smallest = 0x10000;
    } else {
        ++*at;
        return -1;
    }
    if (text.size() - *at <= follow) {  // the text ends inside the character
        ++*at;
        return -1;
    }
    for (std::size_t k = 1; k <= follow; ++k) {
        unsigned next = byte(*at + k);
        if ((next & 0xC0) != 0x80) {
            ++*at;
            return -1;
        }
        point = point << 6 | (next & 0x3F);
    }
    // Rejects values spelled with more bytes than they need, such as E0 80 80, which decodes to 0,
    // below 800 hex, and those past the last code point, such as F4 90 80 80.
    if (point < smallest || point > 0x10FFFF) {
        ++*at;
        return -1;
    }
    *at += follow + 1;
    return point;
}

std::ptrdiff_t utf16_from_wtf8(std::string_view text, wchar_t* units, std::size_t capacity)
{
    std::size_t count = 0;
    std::size_t at = 0;
    bool after_high = false;  // a lone high surrogate was the last unit
    while (at < text.size()) {
        long point = next_code_point(text, &at);
        if (point < 0) return -1;
        // A pair written as two lone surrogates is not WTF-8: it would come
        // back as one character.
        if (after_high && low_surrogate(static_cast<char32_t>(point))) return -1;
        after_high = high_surrogate(static_cast<char32_t>(point));
        std::size_t needed = point >= 0x10000 ? 2 : 1;
        // Keeps one unit free for the NUL: a pair needs a capacity of 3.
        if (count + needed >= capacity) return -1;
        if (point >= 0x10000) {
            units[count++] = static_cast<wchar_t>(0xD800 + ((point - 0x10000) >> 10));
            units[count++] = static_cast<wchar_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
        } else {
            units[count++] = static_cast<wchar_t>(point);
        }
    }
    if (capacity == 0) return -1;
    units[count] = L'\0';
    return static_cast<std::ptrdiff_t>(count);
}
