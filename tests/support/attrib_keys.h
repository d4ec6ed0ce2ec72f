// support/attrib_keys.h - the thirteen keys an object answers, for hosts that read them all.
#ifndef ATTRPLUG_TESTS_SUPPORT_ATTRIB_KEYS_H
#define ATTRPLUG_TESTS_SUPPORT_ATTRIB_KEYS_H

#include "attrplug/attrib_keys.h"

namespace attrplug_test {

// In the order an object looks them up.
inline const char *const kAllAttribKeys[ATTRPLUG_ATTRIB_KEY_COUNT] = {ATTRPLUG_ATTRIB_KEYS};
const int kAttribKeyCount = ATTRPLUG_ATTRIB_KEY_COUNT;

} // namespace attrplug_test

#endif
