// bench/queue_workloads.h - the queue benchmark's workloads and one sample of each.
//
// Free standing, like the kernels: the MSVC-ABI build's benchmark runs the
// same workloads as the native one.
#ifndef ATTRPLUG_BENCH_QUEUE_WORKLOADS_H
#define ATTRPLUG_BENCH_QUEUE_WORKLOADS_H

#include <stdint.h>

#include "queue_kernels.h"

namespace attrplug_bench {

enum class Kind { kSteady, kFillDrain };

struct Workload {
    const char *pszName;
    Kind kind;
    uint32_t nLength; // the queue's length while steady; the items filled and drained
};

const Workload kQueueWorkloads[] = {
    {"steady 1000", Kind::kSteady, 1000},
    {"steady 1M", Kind::kSteady, 1000000},
    {"fill+drain 1000", Kind::kFillDrain, 1000},
    {"fill+drain 1M", Kind::kFillDrain, 1000000},
};

// The kernels of one kind of queue, compiled in this translation unit.
template <class Q> struct LocalKernels {
    using Queue = Q;
    static void Fill(Q &q, uint32_t n) { attrplug_bench::Fill(q, n); }
    static uint64_t Steady(Q &q, uint32_t n) { return attrplug_bench::Steady(q, n); }
    static uint64_t FillDrain(Q &q, uint32_t n) { return attrplug_bench::FillDrain(q, n); }
};

// Makes a new queue ready for the workload: steady ones hold their length.
template <class Kernels> void Prepare(typename Kernels::Queue &q, const Workload &w) {
    if (w.kind == Kind::kSteady)
        Kernels::Fill(q, w.nLength);
}

// One sample: nItems push+pop rounds, or fill+drain cycles of nItems items
// in all (a multiple of the length). The sum of the items popped.
template <class Kernels>
uint64_t RunSample(typename Kernels::Queue &q, const Workload &w, uint32_t nItems) {
    if (w.kind == Kind::kSteady)
        return Kernels::Steady(q, nItems);
    uint64_t sum = 0;
    for (uint32_t done = 0; done < nItems; done += w.nLength)
        sum += Kernels::FillDrain(q, w.nLength);
    return sum;
}

} // namespace attrplug_bench

#endif
