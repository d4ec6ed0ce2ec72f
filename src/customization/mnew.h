/* customization/mnew.h - objects whose memory comes from the host allocator. */
#ifndef ATTRPLUG_CUSTOMIZATION_MNEW_H
#define ATTRPLUG_CUSTOMIZATION_MNEW_H

#include <stddef.h>

/*
 * An empty base: whoever creates or deletes a derived object, its memory comes
 * from memhub_alloc and goes back to memhub_free. The allocation function
 * throws nothing, so a null block makes the new-expression yield null without
 * running the constructor.
 */
class MNew {
public:
    static void *operator new(size_t nBytes) noexcept;
    static void operator delete(void *pBlock) noexcept;
};

#endif
