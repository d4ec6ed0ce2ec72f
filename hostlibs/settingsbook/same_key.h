/* settingsbook/same_key.h - the one rule by which settingsbook matches keys and names. */
#ifndef HOSTLIBS_SETTINGSBOOK_SAME_KEY_H
#define HOSTLIBS_SETTINGSBOOK_SAME_KEY_H

#include "common/ascii_case.h"

/*
 * A section finds an attribute by this rule, and a settings file uses the
 * same one for its keys and section names, so that a file line and the
 * attribute it holds always match. Only ASCII letters fold.
 */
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

} // namespace settingsbook_impl

#endif
