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
// the record lies; like a table-type object, this one makes the queue once
// the adapter exists and ends it before the adapter.
class HostQueue {
public:
    HostQueue() { new (m_record) SegmentedQueue(&m_allocator); }
    HostQueue(const HostQueue &) = delete;
    HostQueue &operator=(const HostQueue &) = delete;
    ~HostQueue() { Queue().~SegmentedQueue(); }

    void Push(uint32_t item) { Queue().PushBack(item); }
    void Pop() { Queue().PopFront(); }
    uint32_t Front() { return *Queue().Begin(); }

private:
    // The builtin, not std::launder: the MSVC-ABI build has no <new>.
    SegmentedQueue &Queue() {
        return *__builtin_launder(reinterpret_cast<SegmentedQueue *>(m_record));
    }

    alignas(SegmentedQueue) unsigned char m_record[sizeof(SegmentedQueue)];
    CMyStlAllocator m_allocator;
};

} // namespace attrplug_bench

#endif
