/* attrplug/host/portkit.h - the host's portable string library. */
#ifndef ATTRPLUG_HOST_PORTKIT_H
#define ATTRPLUG_HOST_PORTKIT_H

#include <stdint.h>

#include "attrplug/host/host_api.h"

#if defined(PORTKIT_BUILDING)
#define PORTKIT_API HOSTLIB_EXPORT
#else
#define PORTKIT_API
#endif

/* portkit_strnicmp flag: fold ASCII letters; without it the comparison is exact. */
#define PORTKIT_FOLD_CASE 1
/* portkit_strncpy flag: stop after the source's NUL instead of padding to n bytes. */
#define PORTKIT_NO_PAD 1

#ifdef __cplusplus
extern "C" {
#endif

/* Zero when a and b are equal regardless of letter case. */
PORTKIT_API int32_t HOSTLIB_CALL portkit_stricmp(const char *a, const char *b);

/* Compares at most n bytes of a and b; flags as PORTKIT_FOLD_CASE above. */
PORTKIT_API int32_t HOSTLIB_CALL portkit_strnicmp(const char *a, const char *b, uint32_t n,
                                                  int32_t flags);

/*
 * Copies at most n bytes of source into destination, never reading past the
 * source's NUL; the rest of the n bytes is padded with NULs unless flags has
 * PORTKIT_NO_PAD. Like strncpy, it writes no NUL when source has n bytes or more.
 */
PORTKIT_API void HOSTLIB_CALL portkit_strncpy(char *destination, const char *source, uint32_t n,
                                              int32_t flags);

#ifdef __cplusplus
}
#endif

#endif
