/* settingsbook/same_key.h - the one rule by which settingsbook matches keys and names. */
#ifndef HOSTLIBS_SETTINGSBOOK_SAME_KEY_H
#define HOSTLIBS_SETTINGSBOOK_SAME_KEY_H

#include "common/ascii_case.h"

/*
 * A section finds an attribute by this rule, and a settings file uses the
 * same one for its keys and section names, so that a file line and the
 * attribute it holds always match. Only ASCII letters fold.
 */
#include <stdint.h>

namespace settingsbook_impl {

using hostlib::FoldAscii;

/* True when the NUL-terminated texts a and b are equal, letter case aside. */
inline bool SameKey(const char *a, const char *b) {
    for (;; ++a, ++b) {
        if (FoldAscii(*a) != FoldAscii(*b))
            return false;
        if (*a == '\0')
            return true;
    }
}

/* KeyHash a byte at a time, from kKeyHashStart: a settings file hashes a line's key as it reads
 * it, and its hash must be the one KeyHash gives the same key. */
const uint32_t kKeyHashStart = 2166136261u;
inline uint32_t KeyHashStep(uint32_t nHash, char c) {
    return (nHash ^ static_cast<unsigned char>(FoldAscii(c))) * 16777619u;
}

/* A hash of the NUL-terminated text that two texts equal by SameKey share (FNV-1a of the folded
 * bytes), for tables that find keys and names by this rule. */
inline uint32_t KeyHash(const char *pszText) {
    uint32_t nHash = kKeyHashStart;
    for (; *pszText != '\0'; ++pszText)
        nHash = KeyHashStep(nHash, *pszText);
    return nHash;
}

} // namespace settingsbook_impl

#endif
