// bench/deque_libcxx.h - libc++'s std::deque<uint32_t>, reached from a program built on libstdc++.
#ifndef ATTRPLUG_BENCH_DEQUE_LIBCXX_H
#define ATTRPLUG_BENCH_DEQUE_LIBCXX_H

#include <cstddef>
#include <cstdint>

// deque_libcxx.cpp is compiled alone against libc++; only these plain
// functions cross between the two libraries. Each runs a whole workload, so
// the crossing costs nothing per item.
extern "C" {
// Makes the deque in pWhere, nBytes long (the program stops when that is too
// short), so that the benchmark can place it like every other contender.
void *libcxx_deque_create(void *pWhere, size_t nBytes);
// Ends it; its storage stays the caller's.
void libcxx_deque_destroy(void *pDeque);
uint64_t libcxx_deque_fill_drain(void *pDeque, uint32_t n);
uint64_t libcxx_deque_steady(void *pDeque, uint32_t n);
void libcxx_deque_fill(void *pDeque, uint32_t n);
}

#endif
