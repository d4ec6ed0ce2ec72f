// bench/host_queue.h - the plug-in's queue as the benchmarks drive it.
#ifndef ATTRPLUG_BENCH_HOST_QUEUE_H
#define ATTRPLUG_BENCH_HOST_QUEUE_H

#include <stdint.h>

#include "memory/allocator.h"
#include "memory/segmented_queue.h"

namespace attrplug_bench {

// The plug-in's queue, its blocks from memhub through the host adapter.
struct HostQueue {
    HostQueue() : q(&allocator) {}
    void Push(uint32_t item) { q.PushBack(item); }
    void Pop() { q.PopFront(); }
    uint32_t Front() const { return *q.Begin(); }
    CMyStlAllocator allocator;
    SegmentedQueue q;
};

} // namespace attrplug_bench

#endif
