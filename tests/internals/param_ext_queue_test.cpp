// internals/param_ext_queue_test.cpp - which objects own a queue, and how it is made and ended.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "customization/param_cust.h"
#include "memhub/memhub_control.h"
#include "memory/segmented_queue.h"
#include "support/ledger_test.h"

namespace attrplug_test {
namespace {

// The library's own object, opened up to show its queue.
class QueueProbe : public CParamCust {
public:
    using CParamCust::CParamCust;
    SegmentedQueue *Queue() const { return m_pQueue; }
    os_allocator_impl *Allocator() { return &m_allocator; }
};

class ParamExtQueueTest : public HeapLedgersTest {
protected:
    void SetUp() override {
        HeapLedgersTest::SetUp();
        m_typeInfo.nMode = 1;
        m_descriptor.nId = 3;
        m_descriptor.pTypeInfo = &m_typeInfo;
    }

    // The name in a block of exactly its size, so that a read past its NUL
    // is an error the address sanitizer reports.
    static std::unique_ptr<char[]> ExactCopy(const std::string &name) {
        std::unique_ptr<char[]> copy(new char[name.size() + 1]);
        std::memcpy(copy.get(), name.c_str(), name.size() + 1);
        return copy;
    }

    ParamTypeInfo m_typeInfo{};
    ParamDescriptor m_descriptor{};
};

TEST_F(ParamExtQueueTest, OnlyTheExactTableTypeNamesGetAQueue) {
    const struct {
        const char *pszName;
        bool bQueue;
    } cases[] = {
        {"Table", true},         {"Spreadsheet", true},  {"table", false},
        {"TABLE", false},        {"Table ", false},      {"Tables", false},
        {"Tab", false},          {"T", false},           {"", false},
        {"spreadsheet", false},  {"SpreadSheet", false}, {"Spreadsheet ", false},
        {"Spreadsheets", false}, {"Spr", false},         {"Spreadshee", false},
        {" Table", false},       {"Text", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("\"") + c.pszName + "\"");
        std::unique_ptr<char[]> name = ExactCopy(c.pszName);
        GlobalHeapResetCounts();
        auto *pObject = new QueueProbe(&m_descriptor, name.get());
        ASSERT_NE(pObject, nullptr);
        EXPECT_EQ(pObject->Queue() != nullptr, c.bQueue);
        // The name is tested, and nothing else: "Type" reads back the copy.
        EXPECT_STREQ(pObject->GetAttrib("Type", nullptr), c.pszName);
        EXPECT_EQ(GlobalHeapGetStats().object.nNews, c.bQueue ? 1u : 0u);
        delete pObject;
        EXPECT_EQ(GlobalHeapGetStats().object.nDeletes, c.bQueue ? 1u : 0u);
    }
}

TEST_F(ParamExtQueueTest, TheQueueIsEmptyWithBlocksFromTheObjectAndTheMapFromTheGlobalHeap) {
    memhub_reset_counts();
    auto *pObject = new QueueProbe(&m_descriptor, "Table");
    SegmentedQueue *pQueue = pObject->Queue();
    ASSERT_NE(pQueue, nullptr);
    GlobalHeapStats heap = GlobalHeapGetStats();
    EXPECT_EQ(heap.object.nNews, 1u);
    EXPECT_EQ(heap.object.nLastBytes, sizeof(SegmentedQueue));
    EXPECT_EQ(heap.object.pLastNew, pQueue);
    EXPECT_EQ(heap.array.nNews, 0u); // an empty queue has no map
    EXPECT_EQ(pQueue->Count(), 0u);
    EXPECT_EQ(pQueue->BlockAllocator(), pObject->Allocator());
    EXPECT_EQ(pQueue->MapAllocator(), nullptr);
    EXPECT_EQ(pQueue->BlockSize(), 4096u);
    EXPECT_TRUE(pQueue->CheckInvariants());
    // The empty local queue it was copied from took and gave back nothing.
    memhub_stats stats;
    memhub_get_stats(&stats);
    EXPECT_EQ(stats.nAllocCalls, 2u); // the object and the type-name copy
    EXPECT_EQ(stats.nFreeCalls, 0u);

    GlobalHeapResetCounts();
    delete pObject;
    heap = GlobalHeapGetStats();
    EXPECT_EQ(heap.object.nDeletes, 1u);
    EXPECT_EQ(heap.object.pLastDeleted, pQueue);
    EXPECT_EQ(heap.array.nDeletes, 0u);
}

TEST_F(ParamExtQueueTest, DeletionGivesBackTheItemsOfAQueueInUse) {
    auto *pObject = new QueueProbe(&m_descriptor, "Spreadsheet");
    ASSERT_NE(pObject->Queue(), nullptr);
    for (uint32_t i = 0; i < 10000; ++i)
        ASSERT_TRUE(pObject->Queue()->PushBack(i));
    memhub_stats stats;
    memhub_get_stats(&stats);
    EXPECT_EQ(stats.nLiveBlocks, 2u + 3u); // object, type name, three blocks
    GlobalHeapResetCounts();
    delete pObject;
    GlobalHeapStats heap = GlobalHeapGetStats();
    EXPECT_EQ(heap.array.nDeletes, 1u);  // the map
    EXPECT_EQ(heap.object.nDeletes, 1u); // the record
    // The ledger being empty at the end shows every block went back to memhub.
}

TEST_F(ParamExtQueueTest, WithoutARecordTheObjectHasNoQueue) {
    GlobalHeapFailNth(1);
    auto *pObject = new QueueProbe(&m_descriptor, "Table");
    ASSERT_NE(pObject, nullptr);
    EXPECT_EQ(pObject->Queue(), nullptr);
    EXPECT_EQ(GlobalHeapGetStats().object.nNews, 1u);
    EXPECT_STREQ(pObject->GetAttrib("Type", nullptr), "Table");
    GlobalHeapResetCounts();
    delete pObject;
    EXPECT_EQ(GlobalHeapGetStats().object.nDeletes, 0u);
}

} // namespace
} // namespace attrplug_test
