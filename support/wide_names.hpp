#pragma once
// Names between the tools' own form and Windows' UTF-16 (wchar_t, whose
// units are 16 bits there). The tools hold a name as WTF-8: UTF-8, with a
// lone surrogate (which a Windows name may hold) written as the three bytes
// of its own value, so that every UTF-16 name comes back unchanged. Plain
// code, so that every host can test it; every unit is below 0x10000.

#include <cstddef>
#include <string_view>

// Writes the units as WTF-8 and a NUL into text; returns the length without
// the NUL, or -1 when it does not fit.
std::ptrdiff_t wtf8_from_utf16(std::wstring_view units, char* text, std::size_t capacity);

// Writes the WTF-8 text as UTF-16 and a NUL into units; returns the count
// without the NUL, or -1 when it does not fit or the text is no WTF-8 (which
// no name handed over by the host is).
std::ptrdiff_t utf16_from_wtf8(std::string_view text, wchar_t* units, std::size_t capacity);

// The next character of WTF-8 text at *at, which moves past it: a code
// point, a lone surrogate's value, or -1 for a byte that starts none.
long next_code_point(std::string_view text, std::size_t* at);
