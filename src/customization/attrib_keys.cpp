/* customization/attrib_keys.cpp - the attribute keys a customization object answers. */
#include "customization/attrib_keys.h"

#include "attrplug/host/portkit.h"

/* The public list, in the order of AttribKey. */
static const char *const kAttribKeyNames[kKeyNone] = {ATTRPLUG_ATTRIB_KEYS};
static_assert(kKeyNone == ATTRPLUG_ATTRIB_KEY_COUNT, "one AttribKey per public key");

bool IsSectionKey(AttribKey eKey) {
    return eKey == kKeyOriginalValue || eKey == kKeyDirection || eKey == kKeyJXType ||
           eKey == kKeyDefaultValue || eKey == kKeyDescription || eKey == kKeyComponentRuntimeValue;
}

AttribKey FindAttribKey(const char *key, AttribKey eFirst) {
    /* Hosts see every comparison: each of our own constant keys goes through
       portkit in turn, though the plug-in could compare them itself. */
    for (int i = eFirst; i < kKeyNone; ++i) {
        if (portkit_stricmp(key, kAttribKeyNames[i]) == 0)
            return static_cast<AttribKey>(i);
    }
    return kKeyNone;
}
