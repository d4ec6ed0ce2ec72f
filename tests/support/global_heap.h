// support/global_heap.h - the global heap as the plug-in sees it: counted, watched and failable.
#ifndef ATTRPLUG_TESTS_SUPPORT_GLOBAL_HEAP_H
#define ATTRPLUG_TESTS_SUPPORT_GLOBAL_HEAP_H

#include <cstddef>
#include <cstdint>

namespace attrplug_test {

// A program that links global_heap.cpp replaces every global operator new
// and delete with ones on the C heap. The non-throwing forms, which only the
// plug-in uses, are the ones watched: while watching is on they are counted,
// told to the observer and can be made to fail, as memhub's allocations can;
// each of their blocks is tracked with its form (single object or array)
// until a delete gives it back. The throwing forms (the tests' own
// containers) are never failed.

enum GlobalHeapEventKind { kGlobalNew = 1, kGlobalDelete = 2 };
struct GlobalHeapEvent {
    GlobalHeapEventKind eKind;
    size_t nBytes; // requested; for a delete, the size it was taken with
    void *pBlock;  // null for a failed new
    bool bArray;   // the array form
};
using GlobalHeapObserver = void (*)(void *pContext, const GlobalHeapEvent &event);

// One form's traffic: the single-object or the array form.
struct GlobalHeapForm {
    uint64_t nNews;     // watched news of this form, the failed ones included
    uint64_t nDeletes;  // deletes of this form of blocks from a non-throwing new
    size_t nLastBytes;  // requested by the last watched new of this form
    void *pLastNew;     // what that new returned (null when it failed)
    void *pLastDeleted; // the block the last delete of this form gave back
};

struct GlobalHeapStats {
    uint64_t nNews;              // watched non-throwing news, the failed ones included
    uint64_t nFailedNews;        // those that returned null
    uint64_t nDeletes;           // deletes of blocks from a non-throwing new
    uint64_t nMismatchedDeletes; // of those, by the other form's delete
    uint64_t nLiveBlocks;        // blocks from a non-throwing new, not yet deleted
    uint64_t nLiveBytes;
    GlobalHeapForm object; // operator new(size_t, nothrow_t), operator delete
    GlobalHeapForm array;  // operator new[](size_t, nothrow_t), operator delete[]
};

// Only allocations made while watching are counted, failed and told; the
// blocks are tracked until deleted whenever that happens.
void GlobalHeapWatch(bool bOn);
GlobalHeapStats GlobalHeapGetStats();
void GlobalHeapResetCounts(); // all but the live blocks and bytes

// As memhub_fail_nth / memhub_fail_from / memhub_fail_none, for watched news.
void GlobalHeapFailNth(uint32_t k);
void GlobalHeapFailFrom(uint32_t k);
void GlobalHeapFailNone();

// One observer at a time; null removes it. Called outside the heap's lock.
void GlobalHeapSetObserver(GlobalHeapObserver observe, void *pContext);

} // namespace attrplug_test

#endif
