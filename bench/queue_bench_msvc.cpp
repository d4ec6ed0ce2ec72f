// bench/queue_bench_msvc.cpp - the queue as the shipped MSVC-ABI DLL's code runs it, beside a ring
// buffer.
//
// Built in the windows-msvc-release preset, with the flags of the shipped
// DLL (clang-cl /O2, which assumes no strict aliasing), and run under Wine by
// scripts/bench.sh. This build has no C++ library and so no std::deque: the
// queue runs beside the ring buffer, on the workloads of the native queue
// benchmark, in interleaved rounds, each pair at every placement of
// placement.h in turn, timed by the processor's time-stamp counter (a ratio
// needs no unit). Exit status 1 when the two popped other items.
#include <stddef.h>
#include <stdint.h>

#include "harness.h"
#include "host_queue.h"
#include "placement.h"
#include "queue_workloads.h"
#include "ring_buffer.h"

// Code that uses floating point refers to this symbol, which the absent C
// runtime would define.
extern "C" int _fltused = 0;

namespace attrplug_bench {
namespace {

const uint32_t kRounds = 11;
const uint32_t kRatios = kRounds * kPlacementCount;
const uint32_t kItems = 4000000;

// Ticks of one sample, and the sum of what it popped.
template <class Q> double Ticks(Q &q, const Workload &w, uint64_t *pSum) {
    uint64_t start = __builtin_ia32_rdtsc();
    *pSum = RunSample<LocalKernels<Q>>(q, w, kItems);
    return static_cast<double>(static_cast<int64_t>(__builtin_ia32_rdtsc() - start));
}

// Sorts values (a run's worth: insertion is enough).
void Sort(double *pValues, uint32_t n) {
    for (uint32_t i = 1; i < n; ++i) {
        double value = pValues[i];
        uint32_t j = i;
        for (; j > 0 && pValues[j - 1] > value; --j)
            pValues[j] = pValues[j - 1];
        pValues[j] = value;
    }
}

// "1.23", from a ratio.
void PrintRatio(double ratio) {
    int32_t nHundredths = static_cast<int32_t>(ratio * 100 + 0.5);
    harness::PrintInt(nHundredths / 100);
    harness::Print(nHundredths % 100 < 10 ? ".0" : ".");
    harness::PrintInt(nHundredths % 100);
}

// The queue's speed over the ring buffer's in each round, both nOffset bytes past a line's start.
bool MeasureAt(const Workload &w, uint32_t nOffset, double *pRatios) {
    Placed<HostQueue> queue(nOffset);
    Placed<RingBuffer> ring(nOffset);
    Prepare<LocalKernels<HostQueue>>(*queue, w);
    Prepare<LocalKernels<RingBuffer>>(*ring, w);
    uint64_t nQueueSum = 0;
    uint64_t nRingSum = 0;
    Ticks(*queue, w, &nQueueSum); // warms caches, the allocator and the page tables
    Ticks(*ring, w, &nRingSum);
    for (uint32_t round = 0; round < kRounds; ++round) {
        double queueTicks, ringTicks;
        if (round % 2 == 0) {
            queueTicks = Ticks(*queue, w, &nQueueSum);
            ringTicks = Ticks(*ring, w, &nRingSum);
        } else {
            ringTicks = Ticks(*ring, w, &nRingSum);
            queueTicks = Ticks(*queue, w, &nQueueSum);
        }
        pRatios[round] = ringTicks / queueTicks;
    }
    return nQueueSum == nRingSum;
}

// The queue's speed over the ring buffer's: median [quartiles] of all rounds and placements,
// then the median at each placement.
bool Measure(const Workload &w) {
    double ratios[kRatios];
    double medians[kPlacementCount];
    bool bSame = true;
    for (uint32_t p = 0; p < kPlacementCount; ++p) {
        double *pPlaced = ratios + p * kRounds;
        bSame = MeasureAt(w, p * kPlacementStep, pPlaced) && bSame;
        Sort(pPlaced, kRounds);
        medians[p] = pPlaced[kRounds / 2];
    }
    Sort(ratios, kRatios);
    harness::Print(w.pszName);
    harness::Print(": queue / ring buffer ");
    PrintRatio(ratios[kRatios / 2]);
    harness::Print("x [");
    PrintRatio(ratios[kRatios / 4]);
    harness::Print(", ");
    PrintRatio(ratios[kRatios - 1 - kRatios / 4]);
    harness::Print("]\n  at");
    for (uint32_t p = 0; p < kPlacementCount; ++p) {
        harness::Print(" +");
        harness::PrintInt(static_cast<int32_t>(p * kPlacementStep));
        harness::Print(": ");
        PrintRatio(medians[p]);
        harness::Print("x");
    }
    harness::Print("\n");
    return bSame;
}

} // namespace
} // namespace attrplug_bench

extern "C" void __cdecl mainCRTStartup(void) {
    using namespace attrplug_bench;
    harness::Print("build: clang-cl, i686-pc-windows-msvc, flags \"" ATTRPLUG_BENCH_FLAGS
                   "\", strict aliasing " ATTRPLUG_BENCH_STRICT_ALIASING "\n");
    harness::PrintInt(kRounds);
    harness::Print(" rounds of ");
    harness::PrintInt(kItems);
    harness::Print(" items per contender, workload and placement (both objects 0, 8, ... 56 "
                   "bytes past a cache line's start); ratio = the queue's speed over the ring "
                   "buffer's, median [quartiles] of all rounds and placements\n");
    uint32_t nStatus = 0;
    for (const Workload &w : kQueueWorkloads) {
        if (!Measure(w)) {
            harness::Print("the ring buffer popped other items than the queue\n");
            nStatus = 1;
        }
    }
    ExitProcess(nStatus);
}
