/* memhub/memhub.cpp - the host allocator: C heap blocks with a ledger and fault injection. */
#include "memhub/memhub_control.h"

#include "common/platform.h"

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
};

void *const kTombstone = reinterpret_cast<void *>(~static_cast<uintptr_t>(0));

struct State {
    hostlib::Lock lock;
    LedgerSlot *pSlots = nullptr;
    size_t nSlots = 0; /* a power of two, or 0 before the first block */
    size_t nUsed = 0;  /* live slots and tombstones */
    memhub_stats stats = {};
    /* Fault injection: nCountdown allocations still succeed, the next fails;
       0 means no failure is pending. bPersistent keeps failing after that. */
    uint32_t nCountdown = 0;
    bool bPersistent = false;
    bool bFailing = false;
    memhub_observer observe = nullptr;
    void *pObserverContext = nullptr;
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

void PlaceSlot(LedgerSlot *pSlots, size_t nSlots, void *pBlock, uint32_t nBytes) {
    size_t i = SlotOf(pBlock, nSlots);
    while (pSlots[i].pBlock != nullptr && pSlots[i].pBlock != kTombstone)
        i = (i + 1) & (nSlots - 1);
    pSlots[i].pBlock = pBlock;
    pSlots[i].nBytes = nBytes;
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
        pSlots[i] = LedgerSlot{nullptr, 0};
    for (size_t i = 0; i < g_state.nSlots; ++i) {
        LedgerSlot &slot = g_state.pSlots[i];
        if (slot.pBlock != nullptr && slot.pBlock != kTombstone)
            PlaceSlot(pSlots, nSlots, slot.pBlock, slot.nBytes);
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
            pBlock = hostlib::HeapAlloc(nBytes);
            if (pBlock != nullptr) {
                PlaceSlot(g_state.pSlots, g_state.nSlots, pBlock, nBytes);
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
            pSlot->pBlock = kTombstone;
            --g_state.stats.nLiveBlocks;
            g_state.stats.nLiveBytes -= nBytes;
            hostlib::HeapFree(pBlock);
        }
        observe = g_state.observe;
        pContext = g_state.pObserverContext;
    }
    if (bBad)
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
        if (slot.pBlock != nullptr && slot.pBlock != kTombstone)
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

MEMHUB_API void HOSTLIB_CALL memhub_fault_fired(void) {
    /* Deliberately empty. */
}

MEMHUB_API void HOSTLIB_CALL memhub_set_observer(memhub_observer observe, void *pContext) {
    hostlib::Guard guard(g_state.lock);
    g_state.observe = observe;
    g_state.pObserverContext = pContext;
}
}
