/* attrplug/attrib_keys.h - the thirteen attribute keys every object answers. */
#ifndef ATTRPLUG_ATTRIB_KEYS_H
#define ATTRPLUG_ATTRIB_KEYS_H

/*
 * In the order in which an object's reads try them; writes try the same
 * order from "OriginalValue" on ("value" has its own rule there, and
 * "ParamName" and "Type" cannot be written). Keys match regardless of ASCII
 * letter case. A list rather than an array, so that C and C++ hosts alike
 * make their own table of it:
 *
 *     static const char *const keys[ATTRPLUG_ATTRIB_KEY_COUNT] = {ATTRPLUG_ATTRIB_KEYS};
 */
#define ATTRPLUG_ATTRIB_KEY_COUNT 13
#define ATTRPLUG_ATTRIB_KEYS                                                                       \
    "value", "ParamName", "Type", "OriginalValue", "CurrentValue", "Prompt", "IsServer",           \
        "IsEncrypt", "Direction", "JXType", "DefaultValue", "Description", "ComponentRuntimeValue"

#endif
