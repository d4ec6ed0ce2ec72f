// reliability/guard_test.cpp - memhub's guard bytes catch writes past a block and after a free.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "memhub/memhub_control.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GUARD_TEST_ASAN 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define GUARD_TEST_ASAN 1
#endif
#ifdef GUARD_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif
#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define GUARD_TEST_VALGRIND 1
#endif
#endif

namespace {

memhub_stats Stats() {
    memhub_stats stats;
    memhub_get_stats(&stats);
    return stats;
}

memhub_guard_stats Faults() {
    memhub_guard_stats stats;
    memhub_get_guard_stats(&stats);
    return stats;
}

// The faults below are made on purpose: the bytes are first opened to the
// memory checkers, which would otherwise stop the test at the write.
uint8_t *Open(void *pBlock, ptrdiff_t nOffset, size_t nBytes = 1) {
    uint8_t *p = static_cast<uint8_t *>(pBlock) + nOffset;
#ifdef GUARD_TEST_ASAN
    ASAN_UNPOISON_MEMORY_REGION(p, nBytes);
#endif
#ifdef GUARD_TEST_VALGRIND
    VALGRIND_MAKE_MEM_DEFINED(p, nBytes);
#endif
    (void)nBytes;
    return p;
}

class GuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        memhub_set_guards(1);
        memhub_fail_none();
        memhub_reset_counts();
    }
    void TearDown() override {
        memhub_set_guards(0);
        memhub_reset_counts();
        EXPECT_EQ(Stats().nLiveBlocks, 0u);
    }
};

TEST_F(GuardTest, FreshAndFreedBlocksCarryTheirPatterns) {
    auto *p = static_cast<uint8_t *>(memhub_alloc(5));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(max_align_t), 0u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(*Open(p, i), MEMHUB_FRESH_FILL);
    memhub_free(p);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(*Open(p, i), MEMHUB_FREED_FILL) << "the freed block is held back, filled";
    EXPECT_EQ(memhub_check_ledger(), 0u);
    EXPECT_EQ(Faults().nOverruns + Faults().nFreedWrites, 0u);
}

// Where a stray write lands, and where it is reported.
struct Fault {
    const char *pszName;
    ptrdiff_t nOffset; // from the block's start; the block has 8 bytes
    bool bAfterFree;
    bool bCheckBeforeFree; // reported by memhub_check_ledger while the block lives
};

class GuardFaultTest : public GuardTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(GuardFaultTest, IsReportedOnceAtFreeOrAtTheLedgerCheck) {
    const Fault &fault = GetParam();
    auto *p = static_cast<uint8_t *>(memhub_alloc(8));
    ASSERT_NE(p, nullptr);
    if (!fault.bAfterFree) {
        *Open(p, fault.nOffset) = 0;
        if (fault.bCheckBeforeFree) {
            EXPECT_EQ(memhub_check_ledger(), 1u);
            EXPECT_EQ(memhub_check_ledger(), 0u) << "a fault is told once";
        }
        memhub_free(p);
        EXPECT_EQ(Faults().nOverruns, 1u);
    } else {
        memhub_free(p);
        *Open(p, fault.nOffset) = 0;
        EXPECT_EQ(memhub_check_ledger(), 1u);
        EXPECT_EQ(Faults().nFreedWrites, 1u);
    }
    EXPECT_EQ(Faults().pLastCorrupt, p);
    EXPECT_EQ(memhub_check_ledger(), 0u);
}

const Fault kFaults[] = {
    {"OneBytePastTheEnd", 8, false, false},
    {"LastGuardByte", 8 + MEMHUB_GUARD_BYTES - 1, false, false},
    {"OneByteBeforeTheStart", -1, false, false},
    {"PastTheEndOfALiveBlock", 9, false, true},
    {"IntoAFreedBlock", 3, true, false},
    {"PastAFreedBlock", 8, true, false},
};

INSTANTIATE_TEST_SUITE_P(Faults, GuardFaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault> &info) {
                             return info.param.pszName;
                         });

TEST_F(GuardTest, AWriteAfterFreeIsCaughtWhenTheBlockLeavesTheHoldingArea) {
    auto *p = static_cast<uint8_t *>(memhub_alloc(16));
    memhub_free(p);
    *Open(p, 0) = 1;
    for (int i = 0; i < MEMHUB_QUARANTINE_BLOCKS; ++i)
        memhub_free(memhub_alloc(16));
    EXPECT_EQ(Faults().nFreedWrites, 1u);
    EXPECT_EQ(memhub_check_ledger(), 0u);
}

TEST_F(GuardTest, SwitchingOffChecksAndReleasesTheHeldBlocks) {
    auto *p = static_cast<uint8_t *>(memhub_alloc(4));
    auto *pLive = static_cast<uint8_t *>(memhub_alloc(4));
    memhub_free(p);
    *Open(p, 2) = 7;
    memhub_set_guards(0);
    EXPECT_EQ(Faults().nFreedWrites, 1u);
    // A block taken with guards is still checked and freed as one.
    *Open(pLive, 4) = 0;
    memhub_free(pLive);
    EXPECT_EQ(Faults().nOverruns, 1u);
    void *pPlain = memhub_alloc(4);
    memhub_free(pPlain);
    EXPECT_EQ(Stats().nBadFrees, 0u);
}

#ifdef __GLIBC__
// What the C heap has handed out and not had back, in bytes.
size_t CHeapInUse() {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

TEST_F(GuardTest, ABlockFreedAfterSwitchingOffGoesBackToTheCHeapAtOnce) {
    // Below the size memhub holds back at most, so only the switch decides.
    const uint32_t nBytes = 512 * 1024;
    void *p = memhub_alloc(nBytes);
    ASSERT_NE(p, nullptr);
    memhub_set_guards(0);
    size_t nBefore = CHeapInUse();
    memhub_free(p);
    if (nBefore < nBytes)
        GTEST_SKIP() << "this process's C heap does not report its blocks (a memory checker's own)";
    EXPECT_GE(nBefore - CHeapInUse(), nBytes) << "the freed block is still held back";
    EXPECT_EQ(Faults().nOverruns, 0u);
}
#endif

} // namespace
