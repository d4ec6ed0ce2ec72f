// hostlibs/common/utf16.h - names between UTF-8, which our programs and libraries hold, and the
// UTF-16 of the Windows calls.
#ifndef HOSTLIBS_COMMON_UTF16_H
#define HOSTLIBS_COMMON_UTF16_H

#include <string>

#include <windows.h>

namespace hostlib {

// False for text that is not UTF-8: a byte the conversion cannot take is refused, never
// replaced by a character of its choosing, so that no name is ever taken for another.
inline bool Utf16(const std::string &text, std::wstring &wide) {
    wide.clear();
    if (text.empty())
        return true;
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0)
        return false;
    wide.resize(static_cast<size_t>(n));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        &wide[0], n);
    return true;
}

// A lone surrogate, which no UTF-8 can hold, becomes U+FFFD.
inline std::string Utf8(const std::wstring &wide) {
    if (wide.empty())
        return "";
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], n,
                            nullptr, nullptr);
    return text;
}

// The full path in the extended form ("\\?\C:\..." or "\\?\UNC\server\share\..."), which the
// file calls take past MAX_PATH; empty when the system cannot make it.
inline std::wstring ExtendedPath(const std::wstring &path) {
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return L"";
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(path.c_str(), n, &full[0], nullptr);
    if (n == 0 || n >= full.size())
        return L"";
    full.resize(n);
    if (full.compare(0, 4, L"\\\\?\\") == 0 || full.compare(0, 4, L"\\\\.\\") == 0)
        return full;
    if (full.compare(0, 2, L"\\\\") == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

} // namespace hostlib

#endif
