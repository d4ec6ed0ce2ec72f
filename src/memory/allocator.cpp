/* memory/allocator.cpp - the host-heap adapter of the allocation interface. */
#include "memory/allocator.h"

#include "attrplug/host/memhub.h"

os_allocator_impl::~os_allocator_impl() {}

CMyStlAllocator::~CMyStlAllocator() {}

/*
 * One memhub_alloc of elementSize * elementCount bytes. The host's byte count
 * is 32 bits wide: a product that does not fit would come back as a smaller
 * block than the caller counts on, so it is refused before memhub is asked.
 */
static void *AllocateElements(uint32_t elementSize, uint32_t elementCount) {
    if (elementCount != 0 && elementSize > UINT32_MAX / elementCount)
        return nullptr;
    return memhub_alloc(elementSize * elementCount);
}

void *CMyStlAllocator::AllocateBlock(uint32_t elementSize, uint32_t elementCount, void *) {
    return AllocateElements(elementSize, elementCount);
}

void CMyStlAllocator::FreeBlock(void *storage) {
    memhub_free(storage);
}

void *CMyStlAllocator::AllocateMap(uint32_t elementSize, uint32_t elementCount, void *) {
    return AllocateElements(elementSize, elementCount);
}

void CMyStlAllocator::FreeMap(void *storage) {
    memhub_free(storage);
}
