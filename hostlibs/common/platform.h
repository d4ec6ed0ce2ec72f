/* hostlibs/common/platform.h - the little the host libraries need from the platform. */
#ifndef HOSTLIBS_COMMON_PLATFORM_H
#define HOSTLIBS_COMMON_PLATFORM_H

/*
 * The host libraries are written against these few functions only, so that
 * they build wherever the plug-in builds: the C heap, and one lock per
 * library that serialises its calls (the plug-in may be called from any
 * thread).
 */

#include <stddef.h>

#include <cstdlib>
#include <mutex>

namespace hostlib {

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
