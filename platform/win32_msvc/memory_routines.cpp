/* platform/win32_msvc/memory_routines.cpp - the block routines the compiler may call. */
#include <stddef.h>
#include <stdint.h>

/*
 * The compiler turns some copies and fills (of records, of zeroed locals)
 * into calls of these, and no C runtime provides them here. Byte loops are
 * enough for the copies, which are of records; no_builtin keeps the compiler
 * from turning them back into calls of themselves.
 */
extern "C" {

/* A 32-bit word that may stand for bytes of any type. */
typedef uint32_t __attribute__((may_alias)) FillWord;

/*
 * A table object's queue clears each new block of 16 KiB with it, so the
 * middle of the range is filled a word at a time; the bytes before the first
 * aligned word and after the last one are filled singly.
 */
__attribute__((no_builtin)) void *__cdecl memset(void *pDest, int c, size_t n) {
    unsigned char *p = static_cast<unsigned char *>(pDest);
    const unsigned char byte = static_cast<unsigned char>(c);
    for (; n > 0 && reinterpret_cast<uintptr_t>(p) % sizeof(FillWord) != 0; --n)
        *p++ = byte;
    const FillWord word = 0x01010101u * byte;
    for (; n >= sizeof(FillWord); n -= sizeof(FillWord), p += sizeof(FillWord))
        *reinterpret_cast<FillWord *>(p) = word;
    for (; n > 0; --n)
        *p++ = byte;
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
