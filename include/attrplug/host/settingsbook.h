/* attrplug/host/settingsbook.h - the host's library of parameter settings sections. */
#ifndef ATTRPLUG_HOST_SETTINGSBOOK_H
#define ATTRPLUG_HOST_SETTINGSBOOK_H

#include <stdint.h>

#include "attrplug/host/host_api.h"

#if defined(SETTINGSBOOK_BUILDING)
#define SETTINGSBOOK_API HOSTLIB_EXPORT
#else
#define SETTINGSBOOK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The value of one attribute of a section, or null when the section has none.
 * The text stays owned by the library: never modify or release it.
 */
SETTINGSBOOK_API char *HOSTLIB_CALL settingsbook_get_attrib(uint32_t hSection, const char *key);

/* Stores one attribute of a section; returns the library's status (0 for success). */
SETTINGSBOOK_API int32_t HOSTLIB_CALL settingsbook_set_attrib(uint32_t hSection, const char *key,
                                                              const char *value);

#ifdef __cplusplus
}
#endif

#endif
