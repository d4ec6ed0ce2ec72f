// bench/queues.h - the queues measured, behind one small interface.
#ifndef ATTRPLUG_BENCH_QUEUES_H
#define ATTRPLUG_BENCH_QUEUES_H

#include <cstdint>
#include <deque>

#include "host_queue.h"
#include "ring_buffer.h"

namespace attrplug_bench {

// libstdc++'s deque.
struct StdDeque {
    void Push(uint32_t item) { d.push_back(item); }
    void Pop() { d.pop_front(); }
    uint32_t Front() const { return d.front(); }
    std::deque<uint32_t> d;
};

} // namespace attrplug_bench

#endif
