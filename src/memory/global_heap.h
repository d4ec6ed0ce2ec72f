/* memory/global_heap.h - the runtime's global heap, as the queue takes its record and map. */
#ifndef ATTRPLUG_MEMORY_GLOBAL_HEAP_H
#define ATTRPLUG_MEMORY_GLOBAL_HEAP_H

#include <stddef.h>

/*
 * The library has no <new>, so it declares the two allocation functions it
 * calls itself, exactly as the C++ runtime declares them. On Linux they bind
 * to the runtime's operators (and a program that replaces the global
 * operators replaces them for the library too); the MSVC-ABI build defines
 * them in its platform file on the process heap. The plain releases
 * operator delete(void *) and operator delete[](void *) are declared by the
 * language in every translation unit. Nothing else of the runtime's heap is
 * used: the functions below, and the non-throwing new-expression that makes
 * a table-type object's queue record, are all that call them.
 */
namespace std {
struct nothrow_t;
extern const nothrow_t nothrow;
} // namespace std

void *operator new(size_t nBytes, const std::nothrow_t &) noexcept;
void *operator new[](size_t nBytes, const std::nothrow_t &) noexcept;

/* A single-object block of nBytes from the global heap, or null; throws nothing. */
inline void *GlobalAllocObject(size_t nBytes) {
    return ::operator new(nBytes, std::nothrow);
}

/* Gives back a block of GlobalAllocObject; null is allowed. */
inline void GlobalFreeObject(void *pBlock) {
    ::operator delete(pBlock);
}

/* An array block of nBytes from the global heap, or null; throws nothing. */
inline void *GlobalAllocArray(size_t nBytes) {
    return ::operator new[](nBytes, std::nothrow);
}

/* Gives back a block of GlobalAllocArray; null is allowed. */
inline void GlobalFreeArray(void *pBlock) {
    ::operator delete[](pBlock);
}

#endif
