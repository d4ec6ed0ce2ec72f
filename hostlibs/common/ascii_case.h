/* hostlibs/common/ascii_case.h - letter case as the host libraries and our hosts fold it. */
#ifndef HOSTLIBS_COMMON_ASCII_CASE_H
#define HOSTLIBS_COMMON_ASCII_CASE_H

#include <stddef.h>

namespace hostlib {

/* Only the ASCII letters fold, whatever the locale: 'A' to 'Z' become 'a' to 'z'. Every byte
   is looked up: portkit's comparisons are the host's most frequent calls, and one load per byte
   keeps their loop (and with it the whole call) short. */
struct AsciiFoldTable {
    unsigned char to[256];
};

constexpr AsciiFoldTable MakeAsciiFoldTable() {
    AsciiFoldTable table{};
    for (int u = 0; u < 256; ++u)
        table.to[u] = static_cast<unsigned char>((u >= 'A' && u <= 'Z') ? u - 'A' + 'a' : u);
    return table;
}

inline constexpr AsciiFoldTable kAsciiFold = MakeAsciiFoldTable();

inline unsigned FoldAsciiByte(unsigned char u) {
    return kAsciiFold.to[u];
}

/* The same on a char, for comparisons that only ask whether two texts are equal. */
inline char FoldAscii(char c) {
    return static_cast<char>(FoldAsciiByte(static_cast<unsigned char>(c)));
}

/* Whether the nA bytes at a and the nB bytes at b are the same text, letter case aside. */
inline bool SameIgnoringCase(const char *a, size_t nA, const char *b, size_t nB) {
    if (nA != nB)
        return false;
    for (size_t i = 0; i < nA; ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    }
    return true;
}

} // namespace hostlib

#endif
