// conformance/harness.h - what a freestanding test program needs: output, checks, binding.
//
// Written for the MSVC-ABI build, which has no C runtime; the host project
// of tests/consumer takes it to every other target too, where output and
// binding go through the system's own C interfaces instead.
#ifndef ATTRPLUG_CONFORMANCE_HARNESS_H
#define ATTRPLUG_CONFORMANCE_HARNESS_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
// kernel32, with the system's own signatures (no SDK in this build). This
// host declares them itself rather than take the tree's kernel32 header: it
// stands for a host built apart from us, written from the documented ABI
// alone, so that it shares nothing with the DLLs it checks but the ABI.
extern "C" {
__declspec(dllimport) void *__stdcall LoadLibraryA(const char *pszName);
__declspec(dllimport) void *__stdcall GetProcAddress(void *hModule, const char *pszName);
__declspec(dllimport) void __stdcall ExitProcess(uint32_t nStatus);
__declspec(dllimport) void *__stdcall GetStdHandle(uint32_t nStdHandle);
__declspec(dllimport) int __stdcall WriteFile(void *hFile, const void *pBuffer, uint32_t nBytes,
                                              uint32_t *pnWritten, void *pOverlapped);
__declspec(dllimport) void *__stdcall CreateThread(void *pAttributes, size_t nStackBytes,
                                                   uint32_t(__stdcall *pStart)(void *),
                                                   void *pParameter, uint32_t nFlags,
                                                   uint32_t *pnThreadId);
__declspec(dllimport) uint32_t __stdcall WaitForSingleObject(void *hObject, uint32_t nMilliseconds);
__declspec(dllimport) int __stdcall CloseHandle(void *hObject);
}

const uint32_t kInfinite = 0xFFFFFFFFu; // INFINITE
#endif

namespace harness {

void Print(const char *psz);
void PrintInt(int64_t n);

// Records one check; prints the failed ones with their name.
bool Check(bool bOk, const char *pszWhat);
// Equal texts (both null counts as equal).
bool SameText(const char *a, const char *b);
bool CheckText(const char *pszGot, const char *pszWanted, const char *pszWhat);
bool CheckInt(int64_t nGot, int64_t nWanted, const char *pszWhat);

// Prints "N passed, M failed" and the status the program ends with.
uint32_t Summary();

// A module loaded by name, and one of its exports by name; a missing one
// counts as a failed check and yields null.
void *Load(const char *pszModule);
void *Bind(void *hModule, const char *pszModule, const char *pszName);
template <typename Fn> Fn BindAs(void *hModule, const char *pszModule, const char *pszName) {
    return reinterpret_cast<Fn>(Bind(hModule, pszModule, pszName));
}

} // namespace harness

#endif
