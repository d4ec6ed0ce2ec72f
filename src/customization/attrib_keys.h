/* customization/attrib_keys.h - the attribute keys a customization object answers. */
#ifndef ATTRPLUG_CUSTOMIZATION_ATTRIB_KEYS_H
#define ATTRPLUG_CUSTOMIZATION_ATTRIB_KEYS_H

/*
 * In the order in which reads try them. Writes try the same order from
 * kKeyOriginalValue on: "value" has its own rule there, and "ParamName" and
 * "Type" cannot be written.
 */
enum AttribKey {
    kKeyValue,
    kKeyParamName,
    kKeyType,
    kKeyOriginalValue,
    kKeyCurrentValue,
    kKeyPrompt,
    kKeyIsServer,
    kKeyIsEncrypt,
    kKeyDirection,
    kKeyJXType,
    kKeyDefaultValue,
    kKeyDescription,
    kKeyComponentRuntimeValue,
    kKeyNone /* no key matched */
};

/* The keys the object neither keeps nor answers itself: the section does. */
bool IsSectionKey(AttribKey eKey);

/* The key's own spelling. */
const char *AttribKeyName(AttribKey eKey);

/*
 * The first key from eFirst on that equals key regardless of letter case,
 * asking portkit_stricmp once per key tried; kKeyNone when none does.
 */
AttribKey FindAttribKey(const char *key, AttribKey eFirst);

#endif
