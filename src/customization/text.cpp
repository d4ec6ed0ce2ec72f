/* customization/text.cpp - length and copies of NUL-terminated texts. */
#include "customization/text.h"

#include "attrplug/host/memhub.h"

// Copies NUL-terminated texts into memhub blocks and gives them back: DuplicateText sizes its
// block with TextLength, and ReleaseText frees such a copy and nulls the caller's pointer, so a
// second release finds nothing to free.
uint32_t TextLength(const char *pszText) {
    uint32_t nLength = 0;
    while (pszText[nLength] != '\0')
        ++nLength;
    return nLength;
}

char *DuplicateText(const char *pszText) {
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

void ReleaseText(char **ppszText) {
    if (*ppszText == nullptr)
        return;
    memhub_free(*ppszText);
    *ppszText = nullptr;
}
