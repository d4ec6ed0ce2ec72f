/* memhub/memhub.cpp - the host allocator: C heap blocks with a ledger and fault injection. */
#include "memhub/memhub_control.h"

#include "common/platform.h"

/*
 * In guard mode a block is a part of a larger C heap block, so a hosted
 * Linux build tells the memory checkers which bytes the owner may touch:
 * the guard bytes and the held-back freed blocks are out of bounds for them.
 */
#if defined(__linux__) && defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define MEMHUB_HAVE_VALGRIND 1
#endif
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEMHUB_HAVE_ASAN 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define MEMHUB_HAVE_ASAN 1
#endif
#if defined(MEMHUB_HAVE_ASAN) && defined(__linux__)
#include <sanitizer/asan_interface.h>
#else
#undef MEMHUB_HAVE_ASAN
#endif

namespace {

/*
 * The ledger: an open-addressing hash table of the live blocks (pointer and
 * requested size), so that a free of any pointer can be checked without
 * touching the memory it points to. Erased slots become tombstones; the
 * table is rebuilt at twice the size when live and dead slots fill half of it.
 */
struct LedgerSlot {
    void *pBlock; /* null: never used; kTombstone: erased */
    uint32_t nBytes;
    uint32_t bGuarded; /* taken in guard mode: pBlock lies MEMHUB_GUARD_BYTES into its C block */
};

/* A freed guarded block, held back so that a late write to it shows. */
struct HeldBlock {
    uint8_t *pRaw; /* its C heap block, which starts with the front guard */
    uint32_t nBytes;
};

const size_t kGuard = MEMHUB_GUARD_BYTES;
const size_t kHeldBytesMax = 1u << 20; /* bigger blocks are not held back */

void *const kTombstone = reinterpret_cast<void *>(~static_cast<uintptr_t>(0));

struct State {
    hostlib::Lock lock;
    LedgerSlot *pSlots = nullptr;
    size_t nSlots = 0; /* a power of two, or 0 before the first block */
    size_t nUsed = 0;  /* live slots and tombstones */
    memhub_stats stats = {};
    memhub_guard_stats guardStats = {};
    /* Fault injection: nCountdown allocations still succeed, the next fails;
       0 means no failure is pending. bPersistent keeps failing after that. */
    uint32_t nCountdown = 0;
    bool bPersistent = false;
    bool bFailing = false;
    memhub_observer observe = nullptr;
    void *pObserverContext = nullptr;
    /* Guard mode; the held-back blocks form a ring, the oldest at nHeldFirst. */
    bool bGuards = false;
    HeldBlock held[MEMHUB_QUARANTINE_BLOCKS] = {};
    size_t nHeldFirst = 0;
    size_t nHeld = 0;
    size_t nHeldBytes = 0;
    uint32_t nFaults = 0; /* guard faults found in the current call, for memhub_fault_fired */
};

State g_state;

size_t SlotOf(const void *pBlock, size_t nSlots) {
    uintptr_t n = reinterpret_cast<uintptr_t>(pBlock);
    n ^= n >> 17;
    n *= static_cast<uintptr_t>(0x9E3779B97F4A7C15ull);
    return static_cast<size_t>(n ^ (n >> 29)) & (nSlots - 1);
}

/* The slot that holds pBlock, or null. */
LedgerSlot *FindSlot(const void *pBlock) {
    if (g_state.nSlots == 0 || pBlock == nullptr || pBlock == kTombstone)
        return nullptr;
    for (size_t i = SlotOf(pBlock, g_state.nSlots);; i = (i + 1) & (g_state.nSlots - 1)) {
        LedgerSlot &slot = g_state.pSlots[i];
        if (slot.pBlock == pBlock)
            return &slot;
        if (slot.pBlock == nullptr)
            return nullptr;
    }
}

/* Whether the slot holds a live block (neither never used nor erased). */
bool IsLive(const LedgerSlot &slot) {
    return slot.pBlock != nullptr && slot.pBlock != kTombstone;
}

void PlaceSlot(LedgerSlot *pSlots, size_t nSlots, const LedgerSlot &slot) {
    size_t i = SlotOf(slot.pBlock, nSlots);
    while (IsLive(pSlots[i]))
        i = (i + 1) & (nSlots - 1);
    pSlots[i] = slot;
}

/* Makes room for one more block; false when the table cannot grow. */
bool ReserveSlot() {
    if ((g_state.nUsed + 1) * 2 <= g_state.nSlots)
        return true;
    size_t nLive = static_cast<size_t>(g_state.stats.nLiveBlocks);
    size_t nSlots = 64;
    while (nSlots < (nLive + 1) * 4)
        nSlots *= 2;
    LedgerSlot *pSlots = static_cast<LedgerSlot *>(hostlib::HeapAlloc(nSlots * sizeof(LedgerSlot)));
    if (pSlots == nullptr)
        return false;
    for (size_t i = 0; i < nSlots; ++i)
        pSlots[i] = LedgerSlot{nullptr, 0, 0};
    for (size_t i = 0; i < g_state.nSlots; ++i) {
        if (IsLive(g_state.pSlots[i]))
            PlaceSlot(pSlots, nSlots, g_state.pSlots[i]);
    }
    hostlib::HeapFree(g_state.pSlots);
    g_state.pSlots = pSlots;
    g_state.nSlots = nSlots;
    g_state.nUsed = nLive;
    return true;
}

/* Whether the injector fails this allocation. */
bool InjectFailure() {
    if (g_state.bFailing)
        return true;
    if (g_state.nCountdown == 0)
        return false;
    if (--g_state.nCountdown > 0)
        return false;
    g_state.bFailing = g_state.bPersistent;
    return true;
}

/* What the memory checkers may let the owner of a block touch. */
void HideBytes(uint8_t *p, size_t n) {
#ifdef MEMHUB_HAVE_VALGRIND
    VALGRIND_MAKE_MEM_NOACCESS(p, n);
#endif
#ifdef MEMHUB_HAVE_ASAN
    ASAN_POISON_MEMORY_REGION(p, n);
#endif
    (void)p;
    (void)n;
}

void ExposeBytes(uint8_t *p, size_t n) {
#ifdef MEMHUB_HAVE_ASAN
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#endif
#ifdef MEMHUB_HAVE_VALGRIND
    VALGRIND_MAKE_MEM_DEFINED(p, n);
#endif
    (void)p;
    (void)n;
}

/* Fresh bytes carry a pattern, yet a checker still treats them as unwritten. */
void ForgetBytes(uint8_t *p, size_t n) {
#ifdef MEMHUB_HAVE_VALGRIND
    VALGRIND_MAKE_MEM_UNDEFINED(p, n);
#endif
    (void)p;
    (void)n;
}

void Fill(uint8_t *p, size_t n, uint8_t byFill) {
    for (size_t i = 0; i < n; ++i)
        p[i] = byFill;
}

/* Whether all n bytes at p hold byFill; they are set to it again either way. */
bool Holds(uint8_t *p, size_t n, uint8_t byFill) {
    bool bIntact = true;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != byFill) {
            bIntact = false;
            p[i] = byFill;
        }
    }
    return bIntact;
}

void ReportFault(uint64_t *pnCount, void *pBlock) {
    ++*pnCount;
    g_state.guardStats.pLastCorrupt = pBlock;
    ++g_state.nFaults;
}

/* A guarded block: its guards and its own bytes, and C heap block at pBlock - kGuard. */
uint8_t *GuardedAlloc(uint32_t nBytes) {
    size_t nTotal = static_cast<size_t>(nBytes) + 2 * kGuard;
    if (nTotal < nBytes)
        return nullptr; /* a 32-bit size_t cannot hold the guards */
    uint8_t *pRaw = static_cast<uint8_t *>(hostlib::HeapAlloc(nTotal));
    if (pRaw == nullptr)
        return nullptr;
    uint8_t *pBlock = pRaw + kGuard;
    Fill(pRaw, kGuard, MEMHUB_GUARD_FILL);
    Fill(pBlock, nBytes, MEMHUB_FRESH_FILL);
    Fill(pBlock + nBytes, kGuard, MEMHUB_GUARD_FILL);
    HideBytes(pRaw, kGuard);
    HideBytes(pBlock + nBytes, kGuard);
    ForgetBytes(pBlock, nBytes);
    return pBlock;
}

/* Reports a changed guard of a live block. */
void CheckGuards(uint8_t *pBlock, uint32_t nBytes) {
    uint8_t *pRaw = pBlock - kGuard;
    ExposeBytes(pRaw, kGuard);
    ExposeBytes(pBlock + nBytes, kGuard);
    bool bIntact = Holds(pRaw, kGuard, MEMHUB_GUARD_FILL);
    bIntact = Holds(pBlock + nBytes, kGuard, MEMHUB_GUARD_FILL) && bIntact;
    HideBytes(pRaw, kGuard);
    HideBytes(pBlock + nBytes, kGuard);
    if (!bIntact)
        ReportFault(&g_state.guardStats.nOverruns, pBlock);
}

/* Reports a write to a held-back block since its free. */
void CheckHeld(const HeldBlock &held) {
    uint8_t *pBlock = held.pRaw + kGuard;
    size_t nTotal = held.nBytes + 2 * kGuard;
    ExposeBytes(held.pRaw, nTotal);
    bool bIntact = Holds(held.pRaw, kGuard, MEMHUB_GUARD_FILL);
    bIntact = Holds(pBlock, held.nBytes, MEMHUB_FREED_FILL) && bIntact;
    bIntact = Holds(pBlock + held.nBytes, kGuard, MEMHUB_GUARD_FILL) && bIntact;
    HideBytes(held.pRaw, nTotal);
    if (!bIntact)
        ReportFault(&g_state.guardStats.nFreedWrites, pBlock);
}

/* Checks the oldest held-back block and gives it back to the C heap. */
void ReleaseOldestHeld() {
    HeldBlock &held = g_state.held[g_state.nHeldFirst];
    CheckHeld(held);
    ExposeBytes(held.pRaw, held.nBytes + 2 * kGuard);
    hostlib::HeapFree(held.pRaw);
    g_state.nHeldBytes -= held.nBytes;
    held = HeldBlock{nullptr, 0};
    g_state.nHeldFirst = (g_state.nHeldFirst + 1) % MEMHUB_QUARANTINE_BLOCKS;
    --g_state.nHeld;
}

/* Frees a guarded block: checks it, fills it and holds it back. */
void GuardedFree(uint8_t *pBlock, uint32_t nBytes) {
    CheckGuards(pBlock, nBytes);
    uint8_t *pRaw = pBlock - kGuard;
    if (nBytes > kHeldBytesMax) {
        ExposeBytes(pRaw, nBytes + 2 * kGuard);
        hostlib::HeapFree(pRaw);
        return;
    }
    while (g_state.nHeld == MEMHUB_QUARANTINE_BLOCKS ||
           (g_state.nHeld > 0 && g_state.nHeldBytes + nBytes > kHeldBytesMax))
        ReleaseOldestHeld();
    Fill(pBlock, nBytes, MEMHUB_FREED_FILL);
    HideBytes(pRaw, nBytes + 2 * kGuard);
    size_t nSlot = (g_state.nHeldFirst + g_state.nHeld) % MEMHUB_QUARANTINE_BLOCKS;
    g_state.held[nSlot] = HeldBlock{pRaw, nBytes};
    ++g_state.nHeld;
    g_state.nHeldBytes += nBytes;
}

/* The guard faults found under the lock since the last call, cleared. */
uint32_t TakeFaults() {
    uint32_t nFaults = g_state.nFaults;
    g_state.nFaults = 0;
    return nFaults;
}

void Tell(const memhub_event &event, memhub_observer observe, void *pContext) {
    if (observe != nullptr)
        observe(pContext, &event);
}

} // namespace

extern "C" {

MEMHUB_API void *HOSTLIB_CALL memhub_alloc(uint32_t nBytes) {
    void *pBlock = nullptr;
    bool bInjected = false;
    memhub_observer observe;
    void *pContext;
    {
        hostlib::Guard guard(g_state.lock);
        ++g_state.stats.nAllocCalls;
        bInjected = InjectFailure();
        if (!bInjected && ReserveSlot()) {
            pBlock = g_state.bGuards ? GuardedAlloc(nBytes) : hostlib::HeapAlloc(nBytes);
            if (pBlock != nullptr) {
                PlaceSlot(g_state.pSlots, g_state.nSlots,
                          LedgerSlot{pBlock, nBytes, g_state.bGuards ? 1u : 0u});
                ++g_state.nUsed;
                ++g_state.stats.nLiveBlocks;
                g_state.stats.nLiveBytes += nBytes;
            }
        }
        if (pBlock == nullptr)
            ++g_state.stats.nFailedAllocs;
        observe = g_state.observe;
        pContext = g_state.pObserverContext;
    }
    if (bInjected)
        memhub_fault_fired();
    Tell(memhub_event{MEMHUB_EVENT_ALLOC, nBytes, pBlock, 0}, observe, pContext);
    return pBlock;
}

MEMHUB_API void HOSTLIB_CALL memhub_free(void *pBlock) {
    uint32_t nBytes = 0;
    bool bBad = false;
    uint32_t nFaults = 0;
    memhub_observer observe;
    void *pContext;
    {
        hostlib::Guard guard(g_state.lock);
        ++g_state.stats.nFreeCalls;
        LedgerSlot *pSlot = FindSlot(pBlock);
        if (pSlot == nullptr) {
            /* Never handed out, or already freed: told, not acted on. */
            bBad = true;
            ++g_state.stats.nBadFrees;
            g_state.stats.pLastBadFree = pBlock;
        } else {
            nBytes = pSlot->nBytes;
            bool bGuarded = pSlot->bGuarded != 0;
            pSlot->pBlock = kTombstone;
            --g_state.stats.nLiveBlocks;
            g_state.stats.nLiveBytes -= nBytes;
            if (bGuarded)
                GuardedFree(static_cast<uint8_t *>(pBlock), nBytes);
            else
                hostlib::HeapFree(pBlock);
        }
        nFaults = TakeFaults();
        observe = g_state.observe;
        pContext = g_state.pObserverContext;
    }
    if (bBad || nFaults > 0)
        memhub_fault_fired();
    Tell(memhub_event{MEMHUB_EVENT_FREE, nBytes, pBlock, bBad ? 1 : 0}, observe, pContext);
}

MEMHUB_API void HOSTLIB_CALL memhub_get_stats(memhub_stats *pStats) {
    hostlib::Guard guard(g_state.lock);
    *pStats = g_state.stats;
}

MEMHUB_API void HOSTLIB_CALL memhub_reset_counts(void) {
    hostlib::Guard guard(g_state.lock);
    g_state.stats.nAllocCalls = 0;
    g_state.stats.nFailedAllocs = 0;
    g_state.stats.nFreeCalls = 0;
    g_state.stats.nBadFrees = 0;
    g_state.stats.pLastBadFree = nullptr;
    g_state.guardStats = memhub_guard_stats{0, 0, nullptr};
}

MEMHUB_API int HOSTLIB_CALL memhub_block_size(const void *pBlock, uint32_t *pnBytes) {
    hostlib::Guard guard(g_state.lock);
    LedgerSlot *pSlot = FindSlot(pBlock);
    if (pSlot == nullptr)
        return 0;
    *pnBytes = pSlot->nBytes;
    return 1;
}

MEMHUB_API void HOSTLIB_CALL memhub_for_each_live(memhub_visitor visit, void *pContext) {
    hostlib::Guard guard(g_state.lock);
    for (size_t i = 0; i < g_state.nSlots; ++i) {
        LedgerSlot &slot = g_state.pSlots[i];
        if (IsLive(slot))
            visit(pContext, slot.pBlock, slot.nBytes);
    }
}

MEMHUB_API void HOSTLIB_CALL memhub_fail_nth(uint32_t k) {
    hostlib::Guard guard(g_state.lock);
    g_state.nCountdown = k;
    g_state.bPersistent = false;
    g_state.bFailing = false;
}

MEMHUB_API void HOSTLIB_CALL memhub_fail_from(uint32_t k) {
    hostlib::Guard guard(g_state.lock);
    g_state.nCountdown = k;
    g_state.bPersistent = k != 0;
    g_state.bFailing = false;
}

MEMHUB_API void HOSTLIB_CALL memhub_fail_none(void) {
    memhub_fail_nth(0);
}

MEMHUB_API void HOSTLIB_CALL memhub_set_guards(int bOn) {
    uint32_t nFaults;
    {
        hostlib::Guard guard(g_state.lock);
        g_state.bGuards = bOn != 0;
        if (!g_state.bGuards) {
            while (g_state.nHeld > 0)
                ReleaseOldestHeld();
        }
        nFaults = TakeFaults();
    }
    if (nFaults > 0)
        memhub_fault_fired();
}

MEMHUB_API void HOSTLIB_CALL memhub_get_guard_stats(memhub_guard_stats *pStats) {
    hostlib::Guard guard(g_state.lock);
    *pStats = g_state.guardStats;
}

MEMHUB_API uint32_t HOSTLIB_CALL memhub_check_ledger(void) {
    uint32_t nFaults;
    {
        hostlib::Guard guard(g_state.lock);
        for (size_t i = 0; i < g_state.nSlots; ++i) {
            LedgerSlot &slot = g_state.pSlots[i];
            if (IsLive(slot) && slot.bGuarded != 0)
                CheckGuards(static_cast<uint8_t *>(slot.pBlock), slot.nBytes);
        }
        for (size_t i = 0; i < g_state.nHeld; ++i)
            CheckHeld(g_state.held[(g_state.nHeldFirst + i) % MEMHUB_QUARANTINE_BLOCKS]);
        nFaults = TakeFaults();
    }
    if (nFaults > 0)
        memhub_fault_fired();
    return nFaults;
}

MEMHUB_API void HOSTLIB_CALL memhub_fault_fired(void) {
    /* Deliberately empty. */
}

MEMHUB_API void HOSTLIB_CALL memhub_set_observer(memhub_observer observe, void *pContext) {
    hostlib::Guard guard(g_state.lock);
    g_state.observe = observe;
    g_state.pObserverContext = pContext;
}
}
