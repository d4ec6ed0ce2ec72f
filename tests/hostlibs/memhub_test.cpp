// hostlibs/memhub_test.cpp - our host allocator: ledger, bad frees, fault injection.
#include <gtest/gtest.h>

#include <vector>

#include "memhub/memhub_control.h"
#include "support/ledger_test.h"

namespace {

// Checks the host allocator by making alloc and free calls and comparing the outcome with the
// allocator's own counters, which Stats() copies out as a snapshot, so a later call does not
// change one already taken. Failures are armed before the allocations they are meant to hit.
memhub_stats Stats() {
    memhub_stats stats;
    memhub_get_stats(&stats);
    return stats;
}

class MemhubTest : public attrplug_test::MemhubLedgerTest {};

TEST_F(MemhubTest, TheLedgerKnowsEveryLiveBlockAndItsSize) {
    std::vector<void *> blocks;
    for (uint32_t n = 0; n < 1000; ++n)
        blocks.push_back(memhub_alloc(n));
    EXPECT_EQ(Stats().nLiveBlocks, 1000u);
    // The sizes run 0 to 999, so the sum is 499500. The zero-byte request adds no bytes but still
    // counts as a live block.
    EXPECT_EQ(Stats().nLiveBytes, 999u * 1000u / 2);
    uint32_t nBytes = 0;
    ASSERT_EQ(memhub_block_size(blocks[123], &nBytes), 1);
    EXPECT_EQ(nBytes, 123u);
    for (size_t i = 0; i < blocks.size(); i += 2)
        memhub_free(blocks[i]);
    EXPECT_EQ(memhub_block_size(blocks[0], &nBytes), 0);
    for (size_t i = 1; i < blocks.size(); i += 2)
        memhub_free(blocks[i]);
    EXPECT_EQ(Stats().nLiveBytes, 0u);
    EXPECT_EQ(Stats().nBadFrees, 0u);
}

TEST_F(MemhubTest, BadFreesAreReportedNotActedOn) {
    void *pBlock = memhub_alloc(8);
    memhub_free(pBlock);
    memhub_free(pBlock); // double
    int local = 0;
    memhub_free(&local); // never handed out
    memhub_free(nullptr);
    memhub_stats stats = Stats();
    // Of four calls only the first is good; the double free, the stack address and the null each
    // count as bad.
    EXPECT_EQ(stats.nBadFrees, 3u);
    EXPECT_EQ(stats.pLastBadFree, nullptr);
    EXPECT_EQ(stats.nFreeCalls, 4u);
}

TEST_F(MemhubTest, FailTheKthAllocationOnce) {
    memhub_fail_nth(3);
    std::vector<void *> blocks;
    for (int i = 0; i < 5; ++i)
        blocks.push_back(memhub_alloc(4));
    EXPECT_NE(blocks[0], nullptr);
    EXPECT_NE(blocks[1], nullptr);
    // The count starts at arming: calls 1 and 2 pass, call 3 fails, and calls 4 and 5 succeed with
    // no disarming.
    EXPECT_EQ(blocks[2], nullptr);
    EXPECT_NE(blocks[3], nullptr);
    EXPECT_NE(blocks[4], nullptr);
    EXPECT_EQ(Stats().nFailedAllocs, 1u);
    for (void *pBlock : blocks) {
        // Freeing the null slot would count as a bad free.
        if (pBlock != nullptr)
            memhub_free(pBlock);
    }
}

TEST_F(MemhubTest, FailFromTheKthAllocationOn) {
    memhub_fail_from(2);
    void *pFirst = memhub_alloc(4);
    EXPECT_NE(pFirst, nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(memhub_alloc(4), nullptr);
    // Calls 2 to 5 have failed, and the next would too without this.
    memhub_fail_none();
    void *pAfter = memhub_alloc(4);
    EXPECT_NE(pAfter, nullptr);
    memhub_free(pFirst);
    memhub_free(pAfter);
    memhub_fail_from(1);
    EXPECT_EQ(memhub_alloc(1), nullptr);
}

// Control calls given a null where they would write a result answer
// without writing: the host's own mistake must not crash the allocator.
TEST_F(MemhubTest, ControlCallsTakeANullResultPointer) {
    void *pBlock = memhub_alloc(8);
    // The block is live, so here 0 means the size could not be delivered, not that the block is
    // unknown.
    EXPECT_EQ(memhub_block_size(pBlock, nullptr), 0);
    memhub_get_stats(nullptr);
    memhub_get_guard_stats(nullptr);
    memhub_for_each_live(nullptr, nullptr);
    memhub_free(pBlock);
}

} // namespace
