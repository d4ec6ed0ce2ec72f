// hostlibs/common/system_message.h - the system's own words for a Windows error, as one line.
#ifndef HOSTLIBS_COMMON_SYSTEM_MESSAGE_H
#define HOSTLIBS_COMMON_SYSTEM_MESSAGE_H

#include <string>

#include <windows.h>

namespace hostlib {

// Its callers quote the text inside a sentence of their own, so the line break and the
// full stop the system ends it with are cut; a code the system has no words for is given
// as its number.
inline std::string SystemMessage(DWORD nError) {
    char szText[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, nError, 0,
                   szText, sizeof szText, nullptr);
    std::string text = szText;
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(nError) : text;
}

} // namespace hostlib

#endif
