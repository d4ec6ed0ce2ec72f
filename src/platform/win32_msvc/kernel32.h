/* platform/win32_msvc/kernel32.h - the few kernel32 functions the runtime pieces call. */
#ifndef ATTRPLUG_PLATFORM_WIN32_MSVC_KERNEL32_H
#define ATTRPLUG_PLATFORM_WIN32_MSVC_KERNEL32_H

#include <stddef.h>
#include <stdint.h>

/* Declared here with the system's own signatures, since no SDK header exists in this build. */
extern "C" {
__declspec(dllimport) int __stdcall DisableThreadLibraryCalls(void *hModule);
__declspec(dllimport) void *__stdcall GetProcessHeap(void);
__declspec(dllimport) void *__stdcall HeapAlloc(void *hHeap, uint32_t dwFlags, size_t nBytes);
__declspec(dllimport) int __stdcall HeapFree(void *hHeap, uint32_t dwFlags, void *pBlock);
}

#endif
