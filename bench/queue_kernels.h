// bench/queue_kernels.h - the queue workloads, the same code for every queue measured.
#ifndef ATTRPLUG_BENCH_QUEUE_KERNELS_H
#define ATTRPLUG_BENCH_QUEUE_KERNELS_H

#include <stdint.h>

namespace attrplug_bench {

// Q has Push(uint32_t), Pop() and Front(). The sums keep the work observable.
// Each workload stays a function of its own for every queue, so that its loop
// is compiled alike wherever it is used and can be read in the disassembly.
#define ATTRPLUG_BENCH_KERNEL __attribute__((noinline))

// n pushes, then n pops: the queue grows to n items and empties again.
template <class Q> ATTRPLUG_BENCH_KERNEL uint64_t FillDrain(Q &q, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        q.Push(i);
    uint64_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        sum += q.Front();
        q.Pop();
    }
    return sum;
}

// n rounds of one push and one pop on a queue that holds its length.
template <class Q> ATTRPLUG_BENCH_KERNEL uint64_t Steady(Q &q, uint32_t n) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        q.Push(i);
        sum += q.Front();
        q.Pop();
    }
    return sum;
}

template <class Q> ATTRPLUG_BENCH_KERNEL void Fill(Q &q, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        q.Push(i);
}

} // namespace attrplug_bench

#endif
