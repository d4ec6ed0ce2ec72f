// support/attrib_keys.h - the thirteen keys an object answers, for hosts that read them all.
#ifndef ATTRPLUG_TESTS_SUPPORT_ATTRIB_KEYS_H
#define ATTRPLUG_TESTS_SUPPORT_ATTRIB_KEYS_H

namespace attrplug_test {

// In the order an object looks them up.
inline const char *const kAllAttribKeys[13] = {
    "value",
    "ParamName",
    "Type",
    "OriginalValue",
    "CurrentValue",
    "Prompt",
    "IsServer",
    "IsEncrypt",
    "Direction",
    "JXType",
    "DefaultValue",
    "Description",
    "ComponentRuntimeValue",
};
const int kAttribKeyCount = sizeof kAllAttribKeys / sizeof kAllAttribKeys[0];

} // namespace attrplug_test

#endif
