// support/global_heap.cpp - the global heap as the plug-in sees it: counted, watched and failable.
#include "support/global_heap.h"

#include "support/fail_countdown.h"

#include "common/pointer_table.h"

#include <cstdlib>
#include <mutex>
#include <new>

namespace attrplug_test {

namespace {

// The blocks of the non-throwing forms, with their size and form, in
// memhub's own table of blocks, which keeps its books on the C heap
// (nothing here may use operator new itself).
struct BlockInfo {
    // Size the caller asked for, 0 included, so the live byte count goes down by exactly what it
    // went up by.
    size_t nBytes;
    bool bArray;
};
using BlockTable = hostlib::PointerTable<BlockInfo>;

// All of this is read and written under lock. The observer and its context are copied out under it
// and called after it is released.
struct State {
    std::mutex lock;
    BlockTable blocks;
    bool bWatching = false;
    GlobalHeapStats stats = {};
    FailCountdown failure;
    GlobalHeapObserver observe = nullptr;
    void *pContext = nullptr;
};

State &TheState() {
    // Placed on C heap memory and never destroyed, so deletes that run while statics are torn down
    // at exit still find a live lock and table.
    static State *pState = new (std::malloc(sizeof(State))) State;
    return *pState;
}

// Unwatched news skip the counts, the injected failure and the observer, but their blocks still
// enter the table so that a later delete knows their size and form.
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
        // The order matters: the countdown moves only for watched news, so set-up allocations
        // don't use up k. Reserve comes before malloc, so a table that can't take another entry
        // gives null instead of an untracked block.
        if ((!bWatched || !state.failure.Next()) && state.blocks.Reserve()) {
            // malloc(0) may return null, which would pass for a failure, so one byte is taken. The
            // books still say 0: one more live block, no more live bytes.
            pBlock = std::malloc(nBytes == 0 ? 1 : nBytes);
            if (pBlock != nullptr) {
                state.blocks.Add(pBlock, BlockInfo{nBytes, bArray});
                ++state.stats.nLiveBlocks;
                state.stats.nLiveBytes += nBytes;
            }
        }
        if (bWatched) {
            // Counts every null alike, whether injected, from Reserve or from malloc.
            if (pBlock == nullptr)
                ++state.stats.nFailedNews;
            GlobalHeapForm &form = bArray ? state.stats.array : state.stats.object;
            ++form.nNews;
            form.nLastBytes = nBytes;
            form.pLastNew = pBlock;
        }
    }
    // The lock is released by now. std::mutex isn't recursive, so an observer that asks for the
    // stats would otherwise hang.
    if (observe != nullptr)
        observe(pContext, GlobalHeapEvent{kGlobalNew, nBytes, pBlock, bArray});
    return pBlock;
}

// Leaves no entry in the table, so AnyDelete just frees such a block.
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
        if (BlockTable::Entry *pEntry = state.blocks.Find(pBlock)) {
            bTracked = true;
            nBytes = pEntry->info.nBytes;
            // The delete is counted under its own form, not the block's: an array block given to
            // plain delete adds one to nMismatchedDeletes and to object.nDeletes, and nothing to
            // array.nDeletes.
            if (pEntry->info.bArray != bArray)
                ++state.stats.nMismatchedDeletes;
            // Must come before std::free: once freed, the address may be handed to another thread
            // and entered again, and a late Remove would drop that new entry.
            state.blocks.Remove(pEntry);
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
    // Deletes of tracked blocks are told even when watching is off. The block isn't freed yet, so
    // the observer may still read it.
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
    // Blocks still out will be subtracted when deleted. With 3 live, the next delete gives 2; from
    // a zeroed unsigned count it would wrap round.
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

// k counts from 1, so 0 disarms.
void GlobalHeapFailNone() {
    GlobalHeapFailNth(0);
}

// Set as a pair under the lock, so a callback never gets another observer's context.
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
// The size passed in is ignored, as the table holds the one requested.
void operator delete(void *pBlock, size_t) noexcept {
    attrplug_test::AnyDelete(pBlock, false);
}
void operator delete[](void *pBlock, size_t) noexcept {
    attrplug_test::AnyDelete(pBlock, true);
}
// The language calls this form when a constructor throws in a new (std::nothrow) expression.
void operator delete(void *pBlock, const std::nothrow_t &) noexcept {
    attrplug_test::AnyDelete(pBlock, false);
}
void operator delete[](void *pBlock, const std::nothrow_t &) noexcept {
    attrplug_test::AnyDelete(pBlock, true);
}
