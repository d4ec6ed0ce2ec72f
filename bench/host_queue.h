// bench/host_queue.h - the plug-in's queue as the benchmarks drive it.
#ifndef ATTRPLUG_BENCH_HOST_QUEUE_H
#define ATTRPLUG_BENCH_HOST_QUEUE_H

#include <stdint.h>

#include "memory/allocator.h"
#include "memory/segmented_queue.h"
#include "placement.h"

namespace attrplug_bench {

// The plug-in's queue, its blocks from memhub through the host adapter. Its
// record comes first, so that where a benchmark places this object is where
// the record lies. The queue only keeps the adapter's address until it takes
// a block; like a table-type object, this one clears the queue while the
// adapter still exists.
class HostQueue {
public:
    HostQueue() : m_queue(&m_allocator) {}
    HostQueue(const HostQueue &) = delete;
    HostQueue &operator=(const HostQueue &) = delete;
    ~HostQueue() { m_queue.Clear(); }

    void Push(uint32_t item) { m_queue.PushBack(item); }
    void Pop() { m_queue.PopFront(); }
    uint32_t Front() { return *m_queue.Begin(); }

private:
    SegmentedQueue m_queue;
    CMyStlAllocator m_allocator;
};

} // namespace attrplug_bench

#endif
