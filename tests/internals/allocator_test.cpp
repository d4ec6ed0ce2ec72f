// internals/allocator_test.cpp - the host-heap adapter, as memhub sees it.
#include "memory/allocator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memhub/memhub_control.h"
#include "support/ledger_test.h"

namespace attrplug_test {
namespace {

using ::testing::ElementsAre;

// memhub's calls as "alloc N", "alloc N -> null", "free N" or "free bad".
class MemhubCalls {
public:
    MemhubCalls() { memhub_set_observer(Observe, this); }
    ~MemhubCalls() { memhub_set_observer(nullptr, nullptr); }
    const std::vector<std::string> &Calls() const { return m_calls; }

private:
    static void HOSTLIB_CALL Observe(void *pContext, const memhub_event *pEvent) {
        auto *pSelf = static_cast<MemhubCalls *>(pContext);
        std::string call;
        if (pEvent->eKind == MEMHUB_EVENT_ALLOC)
            call = "alloc " + std::to_string(pEvent->nBytes) + (pEvent->pBlock ? "" : " -> null");
        else
            call = pEvent->bBad ? "free bad" : "free " + std::to_string(pEvent->nBytes);
        pSelf->m_calls.push_back(call);
    }
    std::vector<std::string> m_calls;
};

class AllocatorTest : public MemhubLedgerTest {
protected:
    CMyStlAllocator m_adapter;
    // The queue reaches the adapter through the interface, so the tests do too.
    os_allocator_impl &m_allocator = m_adapter;
};

TEST_F(AllocatorTest, EachChannelMakesOneRequestOfTheProduct) {
    MemhubCalls log;
    int owner = 0;
    void *pBlock = m_allocator.AllocateBlock(4, 4096, &owner);
    void *pMap = m_allocator.AllocateMap(4, 1024, nullptr);
    ASSERT_NE(pBlock, nullptr);
    ASSERT_NE(pMap, nullptr);
    uint32_t nBytes = 0;
    EXPECT_TRUE(memhub_block_size(pBlock, &nBytes));
    EXPECT_EQ(nBytes, 16384u);
    m_allocator.FreeBlock(pBlock);
    m_allocator.FreeMap(pMap);
    EXPECT_THAT(log.Calls(), ElementsAre("alloc 16384", "alloc 4096", "free 16384", "free 4096"));
}

// A product past 32 bits would wrap to a smaller request than the caller
// counts on; it is refused before memhub is asked. The largest product that
// fits still reaches memhub (made to fail there, so nothing that large is
// really taken).
TEST_F(AllocatorTest, AProductPast32BitsIsRefusedWithoutAskingTheHost) {
    struct Case {
        uint32_t nSize, nCount;
    };
    for (Case c : {Case{0x10000, 0x10001}, Case{0x10001, 0x10000}, Case{2, 0x80000000},
                   Case{0xFFFFFFFF, 0xFFFFFFFF}}) {
        SCOPED_TRACE(std::to_string(c.nSize) + " x " + std::to_string(c.nCount));
        MemhubCalls log;
        EXPECT_EQ(m_allocator.AllocateBlock(c.nSize, c.nCount, nullptr), nullptr);
        EXPECT_EQ(m_allocator.AllocateMap(c.nSize, c.nCount, nullptr), nullptr);
        EXPECT_THAT(log.Calls(), ElementsAre());
    }
    MemhubCalls log;
    memhub_fail_nth(1);
    EXPECT_EQ(m_allocator.AllocateBlock(0xFFFF, 0x10001, nullptr), nullptr);
    EXPECT_THAT(log.Calls(), ElementsAre("alloc 4294967295 -> null"));
}

TEST_F(AllocatorTest, NoMemoryPassesThroughAsNull) {
    MemhubCalls log;
    memhub_fail_from(1);
    EXPECT_EQ(m_allocator.AllocateBlock(4, 4096, this), nullptr);
    EXPECT_EQ(m_allocator.AllocateMap(4, 1024, this), nullptr);
    EXPECT_THAT(log.Calls(), ElementsAre("alloc 16384 -> null", "alloc 4096 -> null"));
}

TEST_F(AllocatorTest, ANullReleaseIsHandedOnUnchanged) {
    MemhubCalls log;
    m_allocator.FreeBlock(nullptr);
    m_allocator.FreeMap(nullptr);
    // memhub reports a null free as a pointer it never handed out.
    EXPECT_THAT(log.Calls(), ElementsAre("free bad", "free bad"));
    memhub_stats stats;
    memhub_get_stats(&stats);
    EXPECT_EQ(stats.pLastBadFree, nullptr);
    memhub_reset_counts();
}

TEST_F(AllocatorTest, TheOwnerDoesNotChangeTheRequest) {
    MemhubCalls log;
    int a = 0;
    double b = 0;
    for (void *pOwner :
         {static_cast<void *>(&a), static_cast<void *>(&b), static_cast<void *>(nullptr)})
        m_allocator.FreeBlock(m_allocator.AllocateBlock(8, 3, pOwner));
    EXPECT_THAT(log.Calls(),
                ElementsAre("alloc 24", "free 24", "alloc 24", "free 24", "alloc 24", "free 24"));
}

} // namespace
} // namespace attrplug_test
