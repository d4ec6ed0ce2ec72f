/* memhub/memhub_control.h - what a host (or a test) sees and steers of the allocator. */
#ifndef MEMHUB_MEMHUB_CONTROL_H
#define MEMHUB_MEMHUB_CONTROL_H

#include <stdint.h>

#include "attrplug/host/memhub.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Every function here and in memhub.h may be called from any thread. A
 * function given a null pointer where it writes a result does nothing (and
 * memhub_block_size returns 0).
 */

/* Counts since the library was loaded or memhub_reset_counts was called. */
typedef struct memhub_stats {
    uint64_t nAllocCalls;   /* memhub_alloc calls, the failed ones included */
    uint64_t nFailedAllocs; /* memhub_alloc calls that returned null */
    uint64_t nFreeCalls;    /* memhub_free calls, the bad ones included */
    uint64_t nBadFrees;     /* frees of a pointer that is no live block (double or foreign) */
    uint64_t nLiveBlocks;   /* blocks handed out and not yet freed: the ledger */
    uint64_t nLiveBytes;    /* their sizes as requested, added up */
    void *pLastBadFree;     /* the pointer of the last bad free, or null */
} memhub_stats;

/* The counts are gathered part by part: exact when no other thread is calling memhub meanwhile. */
MEMHUB_API void HOSTLIB_CALL memhub_get_stats(memhub_stats *pStats);

/* Zeroes the call, failure and fault counts; the ledger of live blocks stays. */
MEMHUB_API void HOSTLIB_CALL memhub_reset_counts(void);

/*
 * The requested size of a live block through *pnBytes; returns 1 when
 * pBlock is a live block, 0 (and leaves *pnBytes alone) when it is not or
 * when pnBytes is null.
 */
MEMHUB_API int HOSTLIB_CALL memhub_block_size(const void *pBlock, uint32_t *pnBytes);

/*
 * Calls visit once per live block, in no particular order, while holding a
 * lock of the ledger: visit must not call memhub.
 */
typedef void(HOSTLIB_CALL *memhub_visitor)(void *pContext, void *pBlock, uint32_t nBytes);
MEMHUB_API void HOSTLIB_CALL memhub_for_each_live(memhub_visitor visit, void *pContext);

/*
 * Fault injection. The injector counts down the allocations still to
 * succeed before the next failure:
 *   memhub_fail_nth(k)   the k-th allocation from now fails, then all succeed again;
 *   memhub_fail_from(k)  the k-th allocation from now and every later one fail;
 *   memhub_fail_none()   no failures.
 * k counts from 1 (the next allocation); k = 0 is the same as memhub_fail_none.
 * The countdown counts the allocations of every thread, in the order they
 * reach it.
 */
MEMHUB_API void HOSTLIB_CALL memhub_fail_nth(uint32_t k);
MEMHUB_API void HOSTLIB_CALL memhub_fail_from(uint32_t k);
MEMHUB_API void HOSTLIB_CALL memhub_fail_none(void);

/*
 * Guard mode, off until switched on (tests switch it on; a host need not).
 * Each block then gets MEMHUB_GUARD_BYTES guard bytes before and after it,
 * set to MEMHUB_GUARD_FILL; its own bytes start as MEMHUB_FRESH_FILL. A freed
 * block is filled with MEMHUB_FREED_FILL and held back (the last
 * MEMHUB_QUARANTINE_BLOCKS of them) before it goes back to the C heap.
 * memhub_free checks the guards of the block it is given; memhub_check_ledger
 * checks those of every live block and the fill of every held-back one.
 * Each fault found counts in memhub_guard_stats and fires
 * memhub_fault_fired. Switching the mode affects blocks taken from then on;
 * switching it off first releases the held-back blocks, checked, and a block
 * taken with guards and freed after that is checked and released at once.
 */
#define MEMHUB_GUARD_BYTES 16
#define MEMHUB_GUARD_FILL 0xFD
#define MEMHUB_FRESH_FILL 0xA5
#define MEMHUB_FREED_FILL 0xDD
#define MEMHUB_QUARANTINE_BLOCKS 256

MEMHUB_API void HOSTLIB_CALL memhub_set_guards(int bOn);

/* The faults guard mode found since the library was loaded or memhub_reset_counts. */
typedef struct memhub_guard_stats {
    uint64_t nOverruns;    /* blocks whose guard bytes were found changed */
    uint64_t nFreedWrites; /* freed blocks found written after their free */
    void *pLastCorrupt;    /* the block of the last of those reports, or null */
} memhub_guard_stats;

MEMHUB_API void HOSTLIB_CALL memhub_get_guard_stats(memhub_guard_stats *pStats);

/* Checks every guarded block now; returns the number of faults found. */
MEMHUB_API uint32_t HOSTLIB_CALL memhub_check_ledger(void);

/* Called on every injected failure, bad free and guard fault: a place to set a breakpoint. */
MEMHUB_API void HOSTLIB_CALL memhub_fault_fired(void);

/* One call of memhub_alloc or memhub_free, told to the observer after it happened. */
enum { MEMHUB_EVENT_ALLOC = 1, MEMHUB_EVENT_FREE = 2 };
typedef struct memhub_event {
    int eKind;       /* MEMHUB_EVENT_ALLOC or MEMHUB_EVENT_FREE */
    uint32_t nBytes; /* requested size; for a free, the freed block's size (0 when bad) */
    void *pBlock;    /* the block returned (null on failure) or freed */
    int bBad;        /* a free of a pointer that was no live block */
} memhub_event;
typedef void(HOSTLIB_CALL *memhub_observer)(void *pContext, const memhub_event *pEvent);

/*
 * One observer at a time; null removes it. It is called on the thread that
 * made the call, after the call, so it sees each thread's calls in order;
 * a call under way on another thread while the observer changes may still
 * tell the previous one.
 */
MEMHUB_API void HOSTLIB_CALL memhub_set_observer(memhub_observer observe, void *pContext);

#ifdef __cplusplus
}
#endif

#endif
