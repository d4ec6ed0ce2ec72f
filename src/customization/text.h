/* customization/text.h - length and copies of NUL-terminated texts. */
#ifndef ATTRPLUG_CUSTOMIZATION_TEXT_H
#define ATTRPLUG_CUSTOMIZATION_TEXT_H

#include <stdint.h>

/* The number of bytes before the NUL of pszText. */
uint32_t TextLength(const char *pszText);

/*
 * A private copy of pszText in one block from memhub_alloc, copied byte by
 * byte up to and including its NUL. Null when pszText is null (no allocation
 * is made) or when the allocator has no block.
 */
char *DuplicateText(const char *pszText);

/* Gives *ppszText back to memhub_free when it is set, and clears it. */
void ReleaseText(char **ppszText);

#endif
