/* platform/win32_msvc/kernel32.h - the kernel32 functions the MSVC-ABI DLLs call. */
#ifndef ATTRPLUG_PLATFORM_WIN32_MSVC_KERNEL32_H
#define ATTRPLUG_PLATFORM_WIN32_MSVC_KERNEL32_H

#include <stddef.h>
#include <stdint.h>

/*
 * Declared here with the system's own signatures, since no SDK header exists
 * in this build: the plug-in's runtime pieces and the host libraries both
 * take them from here (kernel32.def lists them for the import library).
 */
extern "C" {

/* SRWLOCK: one pointer-sized word, all zero when unlocked, so it needs no initialisation. */
struct Kernel32SrwLock {
    void *Ptr;
};

__declspec(dllimport) int __stdcall DisableThreadLibraryCalls(void *hModule);
__declspec(dllimport) void *__stdcall GetProcessHeap(void);
__declspec(dllimport) void *__stdcall HeapAlloc(void *hHeap, uint32_t dwFlags, size_t nBytes);
__declspec(dllimport) int __stdcall HeapFree(void *hHeap, uint32_t dwFlags, void *pBlock);
__declspec(dllimport) void __stdcall AcquireSRWLockExclusive(Kernel32SrwLock *pLock);
__declspec(dllimport) void __stdcall ReleaseSRWLockExclusive(Kernel32SrwLock *pLock);
}

#endif
