/* platform/win32_msvc/memory_routines.cpp - the block routines the compiler may call. */
#include <stddef.h>

/*
 * The compiler turns some copies and fills (of records, of zeroed locals)
 * into calls of these, and no C runtime provides them here. Byte loops are
 * enough for the sizes involved; no_builtin keeps the compiler from turning
 * them back into calls of themselves.
 */
extern "C" {

__attribute__((no_builtin)) void *__cdecl memset(void *pDest, int c, size_t n) {
    unsigned char *p = static_cast<unsigned char *>(pDest);
    for (size_t i = 0; i < n; ++i)
        p[i] = static_cast<unsigned char>(c);
    return pDest;
}

__attribute__((no_builtin)) void *__cdecl memcpy(void *pDest, const void *pSource, size_t n) {
    unsigned char *d = static_cast<unsigned char *>(pDest);
    const unsigned char *s = static_cast<const unsigned char *>(pSource);
    for (size_t i = 0; i < n; ++i)
        d[i] = s[i];
    return pDest;
}

__attribute__((no_builtin)) void *__cdecl memmove(void *pDest, const void *pSource, size_t n) {
    unsigned char *d = static_cast<unsigned char *>(pDest);
    const unsigned char *s = static_cast<const unsigned char *>(pSource);
    if (d < s) {
        for (size_t i = 0; i < n; ++i)
            d[i] = s[i];
    } else {
        for (size_t i = n; i > 0; --i)
            d[i - 1] = s[i - 1];
    }
    return pDest;
}
}
