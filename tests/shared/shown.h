/* Text fit for a failure message, the same in every test: printable ASCII as
 * it is, a quote or a backslash escaped, a line break as \r or \n, any other
 * code unit as \uXXXX, and text past 120 characters cut, with its length.
 * wchar_t is 16 bits in the Windows builds and 32 natively; a native unit
 * past 16 bits is shown as \UXXXXXXXX. */
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

inline std::string Shown(const std::wstring &text)
{
    const std::size_t shownLength = 120;
    std::string shown = "\"";
    for (std::size_t i = 0; i < text.size() && i < shownLength; ++i) {
        unsigned long c = static_cast<std::uint32_t>(text[i]);
        char escaped[16];
        if (c == '\\' || c == '"') {
            shown += '\\';
            shown += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\n') {
            shown += "\\n";
        } else {
            std::snprintf(escaped, sizeof(escaped), c > 0xFFFF ? "\\U%08lX" : "\\u%04lX", c);
            shown += escaped;
        }
    }
    shown += '"';
    if (text.size() > shownLength)
        shown += "... (" + std::to_string(text.size()) + " characters)";
    return shown;
}
