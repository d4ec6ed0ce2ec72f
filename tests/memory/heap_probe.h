// memory/heap_probe.h - the program's global operator new and delete, counted and failed on demand.
#ifndef ATTRPLUG_TESTS_MEMORY_HEAP_PROBE_H
#define ATTRPLUG_TESTS_MEMORY_HEAP_PROBE_H

#include <cstddef>
#include <cstdint>

namespace attrplug_test {

// A program linking heap_probe.cpp replaces every global operator new and
// delete with forwarders to malloc and free. The non-throwing forms, which
// only the plug-in uses, are watched: each block they hand out is tracked
// until a delete of the matching form gives it back.
struct HeapCounts {
    uint64_t nObjectAllocs; // operator new(size_t, nothrow_t), the failed ones included
    uint64_t nArrayAllocs;  // operator new[](size_t, nothrow_t), the failed ones included
    uint64_t nObjectFrees;  // operator delete of a tracked single-object block
    uint64_t nArrayFrees;   // operator delete[] of a tracked array block
    uint64_t nMismatched;   // a tracked block given back by the other form of delete
    size_t nLastObjectBytes;
    size_t nLastArrayBytes;
    void *pLastObject; // last single-object block handed out (null when failed)
    void *pLastArray;  // last array block handed out (null when failed)
    void *pLastObjectFreed;
    void *pLastArrayFreed;
    uint32_t nLive; // tracked blocks not yet given back
};

class HeapProbe {
public:
    // Zeroes the counts; tracked blocks stay tracked.
    static void ResetCounts();
    static HeapCounts Counts();
    // The k-th non-throwing allocation from now (either form) returns null; 0: none.
    static void FailNth(uint32_t k);
};

} // namespace attrplug_test

#endif
