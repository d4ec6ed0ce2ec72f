// bench/deque_libcxx.cpp - libc++'s std::deque<uint32_t>, reached from a program built on
// libstdc++.
#include "deque_libcxx.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <new>

#include "queue_kernels.h"

namespace {

// Gives the deque the Push, Pop and Front that the queue kernels call, and exports whole workloads
// over it as C functions. A caller creates the deque in its own storage, passes the returned
// pointer to each workload, and destroys it last.
struct LibcxxDeque {
    void Push(uint32_t item) { d.push_back(item); }
    void Pop() { d.pop_front(); }
    uint32_t Front() const { return d.front(); }
    std::deque<uint32_t> d;
};

} // namespace

extern "C" {

void *libcxx_deque_create(void *pWhere, size_t nBytes) {
    if (nBytes < sizeof(LibcxxDeque)) {
        std::fprintf(stderr, "libc++'s deque needs %zu bytes, not %zu\n", sizeof(LibcxxDeque),
                     nBytes);
        std::abort();
    }
    // Placement new allocates nothing for the object itself, so pWhere must be aligned for a
    // LibcxxDeque and outlive it.
    return new (pWhere) LibcxxDeque;
}

void libcxx_deque_destroy(void *pDeque) {
    static_cast<LibcxxDeque *>(pDeque)->~LibcxxDeque();
}

uint64_t libcxx_deque_fill_drain(void *pDeque, uint32_t n) {
    return attrplug_bench::FillDrain(*static_cast<LibcxxDeque *>(pDeque), n);
}

uint64_t libcxx_deque_steady(void *pDeque, uint32_t n) {
    return attrplug_bench::Steady(*static_cast<LibcxxDeque *>(pDeque), n);
}

void libcxx_deque_fill(void *pDeque, uint32_t n) {
    attrplug_bench::Fill(*static_cast<LibcxxDeque *>(pDeque), n);
}
}
