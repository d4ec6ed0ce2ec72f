/* customization/mnew.cpp - objects whose memory comes from the host allocator. */
#include "customization/mnew.h"

#include <stdint.h>

#include "attrplug/host/memhub.h"

void *MNew::operator new(size_t nBytes) noexcept {
    return memhub_alloc(static_cast<uint32_t>(nBytes));
}

void MNew::operator delete(void *pBlock) noexcept {
    memhub_free(pBlock);
}
