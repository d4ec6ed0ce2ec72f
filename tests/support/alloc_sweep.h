// support/alloc_sweep.h - one scenario run again and again, the k-th allocation failing each time.
#ifndef ATTRPLUG_TESTS_SUPPORT_ALLOC_SWEEP_H
#define ATTRPLUG_TESTS_SUPPORT_ALLOC_SWEEP_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iostream>
#include <ostream>
#include <string>

#include "memhub/memhub_control.h"
#include "support/global_heap.h"

namespace attrplug_test {

// Which allocations fail: memhub's or the global heap's, the k-th alone
// (transient) or every one from the k-th on (persistent).
struct SweepMode {
    bool bGlobalHeap;
    bool bPersistent;
    const char *pszName;
};

inline const SweepMode kSweepModes[] = {
    {false, false, "memhub, the k-th allocation alone fails"},
    {false, true, "memhub, every allocation from the k-th on fails"},
    {true, false, "global heap, the k-th allocation alone fails"},
    {true, true, "global heap, every allocation from the k-th on fails"},
};

// What ctest and GoogleTest show for a mode, instead of its bytes.
inline void PrintTo(const SweepMode &mode, std::ostream *os) {
    *os << mode.pszName;
}

// The parameterised tests' names: MemhubTransient, GlobalHeapPersistent...
inline std::string SweepModeName(const ::testing::TestParamInfo<SweepMode> &info) {
    return std::string(info.param.bGlobalHeap ? "GlobalHeap" : "Memhub") +
           (info.param.bPersistent ? "Persistent" : "Transient");
}

// Failed allocations so far, of memhub and the global heap together.
inline uint64_t FailedAllocations() {
    memhub_stats stats;
    memhub_get_stats(&stats);
    return stats.nFailedAllocs + GlobalHeapGetStats().nFailedNews;
}

// Runs run(k) for k = 1, 2, ... until a run sees no failed allocation: run
// arms the failure (the mode's, at k), runs the scenario, checks what it
// must and ends everything it made. After each run both ledgers must be
// empty. Adds the runs to nRuns. Use under ASSERT_NO_FATAL_FAILURE.
inline void SweepAllocations(const char *pszScenario, const SweepMode &mode, uint64_t &nRuns,
                             const std::function<void(uint32_t k)> &run) {
    // No scenario comes near this many allocations; reaching it means a run
    // kept failing without end.
    constexpr uint32_t kSweepCap = 200;
    uint32_t k = 1;
    for (;; ++k) {
        ASSERT_LT(k, kSweepCap) << pszScenario << ": the sweep never ended";
        uint64_t nFailedBefore = FailedAllocations();
        run(k);
        bool bSawFailure = FailedAllocations() != nFailedBefore;
        ASSERT_FALSE(::testing::Test::HasFatalFailure())
            << pszScenario << ", " << mode.pszName << ", k = " << k;
        memhub_stats stats;
        memhub_get_stats(&stats);
        ASSERT_EQ(stats.nLiveBlocks, 0u) << pszScenario << ", k = " << k;
        ASSERT_EQ(GlobalHeapGetStats().nLiveBlocks, 0u) << pszScenario << ", k = " << k;
        ASSERT_EQ(memhub_check_ledger(), 0u) << pszScenario << ", k = " << k;
        ++nRuns;
        if (!bSawFailure)
            break;
    }
    std::cout << "[ sweep    ] " << pszScenario << ": " << (k - 1)
              << " allocations failed in turn\n";
}

} // namespace attrplug_test

#endif
