// internals/recording_allocator.h - an allocation interface that records and fails its requests.
#ifndef ATTRPLUG_TESTS_INTERNALS_RECORDING_ALLOCATOR_H
#define ATTRPLUG_TESTS_INTERNALS_RECORDING_ALLOCATOR_H

#include <cstdint>
#include <vector>

#include "memory/allocator.h"
#include "support/fail_countdown.h"

namespace attrplug_test {

// Forwards both channels to the host adapter (so memhub's ledger sees every
// block), records each request, fills new storage with a poison byte so that
// what the container leaves uncleared shows, and fails on demand.
class RecordingAllocator : public os_allocator_impl {
public:
    enum Kind { kAllocateBlock, kFreeBlock, kAllocateMap, kFreeMap };
    struct Call {
        Kind eKind;
        uint32_t nElementSize; // allocations only
        uint32_t nElementCount;
        void *pOwner;
        void *pStorage; // returned (null when failed) or given back
    };
    static constexpr unsigned char kPoison = 0xA5;

    void *AllocateBlock(uint32_t elementSize, uint32_t elementCount, void *owner) override {
        return Allocate(kAllocateBlock, elementSize, elementCount, owner);
    }
    void FreeBlock(void *storage) override {
        m_calls.push_back({kFreeBlock, 0, 0, nullptr, storage});
        m_host.FreeBlock(storage);
    }
    void *AllocateMap(uint32_t elementSize, uint32_t elementCount, void *owner) override {
        return Allocate(kAllocateMap, elementSize, elementCount, owner);
    }
    void FreeMap(void *storage) override {
        m_calls.push_back({kFreeMap, 0, 0, nullptr, storage});
        m_host.FreeMap(storage);
    }

    const std::vector<Call> &Calls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }
    // The k-th allocation from now (either channel) fails; 0: none fails.
    void FailNth(uint32_t k) { m_failure.Set(k, false); }

private:
    void *Allocate(Kind eKind, uint32_t elementSize, uint32_t elementCount, void *owner) {
        void *pStorage = nullptr;
        if (!m_failure.Next()) {
            pStorage = eKind == kAllocateBlock
                           ? m_host.AllocateBlock(elementSize, elementCount, owner)
                           : m_host.AllocateMap(elementSize, elementCount, owner);
            if (pStorage != nullptr) {
                auto *pBytes = static_cast<unsigned char *>(pStorage);
                for (uint32_t i = 0; i < elementSize * elementCount; ++i)
                    pBytes[i] = kPoison;
            }
        }
        m_calls.push_back({eKind, elementSize, elementCount, owner, pStorage});
        return pStorage;
    }

    CMyStlAllocator m_host;
    std::vector<Call> m_calls;
    FailCountdown m_failure;
};

} // namespace attrplug_test

#endif
