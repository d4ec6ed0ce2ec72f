/* hostlibs/common/ascii_case.h - letter case as the host libraries and our hosts fold it. */
#ifndef HOSTLIBS_COMMON_ASCII_CASE_H
#define HOSTLIBS_COMMON_ASCII_CASE_H

namespace hostlib {

/* Only the ASCII letters fold, whatever the locale: 'A' to 'Z' become 'a' to 'z'. */
inline char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace hostlib

#endif
