// bench/queues.h - the queues measured, behind one small interface.
#ifndef ATTRPLUG_BENCH_QUEUES_H
#define ATTRPLUG_BENCH_QUEUES_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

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

// What a queue of 32-bit items cannot do much better than: one array of a
// power-of-two size, indices that run freely and are masked on use, doubled
// when full and never shrunk. The indices are size_t, so that on a 64-bit
// build with strict aliasing an item store cannot alias them.
class RingBuffer {
public:
    void Push(uint32_t item) {
        if (m_nTail - m_nHead == m_nMask + 1)
            Grow();
        m_pItems[m_nTail & m_nMask] = item;
        ++m_nTail;
    }
    void Pop() { ++m_nHead; }
    uint32_t Front() const { return m_pItems[m_nHead & m_nMask]; }

private:
    __attribute__((noinline)) void Grow() {
        size_t nSize = m_nMask + 1;
        size_t nNewSize = m_pItems ? 2 * nSize : 16;
        std::unique_ptr<uint32_t[]> pNew(new uint32_t[nNewSize]);
        for (size_t i = 0; i < m_nTail - m_nHead; ++i)
            pNew[i] = m_pItems[(m_nHead + i) & m_nMask];
        m_nTail -= m_nHead;
        m_nHead = 0;
        m_nMask = nNewSize - 1;
        m_pItems = std::move(pNew);
    }

    std::unique_ptr<uint32_t[]> m_pItems;
    size_t m_nMask = SIZE_MAX; // size - 1; with no array, "full" at 0 items
    size_t m_nHead = 0;
    size_t m_nTail = 0;
};

} // namespace attrplug_bench

#endif
