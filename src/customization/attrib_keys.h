/* customization/attrib_keys.h - the attribute keys a customization object answers. */
#ifndef ATTRPLUG_CUSTOMIZATION_ATTRIB_KEYS_H
#define ATTRPLUG_CUSTOMIZATION_ATTRIB_KEYS_H

#include "attrplug/attrib_keys.h"

/*
 * The public list's keys, in its order, which is the order in which reads
 * try them. Writes try the same order from kKeyOriginalValue on: "value"
 * has its own rule there, and "ParamName" and "Type" cannot be written.
 */
#define ATTRPLUG_ATTRIB_KEY_ENUMERATOR_(name, text) kKey##name,
enum AttribKey {
    ATTRPLUG_ATTRIB_KEY_TABLE(ATTRPLUG_ATTRIB_KEY_ENUMERATOR_, ATTRPLUG_ATTRIB_KEY_ENUMERATOR_)
        kKeyNone /* no key matched */
};
#undef ATTRPLUG_ATTRIB_KEY_ENUMERATOR_

/* The keys the object neither keeps nor answers itself: the section does. */
bool IsSectionKey(AttribKey eKey);

/*
 * The first key from eFirst on that equals key regardless of letter case,
 * asking portkit_stricmp once per key tried; kKeyNone when none does.
 */
AttribKey FindAttribKey(const char *key, AttribKey eFirst);

#endif
