// bench/queues.h - the queues measured, behind one small interface.
#ifndef ATTRPLUG_BENCH_QUEUES_H
#define ATTRPLUG_BENCH_QUEUES_H

#include <cstdint>
#include <deque>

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

// libstdc++'s deque.
struct StdDeque {
    void Push(uint32_t item) { d.push_back(item); }
    void Pop() { d.pop_front(); }
    uint32_t Front() const { return d.front(); }
    std::deque<uint32_t> d;
};

} // namespace attrplug_bench

#endif
