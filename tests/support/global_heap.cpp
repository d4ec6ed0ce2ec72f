// support/global_heap.cpp - the global heap as the plug-in sees it: counted, watched and failable.
#include "support/global_heap.h"

#include "support/fail_countdown.h"

#include <cstdlib>
#include <mutex>
#include <new>

namespace attrplug_test {

namespace {

// The blocks of the non-throwing forms, in an open-addressing table on the C
// heap (nothing here may use operator new itself). Erased slots become
// tombstones; the table is rebuilt when half of it is taken.
struct Slot {
    void *pBlock;
    size_t nBytes;
    bool bArray;
};
void *const kTombstone = reinterpret_cast<void *>(~static_cast<uintptr_t>(0));

struct State {
    std::mutex lock;
    Slot *pSlots = nullptr;
    size_t nSlots = 0;
    size_t nUsed = 0;
    bool bWatching = false;
    GlobalHeapStats stats = {};
    FailCountdown failure;
    GlobalHeapObserver observe = nullptr;
    void *pContext = nullptr;
};

State &TheState() {
    static State *pState = new (std::malloc(sizeof(State))) State;
    return *pState;
}

size_t SlotOf(const void *pBlock, size_t nSlots) {
    uintptr_t n = reinterpret_cast<uintptr_t>(pBlock);
    n ^= n >> 17;
    n *= static_cast<uintptr_t>(0x9E3779B97F4A7C15ull);
    return static_cast<size_t>(n ^ (n >> 29)) & (nSlots - 1);
}

Slot *Find(State &state, const void *pBlock) {
    if (state.nSlots == 0 || pBlock == nullptr)
        return nullptr;
    for (size_t i = SlotOf(pBlock, state.nSlots);; i = (i + 1) & (state.nSlots - 1)) {
        if (state.pSlots[i].pBlock == pBlock)
            return &state.pSlots[i];
        if (state.pSlots[i].pBlock == nullptr)
            return nullptr;
    }
}

void Place(Slot *pSlots, size_t nSlots, const Slot &slot) {
    size_t i = SlotOf(slot.pBlock, nSlots);
    while (pSlots[i].pBlock != nullptr && pSlots[i].pBlock != kTombstone)
        i = (i + 1) & (nSlots - 1);
    pSlots[i] = slot;
}

bool Reserve(State &state) {
    if ((state.nUsed + 1) * 2 <= state.nSlots)
        return true;
    size_t nLive = static_cast<size_t>(state.stats.nLiveBlocks);
    size_t nSlots = 64;
    while (nSlots < (nLive + 1) * 4)
        nSlots *= 2;
    auto *pSlots = static_cast<Slot *>(std::calloc(nSlots, sizeof(Slot)));
    if (pSlots == nullptr)
        return false;
    for (size_t i = 0; i < state.nSlots; ++i) {
        Slot &slot = state.pSlots[i];
        if (slot.pBlock != nullptr && slot.pBlock != kTombstone)
            Place(pSlots, nSlots, slot);
    }
    std::free(state.pSlots);
    state.pSlots = pSlots;
    state.nSlots = nSlots;
    state.nUsed = nLive;
    return true;
}

void *WatchedNew(size_t nBytes, bool bArray) {
    State &state = TheState();
    void *pBlock = nullptr;
    GlobalHeapObserver observe = nullptr;
    void *pContext = nullptr;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        bool bWatched = state.bWatching;
        if (bWatched) {
            ++state.stats.nNews;
            observe = state.observe;
            pContext = state.pContext;
        }
        if ((!bWatched || !state.failure.Next()) && Reserve(state)) {
            pBlock = std::malloc(nBytes == 0 ? 1 : nBytes);
            if (pBlock != nullptr) {
                Place(state.pSlots, state.nSlots, Slot{pBlock, nBytes, bArray});
                ++state.nUsed;
                ++state.stats.nLiveBlocks;
                state.stats.nLiveBytes += nBytes;
            }
        }
        if (bWatched) {
            if (pBlock == nullptr)
                ++state.stats.nFailedNews;
            GlobalHeapForm &form = bArray ? state.stats.array : state.stats.object;
            ++form.nNews;
            form.nLastBytes = nBytes;
            form.pLastNew = pBlock;
        }
    }
    if (observe != nullptr)
        observe(pContext, GlobalHeapEvent{kGlobalNew, nBytes, pBlock, bArray});
    return pBlock;
}

void *PlainNew(size_t nBytes) {
    void *pBlock = std::malloc(nBytes == 0 ? 1 : nBytes);
    if (pBlock == nullptr)
        throw std::bad_alloc();
    return pBlock;
}

void AnyDelete(void *pBlock, bool bArray) {
    if (pBlock == nullptr)
        return;
    State &state = TheState();
    GlobalHeapObserver observe = nullptr;
    void *pContext = nullptr;
    size_t nBytes = 0;
    bool bTracked = false;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (Slot *pSlot = Find(state, pBlock)) {
            bTracked = true;
            nBytes = pSlot->nBytes;
            if (pSlot->bArray != bArray)
                ++state.stats.nMismatchedDeletes;
            pSlot->pBlock = kTombstone;
            ++state.stats.nDeletes;
            GlobalHeapForm &form = bArray ? state.stats.array : state.stats.object;
            ++form.nDeletes;
            form.pLastDeleted = pBlock;
            --state.stats.nLiveBlocks;
            state.stats.nLiveBytes -= nBytes;
            observe = state.observe;
            pContext = state.pContext;
        }
    }
    if (bTracked && observe != nullptr)
        observe(pContext, GlobalHeapEvent{kGlobalDelete, nBytes, pBlock, bArray});
    std::free(pBlock);
}

} // namespace

void GlobalHeapWatch(bool bOn) {
    State &state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.bWatching = bOn;
}

GlobalHeapStats GlobalHeapGetStats() {
    State &state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.stats;
}

void GlobalHeapResetCounts() {
    State &state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    GlobalHeapStats fresh = {};
    fresh.nLiveBlocks = state.stats.nLiveBlocks;
    fresh.nLiveBytes = state.stats.nLiveBytes;
    state.stats = fresh;
}

void GlobalHeapFailNth(uint32_t k) {
    State &state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.failure.Set(k, false);
}

void GlobalHeapFailFrom(uint32_t k) {
    State &state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.failure.Set(k, true);
}

void GlobalHeapFailNone() {
    GlobalHeapFailNth(0);
}

void GlobalHeapSetObserver(GlobalHeapObserver observe, void *pContext) {
    State &state = TheState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.observe = observe;
    state.pContext = pContext;
}

} // namespace attrplug_test

// The replacements. The throwing forms only keep the C heap consistent with
// the deletes below; the non-throwing ones are what the plug-in calls.
void *operator new(size_t nBytes) {
    return attrplug_test::PlainNew(nBytes);
}
void *operator new[](size_t nBytes) {
    return attrplug_test::PlainNew(nBytes);
}
void *operator new(size_t nBytes, const std::nothrow_t &) noexcept {
    return attrplug_test::WatchedNew(nBytes, false);
}
void *operator new[](size_t nBytes, const std::nothrow_t &) noexcept {
    return attrplug_test::WatchedNew(nBytes, true);
}
void operator delete(void *pBlock) noexcept {
    attrplug_test::AnyDelete(pBlock, false);
}
void operator delete[](void *pBlock) noexcept {
    attrplug_test::AnyDelete(pBlock, true);
}
void operator delete(void *pBlock, size_t) noexcept {
    attrplug_test::AnyDelete(pBlock, false);
}
void operator delete[](void *pBlock, size_t) noexcept {
    attrplug_test::AnyDelete(pBlock, true);
}
void operator delete(void *pBlock, const std::nothrow_t &) noexcept {
    attrplug_test::AnyDelete(pBlock, false);
}
void operator delete[](void *pBlock, const std::nothrow_t &) noexcept {
    attrplug_test::AnyDelete(pBlock, true);
}
