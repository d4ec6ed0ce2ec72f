/* platform/win32_msvc/global_heap.cpp - the global allocation functions, on the process heap. */
#include <stddef.h>

#include "platform/win32_msvc/kernel32.h"

/*
 * Without a C++ runtime the DLL defines the global operators itself. They
 * serve the few blocks the library takes from the global heap rather than
 * from the host allocator, and take them from the process heap through
 * kernel32, which every DLL imports anyway, so no C runtime DLL is needed.
 * The library allocates with the nothrow forms only and tests their null.
 * A caller of a plain form counts on a block and has no null test, and with
 * no exceptions here nothing can be thrown to it: without a block the
 * process stops, as a call of a pure virtual operation does. The releases
 * are what the deleting destructors of classes without operators of their
 * own call.
 * The platform stands below the library and sees none of its headers: the
 * library declares the nothrow forms and std::nothrow itself, as the C++
 * runtime declares them, and this file defines them as the runtime would.
 * A declaration that differed from these would name another symbol and
 * fail to link, so the two cannot drift apart unnoticed.
 */
namespace std {
struct nothrow_t {
    explicit nothrow_t() = default;
};
/* Declared extern first: a namespace-scope const object is otherwise the file's own. */
extern const nothrow_t nothrow;
const nothrow_t nothrow{};
} // namespace std

namespace {

void *Allocate(size_t nBytes) {
    /* A request for 0 bytes still gets a distinct block. */
    return HeapAlloc(GetProcessHeap(), 0, nBytes == 0 ? 1 : nBytes);
}

/* For the plain forms: a block, or the process stops with an illegal-instruction exception. */
void *AllocateOrStop(size_t nBytes) {
    void *pBlock = Allocate(nBytes);
    if (pBlock == nullptr)
        __builtin_trap();
    return pBlock;
}

void Release(void *pBlock) {
    if (pBlock != nullptr)
        HeapFree(GetProcessHeap(), 0, pBlock);
}

} // namespace

void *operator new(size_t nBytes) {
    return AllocateOrStop(nBytes);
}
void *operator new[](size_t nBytes) {
    return AllocateOrStop(nBytes);
}
void *operator new(size_t nBytes, const std::nothrow_t &) noexcept {
    return Allocate(nBytes);
}
void *operator new[](size_t nBytes, const std::nothrow_t &) noexcept {
    return Allocate(nBytes);
}

void operator delete(void *pBlock) noexcept {
    Release(pBlock);
}
void operator delete[](void *pBlock) noexcept {
    Release(pBlock);
}
void operator delete(void *pBlock, size_t) noexcept {
    Release(pBlock);
}
void operator delete[](void *pBlock, size_t) noexcept {
    Release(pBlock);
}
void operator delete(void *pBlock, const std::nothrow_t &) noexcept {
    Release(pBlock);
}
void operator delete[](void *pBlock, const std::nothrow_t &) noexcept {
    Release(pBlock);
}
