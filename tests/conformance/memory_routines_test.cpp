// conformance/memory_routines_test.cpp - the DLLs' own memset, memcpy and memmove, byte for byte.
//
// Every DLL of this build carries these routines (platform/win32_msvc),
// linked into this program the same way. Each is checked at every alignment
// of its destination and source and every length up to a few words, inside a
// buffer whose bytes around the range must stay as they were.
#include <stddef.h>
#include <stdint.h>

#include "harness.h"

extern "C" {
void *__cdecl memset(void *pDest, int c, size_t n);
void *__cdecl memcpy(void *pDest, const void *pSource, size_t n);
void *__cdecl memmove(void *pDest, const void *pSource, size_t n);
}

namespace {

// Called through these, so that the compiler cannot expand the calls itself.
void *(__cdecl *volatile g_pMemset)(void *, int, size_t) = memset;
void *(__cdecl *volatile g_pMemcpy)(void *, const void *, size_t) = memcpy;
void *(__cdecl *volatile g_pMemmove)(void *, const void *, size_t) = memmove;

const uint32_t kBufferBytes = 96;
const uint32_t kMaxOffset = 8;
const uint32_t kMaxLength = 40;

// A pattern no routine writes by accident: byte i of buffer `which`.
unsigned char Pattern(uint32_t which, uint32_t i) {
    return static_cast<unsigned char>(0x11 * which + 7 * i + 1);
}

void Fill(unsigned char *pBuffer, uint32_t which) {
    for (uint32_t i = 0; i < kBufferBytes; ++i)
        pBuffer[i] = Pattern(which, i);
}

// The checks compare byte by byte with the rule and build no expected buffer:
// the compiler would make such a buffer with the very routine under test.

// 0x17F: only its low byte is stored.
const int kFillValues[] = {0, 0xA5, 0x17F};

void CheckMemset() {
    bool bOk = true;
    unsigned char buffer[kBufferBytes];
    for (uint32_t offset = 0; offset < kMaxOffset; ++offset) {
        for (uint32_t n = 0; n <= kMaxLength; ++n) {
            for (int c : kFillValues) {
                Fill(buffer, 0);
                bOk = g_pMemset(buffer + offset, c, n) == buffer + offset && bOk;
                for (uint32_t i = 0; i < kBufferBytes; ++i) {
                    bool bInside = i >= offset && i < offset + n;
                    bOk = buffer[i] == (bInside ? static_cast<unsigned char>(c) : Pattern(0, i)) &&
                          bOk;
                }
            }
        }
    }
    harness::Check(bOk, "memset fills exactly its range with the low byte, at every alignment");
}

void CheckMemcpy() {
    bool bOk = true;
    unsigned char source[kBufferBytes], buffer[kBufferBytes];
    Fill(source, 1);
    for (uint32_t to = 0; to < kMaxOffset; ++to) {
        for (uint32_t from = 0; from < kMaxOffset; ++from) {
            for (uint32_t n = 0; n <= kMaxLength; ++n) {
                Fill(buffer, 0);
                bOk = g_pMemcpy(buffer + to, source + from, n) == buffer + to && bOk;
                for (uint32_t i = 0; i < kBufferBytes; ++i) {
                    bool bInside = i >= to && i < to + n;
                    bOk = buffer[i] == (bInside ? Pattern(1, from + i - to) : Pattern(0, i)) && bOk;
                }
            }
        }
    }
    harness::Check(bOk, "memcpy copies exactly its range, at every alignment");
}

// Overlapping ranges in one buffer, the destination before and after the source.
void CheckMemmove() {
    bool bOk = true;
    unsigned char buffer[kBufferBytes];
    for (uint32_t to = 0; to < 2 * kMaxOffset; ++to) {
        for (uint32_t from = 0; from < 2 * kMaxOffset; ++from) {
            for (uint32_t n = 0; n <= kMaxLength; ++n) {
                Fill(buffer, 2);
                bOk = g_pMemmove(buffer + to, buffer + from, n) == buffer + to && bOk;
                for (uint32_t i = 0; i < kBufferBytes; ++i) {
                    bool bInside = i >= to && i < to + n;
                    bOk = buffer[i] == Pattern(2, bInside ? from + i - to : i) && bOk;
                }
            }
        }
    }
    harness::Check(bOk, "memmove copies overlapping ranges as if through a copy");
}

} // namespace

extern "C" void __cdecl mainCRTStartup(void) {
    CheckMemset();
    CheckMemcpy();
    CheckMemmove();
    ExitProcess(harness::Summary());
}
