/* hostlibs/common/ascii_case.h - letter case as the host libraries and our hosts fold it. */
#ifndef HOSTLIBS_COMMON_ASCII_CASE_H
#define HOSTLIBS_COMMON_ASCII_CASE_H

namespace hostlib {

/* Only the ASCII letters fold, whatever the locale: 'A' to 'Z' become 'a' to 'z'. */
inline unsigned FoldAsciiByte(unsigned char u) {
    return (u >= 'A' && u <= 'Z') ? u - 'A' + 'a' : u;
}

/* The same on a char, for comparisons that only ask whether two texts are equal. */
inline char FoldAscii(char c) {
    return static_cast<char>(FoldAsciiByte(static_cast<unsigned char>(c)));
}

} // namespace hostlib

#endif
