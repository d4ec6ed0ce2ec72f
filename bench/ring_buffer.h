// bench/ring_buffer.h - the queue benchmark's yardstick: a power-of-two ring buffer of 32-bit
// items.
#ifndef ATTRPLUG_BENCH_RING_BUFFER_H
#define ATTRPLUG_BENCH_RING_BUFFER_H

#include <stddef.h>
#include <stdint.h>

namespace attrplug_bench {

// What a queue of 32-bit items cannot do much better than: one array of a
// power-of-two size, indices that run freely and are masked on use, doubled
// when full and never shrunk. The indices are size_t, so that on a 64-bit
// build with strict aliasing an item store cannot alias them. Free standing,
// so that the MSVC-ABI build measures it too.
class RingBuffer {
public:
    RingBuffer() = default;
    RingBuffer(const RingBuffer &) = delete;
    RingBuffer &operator=(const RingBuffer &) = delete;
    ~RingBuffer() { delete[] m_pItems; }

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
        size_t nNewSize = m_pItems != nullptr ? 2 * nSize : 16;
        uint32_t *pNew = new uint32_t[nNewSize];
        for (size_t i = 0; i < m_nTail - m_nHead; ++i)
            pNew[i] = m_pItems[(m_nHead + i) & m_nMask];
        delete[] m_pItems;
        m_pItems = pNew;
        m_nTail -= m_nHead;
        m_nHead = 0;
        m_nMask = nNewSize - 1;
    }

    uint32_t *m_pItems = nullptr;
    size_t m_nMask = SIZE_MAX; // size - 1; with no array, "full" at 0 items
    size_t m_nHead = 0;
    size_t m_nTail = 0;
};

} // namespace attrplug_bench

#endif
