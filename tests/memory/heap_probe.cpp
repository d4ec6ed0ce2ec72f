// memory/heap_probe.cpp - the program's global operator new and delete, counted and failed on
// demand.
#include "memory/heap_probe.h"

#include <cstdlib>
#include <new>

namespace attrplug_test {
namespace {

// Tracked blocks, with no allocation of our own: a fixed table is plenty for
// the few blocks a queue holds from the global heap at once.
constexpr int kMaxTracked = 256;
// A null pBlock marks a free slot. Static storage starts zeroed, so the table works even for
// allocations made while other globals are being constructed.
struct Tracked {
    void *pBlock;
    bool bArray;
};
Tracked g_tracked[kMaxTracked];
HeapCounts g_counts;
uint32_t g_nFailCountdown;

// Fails once and then switches itself off: with FailNth(2) the first call takes the countdown from
// 2 to 1 and passes, the second reaches 0 and fails, and later ones see 0.
bool ShouldFail() {
    if (g_nFailCountdown == 0)
        return false;
    return --g_nFailCountdown == 0;
}

void Track(void *pBlock, bool bArray) {
    for (Tracked &t : g_tracked) {
        if (t.pBlock == nullptr) {
            t = {pBlock, bArray};
            ++g_counts.nLive;
            return;
        }
    }
    std::abort(); // more live blocks than any test of ours holds
}

// A block from the throwing forms is not in the table and passes through uncounted.
void Untrack(void *pBlock, bool bArray) {
    if (pBlock == nullptr)
        return;
    for (Tracked &t : g_tracked) {
        if (t.pBlock == pBlock) {
            // A mismatch is counted besides the free, which goes under the form of delete used: an
            // array block given to plain delete raises nMismatched and nObjectFrees.
            if (t.bArray != bArray)
                ++g_counts.nMismatched;
            if (bArray) {
                ++g_counts.nArrayFrees;
                g_counts.pLastArrayFreed = pBlock;
            } else {
                ++g_counts.nObjectFrees;
                g_counts.pLastObjectFreed = pBlock;
            }
            t.pBlock = nullptr;
            --g_counts.nLive;
            return;
        }
    }
}

void *Allocate(size_t nBytes) {
    // malloc(0) may return null, which would look like a failure.
    void *pBlock = std::malloc(nBytes == 0 ? 1 : nBytes);
    if (pBlock == nullptr)
        std::abort(); // the tests' own memory; nothing sensible to throw here
    return pBlock;
}

void *AllocateWatched(size_t nBytes, bool bArray) {
    // Counted before the outcome is known, so failed requests are included.
    bArray ? ++g_counts.nArrayAllocs : ++g_counts.nObjectAllocs;
    void *pBlock = nullptr;
    if (!ShouldFail()) {
        pBlock = std::malloc(nBytes == 0 ? 1 : nBytes);
        if (pBlock != nullptr)
            Track(pBlock, bArray);
    }
    if (bArray) {
        g_counts.nLastArrayBytes = nBytes;
        g_counts.pLastArray = pBlock;
    } else {
        g_counts.nLastObjectBytes = nBytes;
        g_counts.pLastObject = pBlock;
    }
    return pBlock;
}

void Release(void *pBlock, bool bArray) {
    // Comes before free, since malloc may hand out the same address again afterwards.
    Untrack(pBlock, bArray);
    std::free(pBlock);
}

} // namespace

void HeapProbe::ResetCounts() {
    // Must survive the reset: blocks still in the table will decrement it when freed, and from
    // zero it would wrap.
    uint32_t nLive = g_counts.nLive;
    g_counts = HeapCounts{};
    g_counts.nLive = nLive;
}

HeapCounts HeapProbe::Counts() {
    return g_counts;
}

void HeapProbe::FailNth(uint32_t k) {
    g_nFailCountdown = k;
}

} // namespace attrplug_test

using attrplug_test::Allocate;
using attrplug_test::AllocateWatched;
using attrplug_test::Release;

// The throwing forms bypass the counts and the countdown, so the tests' own containers do not
// disturb either.
void *operator new(size_t nBytes) {
    return Allocate(nBytes);
}
void *operator new[](size_t nBytes) {
    return Allocate(nBytes);
}
void *operator new(size_t nBytes, const std::nothrow_t &) noexcept {
    return AllocateWatched(nBytes, false);
}
void *operator new[](size_t nBytes, const std::nothrow_t &) noexcept {
    return AllocateWatched(nBytes, true);
}
// Plain delete also receives blocks from the non-throwing new, so each form of delete has to look
// in the table.
void operator delete(void *pBlock) noexcept {
    Release(pBlock, false);
}
void operator delete[](void *pBlock) noexcept {
    Release(pBlock, true);
}
void operator delete(void *pBlock, size_t) noexcept {
    Release(pBlock, false);
}
void operator delete[](void *pBlock, size_t) noexcept {
    Release(pBlock, true);
}
// The language calls this form itself when a constructor throws after a non-throwing new.
void operator delete(void *pBlock, const std::nothrow_t &) noexcept {
    Release(pBlock, false);
}
void operator delete[](void *pBlock, const std::nothrow_t &) noexcept {
    Release(pBlock, true);
}
