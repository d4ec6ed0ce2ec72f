/* customization/attrib_keys.h - the attribute keys a customization object answers. */
#ifndef ATTRPLUG_CUSTOMIZATION_ATTRIB_KEYS_H
#define ATTRPLUG_CUSTOMIZATION_ATTRIB_KEYS_H

#include "attrplug/attrib_keys.h"
#include "attrplug/host/portkit.h"

/*
 * The public list's keys, in its order, which is the order in which reads
 * try them. Writes try the same order from kKeyOriginalValue on: "value"
 * has its own rule there, and "ParamName" and "Type" cannot be written.
 */
#define ATTRPLUG_ATTRIB_KEY_ENUMERATOR_(name, text) kKey##name,
enum AttribKey {
    ATTRPLUG_ATTRIB_KEY_TABLE(ATTRPLUG_ATTRIB_KEY_ENUMERATOR_, ATTRPLUG_ATTRIB_KEY_ENUMERATOR_)
        kKeyCount
};
#undef ATTRPLUG_ATTRIB_KEY_ENUMERATOR_

/* The public list, in the order of AttribKey. */
inline constexpr const char *kAttribKeyNames[] = {ATTRPLUG_ATTRIB_KEYS};
static_assert(sizeof kAttribKeyNames / sizeof kAttribKeyNames[0] == kKeyCount,
              "one AttribKey per public key");

/*
 * Whether key equals the listed key eKey regardless of letter case: one
 * portkit_stricmp, the caller's key first, which hosts see. Reads and writes
 * try their keys as a chain of these, each answered where it matches, so
 * that a key costs its comparisons and a direct branch each, with no loop
 * over the list and no second dispatch on what it found.
 */
inline bool IsAttribKey(const char *key, AttribKey eKey) {
    return portkit_stricmp(key, kAttribKeyNames[eKey]) == 0;
}

#endif
