/* attrplug/host/memhub.h - the host's allocator library. */
#ifndef ATTRPLUG_HOST_MEMHUB_H
#define ATTRPLUG_HOST_MEMHUB_H

#include <stdint.h>

#include "attrplug/host/host_api.h"

#if defined(MEMHUB_BUILDING)
#define MEMHUB_API HOSTLIB_EXPORT
#else
#define MEMHUB_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A block of at least nBytes bytes, or null when none can be had. */
MEMHUB_API void *HOSTLIB_CALL memhub_alloc(uint32_t nBytes);

/* Gives back a block that memhub_alloc returned. */
MEMHUB_API void HOSTLIB_CALL memhub_free(void *pBlock);

#ifdef __cplusplus
}
#endif

#endif
