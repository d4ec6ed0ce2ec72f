// bench/placement.h - a contender's object at a chosen distance from the start of a cache line.
//
// Besides the item, every push and pop stores to a few fields of the
// queue's object, and how many cache lines those stores fall in depends on
// where the object lies. A core writes stores that follow one another into
// the same line together; each change of line among a round's stores cost
// about one cycle more on the cores measured, which moved the queue's steady
// push+pop by a third from one placement to the next. The queue's record
// comes from the host's heap and can lie anywhere on that heap's grid, so the
// benchmarks place every contender at each step of the grid within a line in
// turn, not wherever their own allocation happened to fall.
//
// Free standing, like the kernels: the MSVC-ABI build's benchmark places its
// contenders the same way.
#ifndef ATTRPLUG_BENCH_PLACEMENT_H
#define ATTRPLUG_BENCH_PLACEMENT_H

#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
// The MSVC-ABI build has no C++ library and so no <new>: the placement form
// it would declare there.
inline void *operator new(size_t, void *pWhere) noexcept {
    return pWhere;
}
#else
#include <new>
#endif

namespace attrplug_bench {

const uint32_t kCacheLineSize = 64;
// The alignment a 32-bit Windows heap guarantees (glibc's: 16, every second step).
const uint32_t kPlacementStep = 8;
const uint32_t kPlacementCount = kCacheLineSize / kPlacementStep;

// A Q made nOffset bytes past the start of a cache line (a multiple of kPlacementStep).
template <class Q> class Placed {
public:
    explicit Placed(uint32_t nOffset) : m_pObject(new (m_storage + nOffset) Q) {}
    Placed(const Placed &) = delete;
    Placed &operator=(const Placed &) = delete;
    ~Placed() { m_pObject->~Q(); }
    Q &operator*() const { return *m_pObject; }

private:
    static_assert(alignof(Q) <= kPlacementStep, "every step of the grid must suit a Q");
    alignas(kCacheLineSize) unsigned char m_storage[kCacheLineSize + sizeof(Q)];
    Q *const m_pObject;
};

} // namespace attrplug_bench

#endif
