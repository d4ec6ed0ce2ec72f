// fuzz/queue_fuzz.cpp - the segmented queue driven beside std::deque.
//
// Each input drives up to three queues, each on one kind of allocator (a
// failing test allocator, the host adapter on memhub, or the global heap),
// with pushes (single and in bulk, across block and map boundaries), pops,
// clears, copies and allocation failures. After every operation the queue
// must pass its invariant check and hold exactly the items of its deque; a
// push reports false exactly when an allocation failed in it, and then leaves
// the queue as it was. At the end every allocator's ledger must be empty.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <set>

#include "memhub/memhub_control.h"
#include "memory/segmented_queue.h"
#include "support/fail_countdown.h"
#include "support/global_heap.h"

namespace {

using attrplug_test::GlobalHeapGetStats;

[[noreturn]] void Die(const char *pszWhat) {
    std::fprintf(stderr, "queue and model differ: %s\n", pszWhat);
    std::abort();
}

// Serves both channels from the C heap, keeps a ledger and fails the k-th
// request from now on demand (and every later one when persistent).
class FailingAllocator : public os_allocator_impl {
public:
    void *AllocateBlock(uint32_t elementSize, uint32_t elementCount, void *) override {
        if (elementSize != 4 || elementCount != kSegmentedQueueBlockSize)
            Die("a block request of another size");
        return Take(m_blocks, elementSize * elementCount);
    }
    void FreeBlock(void *storage) override { Give(m_blocks, storage); }
    void *AllocateMap(uint32_t elementSize, uint32_t elementCount, void *) override {
        if (elementSize != sizeof(uint32_t *) || elementCount == 0)
            Die("a map request of another shape");
        return Take(m_maps, static_cast<size_t>(elementSize) * elementCount);
    }
    void FreeMap(void *storage) override { Give(m_maps, storage); }

    void Fail(uint32_t k, bool bPersistent) { m_failure.Set(k, bPersistent); }
    uint64_t Failures() const { return m_nFailures; }
    bool Empty() const { return m_blocks.empty() && m_maps.empty(); }

private:
    void *Take(std::set<void *> &live, size_t nBytes) {
        if (m_failure.Next()) {
            ++m_nFailures;
            return nullptr;
        }
        void *p = std::malloc(nBytes);
        std::memset(p, 0xA5, nBytes); // what the queue leaves uncleared shows
        live.insert(p);
        return p;
    }
    void Give(std::set<void *> &live, void *storage) {
        if (live.erase(storage) != 1)
            Die("storage given back that this allocator did not hand out");
        std::free(storage);
    }

    std::set<void *> m_blocks, m_maps;
    attrplug_test::FailCountdown m_failure;
    uint64_t m_nFailures = 0;
};

struct World {
    FailingAllocator failing;
    CMyStlAllocator host;
};

// Allocation failures seen so far, on every channel a queue can use.
uint64_t Failures(const World &world) {
    memhub_stats stats;
    memhub_get_stats(&stats);
    return world.failing.Failures() + stats.nFailedAllocs + GlobalHeapGetStats().nFailedNews;
}

struct Pair {
    std::unique_ptr<SegmentedQueue> pQueue;
    std::deque<uint32_t> model;
};

void Compare(const Pair &pair, bool bAllItems) {
    const SegmentedQueue &queue = *pair.pQueue;
    if (!queue.CheckInvariants())
        Die("the invariant check failed");
    if (queue.Count() != pair.model.size())
        Die("the counts differ");
    if (queue.End() - queue.Begin() != static_cast<int32_t>(queue.Count()))
        Die("the positions are not Count() items apart");
    if (queue.Count() == 0)
        return;
    if (*queue.Begin() != pair.model.front())
        Die("the front items differ");
    size_t nItems = bAllItems || queue.Count() <= 2000 ? queue.Count() : 64;
    SegmentedQueueIterator it(queue.Begin());
    for (size_t i = 0; i < nItems; ++i, ++it) {
        if (*it != pair.model[i])
            Die("an item differs");
    }
}

void Run(FuzzedDataProvider &fdp, World &world) {
    Pair pairs[3];
    bool bBulkDone = false;
    uint32_t nNext = 1;
    for (int nOps = 0; nOps < 100 && fdp.remaining_bytes() > 0; ++nOps) {
        Pair &pair = pairs[fdp.ConsumeIntegralInRange(0, 2)];
        int nOp = fdp.ConsumeIntegralInRange(0, 9);
        if (!pair.pQueue || nOp == 0) {
            int nKind = fdp.ConsumeIntegralInRange(0, 2);
            os_allocator_impl *pAllocator = nKind == 0
                                                ? static_cast<os_allocator_impl *>(&world.failing)
                                            : nKind == 1 ? &world.host
                                                         : nullptr;
            attrplug_test::GlobalHeapWatch(true);
            pair.pQueue = std::make_unique<SegmentedQueue>(pAllocator);
            attrplug_test::GlobalHeapWatch(false);
            pair.model.clear();
            Compare(pair, true);
            continue;
        }
        SegmentedQueue &queue = *pair.pQueue;
        attrplug_test::GlobalHeapWatch(true);
        switch (nOp) {
        case 1:
        case 2:
        case 3: {
            uint32_t nPushes = fdp.ConsumeBool() ? fdp.ConsumeIntegralInRange<uint32_t>(1, 5000)
                                                 : fdp.ConsumeIntegralInRange<uint32_t>(1, 8);
            if (!bBulkDone && fdp.ConsumeIntegralInRange(0, 255) == 0) {
                nPushes = 2095104 + fdp.ConsumeIntegralInRange<uint32_t>(0, 8192);
                bBulkDone = true; // once per input: it reaches the map's last entry
            }
            for (uint32_t i = 0; i < nPushes; ++i, ++nNext) {
                // Only a push into an empty queue or one that fills the back
                // block may allocate; the others must simply succeed.
                bool bEdge = queue.Count() == 0 || queue.End().m_pLast - queue.End().m_pCur <= 1;
                uint64_t nBefore = bEdge ? Failures(world) : 0;
                uint32_t nCount = queue.Count();
                bool bPushed = queue.PushBack(nNext);
                bool bFailed = bEdge && Failures(world) != nBefore;
                if (bPushed == bFailed)
                    Die(bPushed ? "a push reported success after an allocation failed"
                                : "a push failed with no allocation failing");
                if (bPushed)
                    pair.model.push_back(nNext);
                else if (queue.Count() != nCount)
                    Die("a failed push changed the count");
            }
            break;
        }
        case 4:
        case 5: {
            uint32_t nPops = fdp.ConsumeIntegralInRange<uint32_t>(1, 9000);
            for (uint32_t i = 0; i < nPops && queue.Count() > 0; ++i) {
                queue.PopFront();
                pair.model.pop_front();
            }
            break;
        }
        case 6:
            queue.Clear();
            pair.model.clear();
            break;
        case 7: {
            Pair &target = pairs[fdp.ConsumeIntegralInRange(0, 2)];
            if (&target == &pair)
                break;
            uint64_t nBefore = Failures(world);
            auto pCopy = std::make_unique<SegmentedQueue>(queue);
            bool bFailed = Failures(world) != nBefore;
            if (pCopy->BlockAllocator() != queue.BlockAllocator() ||
                pCopy->MapAllocator() != nullptr)
                Die("a copy's allocators");
            if (!bFailed && pCopy->Count() != queue.Count())
                Die("a copy without failures is short");
            target.model.assign(pair.model.begin(), pair.model.begin() + pCopy->Count());
            target.pQueue = std::move(pCopy);
            attrplug_test::GlobalHeapWatch(false);
            Compare(target, false);
            attrplug_test::GlobalHeapWatch(true);
            break;
        }
        default: {
            uint32_t k = fdp.ConsumeIntegralInRange<uint32_t>(0, 6);
            bool bPersistent = fdp.ConsumeBool();
            switch (fdp.ConsumeIntegralInRange(0, 3)) {
            case 0:
                world.failing.Fail(k, bPersistent);
                break;
            case 1:
                bPersistent ? memhub_fail_from(k) : memhub_fail_nth(k);
                break;
            case 2:
                bPersistent ? attrplug_test::GlobalHeapFailFrom(k)
                            : attrplug_test::GlobalHeapFailNth(k);
                break;
            default:
                world.failing.Fail(0, false);
                memhub_fail_none();
                attrplug_test::GlobalHeapFailNone();
                break;
            }
            break;
        }
        }
        attrplug_test::GlobalHeapWatch(false);
        Compare(pair, false);
    }
    world.failing.Fail(0, false);
    memhub_fail_none();
    attrplug_test::GlobalHeapFailNone();
    for (Pair &pair : pairs) {
        if (pair.pQueue)
            Compare(pair, true);
        attrplug_test::GlobalHeapWatch(true);
        pair.pQueue.reset();
        attrplug_test::GlobalHeapWatch(false);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool bGuards = (memhub_set_guards(1), true);
    (void)bGuards;
    FuzzedDataProvider fdp(data, size);
    World world;
    Run(fdp, world);
    memhub_stats stats;
    memhub_get_stats(&stats);
    if (!world.failing.Empty() || stats.nLiveBlocks != 0 || stats.nBadFrees != 0 ||
        memhub_check_ledger() != 0 || GlobalHeapGetStats().nLiveBlocks != 0)
        Die("storage left behind after every queue ended");
    return 0;
}
