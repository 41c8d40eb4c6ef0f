// The error handle's texts: the message line, a text of fixed capacity
// written in one write whose outcome is ignored, and lines of any length.
// Texts are stored as the console shows them, and the capacity counts the
// bytes written.

#include <algorithm>
#include <cstring>

#include "support/tool_support.hpp"

MessageLine make_message_line(std::size_t capacity, bool appends_line_end, std::string_view banner)
{
    MessageLine line{std::min(capacity, message_line_limit), appends_line_end, 0, {}};
    line.length = std::min(banner.size(), line.capacity);
    std::memcpy(line.text, banner.data(), line.length);
    return line;
}

std::string_view message_text(const MessageLine& line) { return {line.text, line.length}; }

void write_message(MessageLine& line, std::initializer_list<std::string_view> parts)
{
    // Built aside first, since a part may be the line's own text.
    char stored[message_line_limit];
    std::size_t length = 0;
    bool cut = false;
    auto store = [&](std::string_view part) {
        std::size_t taken = 0;
        length += platform.shown_form(part, stored + length, line.capacity - length, &taken);
        cut = taken < part.size();
    };
    // The text is cut as one: a character of several bytes that does not fit
    // ends it, though a shorter one of a later part might, so what is shown
    // is always the text's beginning. The line end is appended to what was
    // stored, and cut again.
    for (std::string_view part : parts)
        if (!cut) store(part);
    if (line.appends_line_end) store("\r\n");
    std::memcpy(line.text, stored, length);
    line.length = length;
    std::size_t put = 0;
    platform.write(standard_error_handle, line.text, line.length, &put);
}

void write_error_line(std::initializer_list<std::string_view> parts)
{
    char shown[128];
    std::size_t put = 0;
    auto write_shown = [&](std::string_view text) {
        while (!text.empty()) {
            std::size_t taken = 0;
            std::size_t made = platform.shown_form(text, shown, sizeof shown, &taken);
            platform.write(standard_error_handle, shown, made, &put);
            if (taken == 0) return;  // no host makes one character this long
            text.remove_prefix(taken);
        }
    };
    for (std::string_view part : parts) write_shown(part);
    write_shown("\r\n");
}
