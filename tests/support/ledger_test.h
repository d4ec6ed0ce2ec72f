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

// The global heap's ledger on top of a fixture (the program links
// attrplug_test_global_heap), watched for the whole test: at the end every
// block of a non-throwing new went back through the delete of its form.
template <class Fixture> class GlobalHeapLedger : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        GlobalHeapFailNone();
        GlobalHeapResetCounts();
        GlobalHeapWatch(true);
    }
    void TearDown() override {
        GlobalHeapWatch(false);
        GlobalHeapFailNone();
        Fixture::TearDown();
        GlobalHeapStats heap = GlobalHeapGetStats();
        EXPECT_EQ(heap.nLiveBlocks, 0u) << "global heap blocks not given back";
        EXPECT_EQ(heap.nMismatchedDeletes, 0u);
    }
};

// Both ledgers; at the end memhub has also seen no bad free.
class HeapLedgersTest : public GlobalHeapLedger<MemhubLedgerTest> {
protected:
    void TearDown() override {
        GlobalHeapLedger::TearDown();
        memhub_stats stats;
        memhub_get_stats(&stats);
        EXPECT_EQ(stats.nBadFrees, 0u);
    }
};

} // namespace attrplug_test

#endif
