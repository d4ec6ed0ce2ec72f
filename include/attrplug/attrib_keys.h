/* attrplug/attrib_keys.h - the thirteen attribute keys every object answers. */
#ifndef ATTRPLUG_ATTRIB_KEYS_H
#define ATTRPLUG_ATTRIB_KEYS_H

/*
 * In the order in which an object's reads try them; writes try the same
 * order from "OriginalValue" on ("value" has its own rule there, and
 * "ParamName" and "Type" cannot be written). Keys match regardless of ASCII
 * letter case.
 *
 * ATTRPLUG_ATTRIB_KEY_TABLE(KEY, LAST) is the one list: it expands
 * KEY(Name, "text") for every key but the last, then LAST(Name, "text"), so
 * that C and C++ hosts alike make their own enumeration or table of it.
 * ATTRPLUG_ATTRIB_KEYS is the texts alone, separated by commas:
 *
 *     static const char *const keys[ATTRPLUG_ATTRIB_KEY_COUNT] = {ATTRPLUG_ATTRIB_KEYS};
 */
#define ATTRPLUG_ATTRIB_KEY_COUNT 13
#define ATTRPLUG_ATTRIB_KEY_TABLE(KEY, LAST)                                                       \
    KEY(Value, "value")                                                                            \
    KEY(ParamName, "ParamName")                                                                    \
    KEY(Type, "Type")                                                                              \
    KEY(OriginalValue, "OriginalValue")                                                            \
    KEY(CurrentValue, "CurrentValue")                                                              \
    KEY(Prompt, "Prompt")                                                                          \
    KEY(IsServer, "IsServer")                                                                      \
    KEY(IsEncrypt, "IsEncrypt")                                                                    \
    KEY(Direction, "Direction")                                                                    \
    KEY(JXType, "JXType")                                                                          \
    KEY(DefaultValue, "DefaultValue")                                                              \
    KEY(Description, "Description")                                                                \
    LAST(ComponentRuntimeValue, "ComponentRuntimeValue")

#define ATTRPLUG_ATTRIB_KEY_TEXT_(name, text) text,
#define ATTRPLUG_ATTRIB_KEY_LAST_TEXT_(name, text) text
#define ATTRPLUG_ATTRIB_KEYS                                                                       \
    ATTRPLUG_ATTRIB_KEY_TABLE(ATTRPLUG_ATTRIB_KEY_TEXT_, ATTRPLUG_ATTRIB_KEY_LAST_TEXT_)

#endif
