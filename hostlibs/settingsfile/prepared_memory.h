/* settingsfile/prepared_memory.h - memory made at once for what is about to fill it. */
#ifndef SETTINGSFILE_PREPARED_MEMORY_H
#define SETTINGSFILE_PREPARED_MEMORY_H

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace settingsfile_impl {

/*
 * Has the pages of the nBytes at pBuffer made in one call instead of one fault each as they
 * are first written: a file of some 100 MB is read into some 24,000 pages of text and as many
 * of lines and sections, and their faults were a seventh of its load. Only a hint: a system
 * without it leaves the pages to the first writes.
 */
inline void PrepareToFill(void *pBuffer, size_t nBytes) {
#if defined(MADV_POPULATE_WRITE)
    const uintptr_t nPage = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t nAt = reinterpret_cast<uintptr_t>(pBuffer);
    const uintptr_t lo = (nAt + nPage - 1) / nPage * nPage, hi = (nAt + nBytes) / nPage * nPage;
    if (hi > lo)
        madvise(reinterpret_cast<void *>(lo), hi - lo, MADV_POPULATE_WRITE);
#else
    (void)pBuffer, (void)nBytes;
#endif
}

} // namespace settingsfile_impl

#endif
