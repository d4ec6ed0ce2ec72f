/* memory/allocator.h - the two-channel allocation interface and its host-heap adapter. */
#ifndef ATTRPLUG_MEMORY_ALLOCATOR_H
#define ATTRPLUG_MEMORY_ALLOCATOR_H

#include <stdint.h>

/*
 * Storage for a number of equally sized elements, in two independent
 * channels: a container takes its item blocks through the block channel and
 * its block map through the map channel. owner is the container that asks.
 * Storage goes back through the release of the channel that served it.
 */
class os_allocator_impl {
public:
    virtual ~os_allocator_impl();
    virtual void *AllocateBlock(uint32_t elementSize, uint32_t elementCount, void *owner) = 0;
    virtual void FreeBlock(void *storage) = 0;
    virtual void *AllocateMap(uint32_t elementSize, uint32_t elementCount, void *owner) = 0;
    virtual void FreeMap(void *storage) = 0;
};

/*
 * Both channels on the host allocator: one memhub_alloc of
 * elementSize * elementCount bytes per request, null passed through; a
 * product that does not fit the host's 32-bit byte count is refused with
 * null, and memhub is not asked. Releases go to memhub_free unchanged. No
 * state.
 */
class CMyStlAllocator : public os_allocator_impl {
public:
    ~CMyStlAllocator() override;
    void *AllocateBlock(uint32_t elementSize, uint32_t elementCount, void *owner) override;
    void FreeBlock(void *storage) override;
    void *AllocateMap(uint32_t elementSize, uint32_t elementCount, void *owner) override;
    void FreeMap(void *storage) override;
};

#endif
