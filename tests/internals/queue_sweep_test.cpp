// internals/queue_sweep_test.cpp - every allocation of the queue's own scenarios fails in turn.
//
// The queues of customization objects stay empty, so their blocks and maps
// are swept here, on queues driven directly: blocks through the host adapter
// (memhub) and the map through the adapter or, for a copy, the global heap.
// A push must report false exactly when an allocation failed in it, and then
// leave the queue as it was; the queue must always hold its model's items
// and pass its invariant check; and once it ends both ledgers are empty.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "memhub/memhub_control.h"
#include "memory/segmented_queue.h"
#include "support/alloc_sweep.h"
#include "support/global_heap.h"

namespace attrplug_test {
namespace {

// A queue beside its model; every change goes through here and is checked.
class CheckedQueue {
public:
    explicit CheckedQueue(os_allocator_impl *pAllocator)
        : m_pQueue(new SegmentedQueue(pAllocator)) {}
    CheckedQueue(const CheckedQueue &source) {
        uint64_t nBefore = FailedAllocations();
        m_pQueue.reset(new SegmentedQueue(*source.m_pQueue));
        bool bFailed = FailedAllocations() != nBefore;
        EXPECT_TRUE(bFailed || m_pQueue->Count() == source.m_pQueue->Count())
            << "a copy without a failure is short";
        m_model.assign(source.m_model.begin(), source.m_model.begin() + m_pQueue->Count());
        Check();
    }

    void Push(uint32_t nItems) {
        for (uint32_t i = 0; i < nItems; ++i) {
            uint32_t item = m_nNext++;
            uint64_t nBefore = FailedAllocations();
            bool bPushed = m_pQueue->PushBack(item);
            bool bFailed = FailedAllocations() != nBefore;
            ASSERT_NE(bPushed, bFailed) << "push " << i << " of " << nItems;
            if (bPushed)
                m_model.push_back(item);
        }
        Check();
    }
    void Pop(uint32_t nItems) {
        for (uint32_t i = 0; i < nItems && !m_model.empty(); ++i) {
            m_pQueue->PopFront();
            m_model.pop_front();
        }
        Check();
    }
    void Clear() {
        m_pQueue->Clear();
        m_model.clear();
        Check();
    }
    void Check() const {
        ASSERT_TRUE(m_pQueue->CheckInvariants());
        ASSERT_EQ(m_pQueue->Count(), m_model.size());
        SegmentedQueueIterator it(m_pQueue->Begin());
        for (size_t i = 0; i < m_model.size(); ++i, ++it)
            ASSERT_EQ(*it, m_model[i]) << "item " << i;
    }

private:
    std::unique_ptr<SegmentedQueue> m_pQueue;
    std::deque<uint32_t> m_model;
    uint32_t m_nNext = 1;
};

struct Scenario {
    const char *pszName;
    std::function<void(CMyStlAllocator &)> run;
};

const Scenario kScenarios[] = {
    {"the first push takes a block and a map, the last pop gives them back",
     [](CMyStlAllocator &adapter) {
         CheckedQueue queue(&adapter);
         queue.Push(1);
         queue.Pop(1);
         queue.Push(3);
     }},
    {"pushes and pops cross blocks",
     [](CMyStlAllocator &adapter) {
         CheckedQueue queue(&adapter);
         queue.Push(2049);
         queue.Pop(2048);
         queue.Push(4096 * 2);
         queue.Pop(4097);
         queue.Clear();
         queue.Push(2048);
     }},
    {"a copy takes its blocks from the adapter and its map from the global heap",
     [](CMyStlAllocator &adapter) {
         CheckedQueue queue(&adapter);
         queue.Push(5000);
         CheckedQueue copy(queue);
         copy.Push(5000);
         CheckedQueue copyOfCopy(copy);
         copyOfCopy.Pop(100);
     }},
};

class QueueSweepTest : public ::testing::TestWithParam<SweepMode> {
protected:
    void SetUp() override {
        memhub_set_guards(1);
        memhub_fail_none();
        GlobalHeapFailNone();
    }
    void TearDown() override {
        memhub_fail_none();
        GlobalHeapFailNone();
        GlobalHeapWatch(false);
    }
};

TEST_P(QueueSweepTest, EveryScenarioEndsCleanWhicheverAllocationFails) {
    const SweepMode &mode = GetParam();
    uint64_t nRuns = 0;
    for (const Scenario &scenario : kScenarios) {
        ASSERT_NO_FATAL_FAILURE(SweepAllocations(scenario.pszName, mode, nRuns, [&](uint32_t k) {
            if (mode.bGlobalHeap)
                mode.bPersistent ? GlobalHeapFailFrom(k) : GlobalHeapFailNth(k);
            else
                mode.bPersistent ? memhub_fail_from(k) : memhub_fail_nth(k);
            {
                CMyStlAllocator adapter;
                GlobalHeapWatch(true);
                scenario.run(adapter);
                GlobalHeapWatch(false);
            }
            memhub_fail_none();
            GlobalHeapFailNone();
            memhub_stats stats;
            memhub_get_stats(&stats);
            ASSERT_EQ(stats.nBadFrees, 0u) << scenario.pszName << ", k = " << k;
        }));
    }
    std::cout << "[ sweep    ] queue, " << mode.pszName << ": " << nRuns << " runs\n";
}

INSTANTIATE_TEST_SUITE_P(Modes, QueueSweepTest, ::testing::ValuesIn(kSweepModes), SweepModeName);

} // namespace
} // namespace attrplug_test
