// support/ledger_test.h - tests that start with no failure injected and must give every block back.
#ifndef ATTRPLUG_TESTS_SUPPORT_LEDGER_TEST_H
#define ATTRPLUG_TESTS_SUPPORT_LEDGER_TEST_H

#include <gtest/gtest.h>

#include "memhub/memhub_control.h"
#include "support/global_heap.h"

namespace attrplug_test {

// memhub fails nothing and counts from zero; at the end its ledger is empty.
class MemhubLedgerTest : public ::testing::Test {
protected:
    void SetUp() override {
        memhub_fail_none();
        memhub_reset_counts();
    }
    void TearDown() override {
        memhub_fail_none();
        memhub_stats stats;
        memhub_get_stats(&stats);
        EXPECT_EQ(stats.nLiveBlocks, 0u) << "memhub blocks not given back";
    }
};

// The same for the global heap (the program links attrplug_test_global_heap),
// watched for the whole test; at the end memhub has seen no bad free, and
// every block of a non-throwing new went back through the delete of its form.
class HeapLedgersTest : public MemhubLedgerTest {
protected:
    void SetUp() override {
        MemhubLedgerTest::SetUp();
        GlobalHeapFailNone();
        GlobalHeapResetCounts();
        GlobalHeapWatch(true);
    }
    void TearDown() override {
        GlobalHeapWatch(false);
        GlobalHeapFailNone();
        MemhubLedgerTest::TearDown();
        memhub_stats stats;
        memhub_get_stats(&stats);
        EXPECT_EQ(stats.nBadFrees, 0u);
        GlobalHeapStats heap = GlobalHeapGetStats();
        EXPECT_EQ(heap.nLiveBlocks, 0u) << "global heap blocks not given back";
        EXPECT_EQ(heap.nMismatchedDeletes, 0u);
    }
};

} // namespace attrplug_test

#endif
