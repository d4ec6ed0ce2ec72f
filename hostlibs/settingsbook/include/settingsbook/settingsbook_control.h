/* settingsbook/settingsbook_control.h - what a host (or a test) does with settings sections. */
#ifndef SETTINGSBOOK_SETTINGSBOOK_CONTROL_H
#define SETTINGSBOOK_SETTINGSBOOK_CONTROL_H

#include <stdint.h>

#include "attrplug/host/settingsbook.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A section is a set of text attributes addressed by a 32-bit handle; 0 is
 * never a section. Keys match without regard to ASCII letter case and keep
 * the spelling they were first written with. A value returned by
 * settingsbook_get_attrib stays valid until that attribute is set again or
 * its section is removed.
 *
 * Every function may be called from any thread; calls on different
 * sections seldom wait for each other. A section itself is one caller's at
 * a time: a text read from it stays valid only while no other thread sets
 * that attribute or removes the section.
 */

/* Statuses of settingsbook_set_attrib and of the calls below. */
enum {
    SETTINGSBOOK_OK = 0,           /* done */
    SETTINGSBOOK_E_ARGUMENT = 1,   /* a null key, value or result pointer */
    SETTINGSBOOK_E_NO_SECTION = 2, /* the handle names no section (0 included) */
    SETTINGSBOOK_E_NO_MEMORY = 3,  /* the C heap had no room */
    SETTINGSBOOK_E_RANGE = 4       /* no attribute at that position */
};

/*
 * A new empty section's handle, or 0 when there is no memory for it.
 * Handles are handed out in increasing order and are not reused until the
 * 32-bit counter wraps; then 0 and the handles of live sections are skipped.
 */
SETTINGSBOOK_API uint32_t HOSTLIB_CALL settingsbook_create_section(void);

/* Removes a section and every text it handed out. */
SETTINGSBOOK_API int32_t HOSTLIB_CALL settingsbook_remove_section(uint32_t hSection);

/* The number of attributes of a section; 0 for an unknown handle. */
SETTINGSBOOK_API uint32_t HOSTLIB_CALL settingsbook_attrib_count(uint32_t hSection);

/*
 * The index-th attribute, in the order first written, through *pKey and
 * *pValue; SETTINGSBOOK_E_ARGUMENT when either pointer is null.
 */
SETTINGSBOOK_API int32_t HOSTLIB_CALL settingsbook_attrib_at(uint32_t hSection, uint32_t index,
                                                             const char **pKey,
                                                             const char **pValue);

/*
 * For tests: the next settingsbook_set_attrib returns status and stores
 * nothing, as a section that cannot be written would.
 */
SETTINGSBOOK_API void HOSTLIB_CALL settingsbook_fail_next_set(int32_t status);

/*
 * For tests: the next section created gets the first handle after hLast
 * that is neither 0 nor live, so that the counter's wrap can be reached
 * without 2^32 creations.
 */
SETTINGSBOOK_API void HOSTLIB_CALL settingsbook_set_last_handle(uint32_t hLast);

/* One call of settingsbook_get_attrib or settingsbook_set_attrib, told after it happened. */
enum { SETTINGSBOOK_EVENT_GET = 1, SETTINGSBOOK_EVENT_SET = 2 };
typedef struct settingsbook_event {
    int eKind;
    uint32_t hSection;
    const char *key;   /* as the caller passed it */
    const char *value; /* SET: the caller's value; GET: the text returned, or null */
    int32_t status;    /* SET: the status returned */
} settingsbook_event;
typedef void(HOSTLIB_CALL *settingsbook_observer)(void *pContext, const settingsbook_event *pEvent);

/* One observer at a time; null removes it. */
SETTINGSBOOK_API void HOSTLIB_CALL settingsbook_set_observer(settingsbook_observer observe,
                                                             void *pContext);

#ifdef __cplusplus
}
#endif

#endif
