// common/shown.h - a text as a person sees it in a message or a table: the settings-file
// library's messages and attrhost's output show texts the same way.
#ifndef HOSTLIB_SHOWN_H
#define HOSTLIB_SHOWN_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace hostlib {

// In double quotes, with '"' and '\' escaped and every control byte written
// as an escape, so that one line shows any text, blanks at either end
// included. A text longer than nLimit bytes is cut there and ends in "...".
inline std::string Shown(const std::string &text, size_t nLimit = std::string::npos) {
    std::string out = "\"";
    size_t nDone = 0;
    for (unsigned char c : text) {
        if (nDone++ == nLimit)
            return out + "\"...";
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

} // namespace hostlib

#endif
