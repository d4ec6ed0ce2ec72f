/* memory/allocator.cpp - the host-heap adapter of the allocation interface. */
#include "memory/allocator.h"

#include "attrplug/host/memhub.h"

os_allocator_impl::~os_allocator_impl() {}

CMyStlAllocator::~CMyStlAllocator() {}

void *CMyStlAllocator::AllocateBlock(uint32_t elementSize, uint32_t elementCount, void *) {
    return memhub_alloc(elementSize * elementCount);
}

void CMyStlAllocator::FreeBlock(void *storage) {
    memhub_free(storage);
}

void *CMyStlAllocator::AllocateMap(uint32_t elementSize, uint32_t elementCount, void *) {
    return memhub_alloc(elementSize * elementCount);
}

void CMyStlAllocator::FreeMap(void *storage) {
    memhub_free(storage);
}
