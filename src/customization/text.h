/* customization/text.h - length and copies of NUL-terminated texts. */
#ifndef ATTRPLUG_CUSTOMIZATION_TEXT_H
#define ATTRPLUG_CUSTOMIZATION_TEXT_H

#include <stdint.h>

#include "attrplug/host/memhub.h"

/*
 * Inline: every object's life makes and drops several copies, and a call
 * of our own around each host call would cost it more than the copy does.
 */

/* The number of bytes before the NUL of pszText. */
inline uint32_t TextLength(const char *pszText) {
    uint32_t nLength = 0;
    while (pszText[nLength] != '\0')
        ++nLength;
    return nLength;
}

/*
 * A private copy of pszText in one block from memhub_alloc, copied byte by
 * byte up to and including its NUL. Null when pszText is null (no allocation
 * is made) or when the allocator has no block.
 */
inline char *DuplicateText(const char *pszText) {
    if (pszText == nullptr)
        return nullptr;
    uint32_t nSize = TextLength(pszText) + 1;
    char *pszCopy = static_cast<char *>(memhub_alloc(nSize));
    if (pszCopy == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < nSize; ++i)
        pszCopy[i] = pszText[i];
    return pszCopy;
}

/* Gives *ppszText back to memhub_free when it is set, and clears it. */
inline void ReleaseText(char **ppszText) {
    if (*ppszText == nullptr)
        return;
    memhub_free(*ppszText);
    *ppszText = nullptr;
}

#endif
