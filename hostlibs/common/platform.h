/* hostlibs/common/platform.h - the little the host libraries need from the platform. */
#ifndef HOSTLIBS_COMMON_PLATFORM_H
#define HOSTLIBS_COMMON_PLATFORM_H

/*
 * The host libraries are written against these few functions only, so that
 * they build wherever the plug-in builds: a heap, and a lock. Both need no
 * run-time construction, so a library's state can be a plain global: the
 * MSVC-ABI build has no runtime that would run constructors.
 *
 * Where a C++ library exists: the C heap and std::mutex. In the MSVC-ABI
 * build (no C or C++ runtime): the process heap and a slim reader/writer
 * lock, both from kernel32.
 *
 * The plug-in may call the host libraries from any thread, so each library
 * keeps its state in parts with a lock of their own, and reads what rarely
 * changes (its observer, whether a failure is armed) with atomic loads;
 * gcc, clang and clang-cl all provide the __atomic builtins for that.
 */

#include <stddef.h>
#include <stdint.h>

#if defined(ATTRPLUG_FREESTANDING_WIN32) /* set by the build for the MSVC-ABI target */
#define HOSTLIB_FREESTANDING 1
#include "win32_msvc/kernel32.h"
#else
#include <cstdlib>
#include <mutex>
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

class Lock {
public:
    void Acquire() { AcquireSRWLockExclusive(&m_lock); }
    void Release() { ReleaseSRWLockExclusive(&m_lock); }

private:
    Kernel32SrwLock m_lock = {nullptr};
};

#else

inline void *HeapAlloc(size_t nBytes) {
    return std::malloc(nBytes == 0 ? 1 : nBytes);
}

inline void HeapFree(void *pBlock) {
    std::free(pBlock);
}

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
