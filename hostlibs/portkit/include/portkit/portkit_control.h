/* portkit/portkit_control.h - what a host (or a test) sees of the string library's calls. */
#ifndef PORTKIT_PORTKIT_CONTROL_H
#define PORTKIT_PORTKIT_CONTROL_H

#include <stdint.h>

#include "attrplug/host/portkit.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One call, told to the observer after it happened. */
enum { PORTKIT_EVENT_STRICMP = 1, PORTKIT_EVENT_STRNICMP = 2, PORTKIT_EVENT_STRNCPY = 3 };
typedef struct portkit_event {
    int eKind;
    const char *a;  /* first string; for a copy, the destination (already written) */
    const char *b;  /* second string; for a copy, the source */
    uint32_t n;     /* the count (STRNICMP, STRNCPY) */
    int32_t flags;  /* the flags (STRNICMP, STRNCPY) */
    int32_t result; /* the result (STRICMP, STRNICMP) */
} portkit_event;
typedef void(HOSTLIB_CALL *portkit_observer)(void *pContext, const portkit_event *pEvent);

/*
 * One observer at a time; null removes it. The routines may be called from
 * any thread; the observer is called on the thread that made the call,
 * after the call, so it sees each thread's calls in order. A call under way
 * on another thread while the observer changes may still tell the previous
 * one.
 */
PORTKIT_API void HOSTLIB_CALL portkit_set_observer(portkit_observer observe, void *pContext);

#ifdef __cplusplus
}
#endif

#endif
