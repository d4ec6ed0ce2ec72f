/* hostlibs/common/platform.h - the little the host libraries need from the platform. */
#ifndef HOSTLIBS_COMMON_PLATFORM_H
#define HOSTLIBS_COMMON_PLATFORM_H

/*
 * The host libraries are written against these few functions only, so that
 * they build wherever the plug-in builds: a heap, and one lock per library
 * that serialises its calls (the plug-in may be called from any thread).
 * Both need no run-time construction, so a library's state can be a plain
 * global: the MSVC-ABI build has no runtime that would run constructors.
 *
 * Where a C++ library exists: the C heap and std::mutex. In the MSVC-ABI
 * build (no C or C++ runtime): the process heap and a slim reader/writer
 * lock, both from kernel32.
 */

#include <stddef.h>
#include <stdint.h>

#if defined(ATTRPLUG_FREESTANDING_WIN32) /* set by the build for the MSVC-ABI target */
#define HOSTLIB_FREESTANDING 1
#else
#include <cstdlib>
#include <mutex>
#endif

#if defined(HOSTLIB_FREESTANDING)
extern "C" {
/* kernel32, declared with the system's own signatures (no SDK in this build). */
struct HOSTLIB_SRWLOCK {
    void *Ptr; /* SRWLOCK: all zero is an unlocked lock */
};
__declspec(dllimport) void *__stdcall GetProcessHeap(void);
__declspec(dllimport) void *__stdcall HeapAlloc(void *hHeap, uint32_t dwFlags, size_t nBytes);
__declspec(dllimport) int __stdcall HeapFree(void *hHeap, uint32_t dwFlags, void *pBlock);
__declspec(dllimport) void __stdcall AcquireSRWLockExclusive(HOSTLIB_SRWLOCK *pLock);
__declspec(dllimport) void __stdcall ReleaseSRWLockExclusive(HOSTLIB_SRWLOCK *pLock);
}
#endif

namespace hostlib {

#if defined(HOSTLIB_FREESTANDING)

inline void *HeapAlloc(size_t nBytes) {
    return ::HeapAlloc(::GetProcessHeap(), 0, nBytes == 0 ? 1 : nBytes);
}

inline void HeapFree(void *pBlock) {
    if (pBlock != nullptr)
        ::HeapFree(::GetProcessHeap(), 0, pBlock);
}

/* A lock that needs no run-time construction, so it can be a plain global. */
class Lock {
public:
    void Acquire() { AcquireSRWLockExclusive(&m_lock); }
    void Release() { ReleaseSRWLockExclusive(&m_lock); }

private:
    HOSTLIB_SRWLOCK m_lock = {nullptr};
};

#else

inline void *HeapAlloc(size_t nBytes) {
    return std::malloc(nBytes == 0 ? 1 : nBytes);
}

inline void HeapFree(void *pBlock) {
    std::free(pBlock);
}

/* A lock that needs no run-time construction, so it can be a plain global. */
class Lock {
public:
    void Acquire() { m_mutex.lock(); }
    void Release() { m_mutex.unlock(); }

private:
    std::mutex m_mutex;
};

#endif

/* Holds a Lock for the rest of a scope. */
class Guard {
public:
    explicit Guard(Lock &lock) : m_lock(lock) { m_lock.Acquire(); }
    ~Guard() { m_lock.Release(); }
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;

private:
    Lock &m_lock;
};

} // namespace hostlib

#endif
