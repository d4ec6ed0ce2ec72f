/* memory/segmented_queue.cpp - a first-in-first-out queue of 32-bit items in fixed blocks. */
#include "memory/segmented_queue.h"

#include <stddef.h>

#include "memory/global_heap.h"

/* A map entry is a block pointer: 4 bytes on the 32-bit target, 8 on a 64-bit build. */
static const uint32_t kMapEntrySize = sizeof(uint32_t *);

static_assert(sizeof(SegmentedQueueCount) == sizeof(uint32_t) &&
                  alignof(SegmentedQueueCount) == alignof(uint32_t),
              "the count's own type keeps the queue's layout: a 32-bit field");
// The undo in PushBackAtBlockEdge takes back one item and one slot but no block, so it has to end
// with a count above 0: at 0 the queue would still hold a block and a map.
static_assert(kSegmentedQueueBlockSize > 1, "a push that fills a block must leave the queue "
                                            "non-empty, so that it can be undone alone");

SegmentedQueueIterator::SegmentedQueueIterator()
    : m_byReserved(0), m_pCur(nullptr), m_pFirst(nullptr), m_pLast(nullptr), m_ppNode(nullptr),
      m_nBlockSize(0) {}

SegmentedQueueIterator::SegmentedQueueIterator(const SegmentedQueueIterator &other)
    : m_byReserved(0), m_pCur(other.m_pCur), m_pFirst(other.m_pFirst), m_pLast(other.m_pLast),
      m_ppNode(other.m_ppNode), m_nBlockSize(other.m_nBlockSize) {}

SegmentedQueueIterator &SegmentedQueueIterator::operator=(const SegmentedQueueIterator &other) {
    m_pCur = other.m_pCur;
    m_pFirst = other.m_pFirst;
    m_pLast = other.m_pLast;
    m_ppNode = other.m_ppNode;
    m_nBlockSize = other.m_nBlockSize;
    return *this;
}

// The end test comes after the step, so a position does not rest on m_pLast: from slot 4095 it
// goes on to slot 0 of the block in the next map entry, which must already hold a block.
SegmentedQueueIterator &SegmentedQueueIterator::operator++() {
    ++m_pCur;
    if (m_pCur == m_pLast) {
        ++m_ppNode;
        m_pFirst = *m_ppNode;
        m_pCur = m_pFirst;
        m_pLast = m_pFirst + m_nBlockSize;
    }
    return *this;
}

// Blocks need not be adjacent in memory, so slots are subtracted directly only within one block.
// From slot 4000 of entry 512 to slot 10 of entry 514 the sum is (2 - 1) * 4096 + 10 + 96 = 4202.
int32_t SegmentedQueueIterator::operator-(const SegmentedQueueIterator &other) const {
    if (m_ppNode == other.m_ppNode)
        return static_cast<int32_t>(m_pCur - other.m_pCur);
    /* The whole blocks between the two, then the part of each end block. */
    return static_cast<int32_t>((m_ppNode - other.m_ppNode) - 1) *
               static_cast<int32_t>(m_nBlockSize) +
           static_cast<int32_t>(m_pCur - m_pFirst) +
           static_cast<int32_t>(other.m_pLast - other.m_pCur);
}

void SegmentedQueueIterator::Reset() {
    m_pCur = nullptr;
    m_pFirst = nullptr;
    m_pLast = nullptr;
    m_ppNode = nullptr;
    m_nBlockSize = 0;
}

SegmentedQueue::SegmentedQueue(os_allocator_impl *pAllocator)
    : m_nCount(SegmentedQueueCount(0)), m_ppMap(nullptr), m_nMapSize(0),
      m_nBlockSize(kSegmentedQueueBlockSize), m_pBlockAllocator(pAllocator),
      m_pMapAllocator(pAllocator) {
    m_itBegin.m_nBlockSize = kSegmentedQueueBlockSize;
    m_itEnd.m_nBlockSize = kSegmentedQueueBlockSize;
}

SegmentedQueue::SegmentedQueue(const SegmentedQueue &source)
    : m_nCount(SegmentedQueueCount(0)), m_ppMap(nullptr), m_nMapSize(0),
      m_nBlockSize(kSegmentedQueueBlockSize), m_pBlockAllocator(source.m_pBlockAllocator),
      m_pMapAllocator(nullptr) {
    m_itBegin.m_nBlockSize = kSegmentedQueueBlockSize;
    m_itEnd.m_nBlockSize = kSegmentedQueueBlockSize;
    SegmentedQueueIterator it(source.m_itBegin);
    // An empty source has null in both positions, so their map entries compare equal, the
    // difference is 0 and nothing is pushed.
    while (source.m_itEnd - it != 0) {
        if (!PushBack(*it))
            return;
        ++it;
    }
}

SegmentedQueue::~SegmentedQueue() {
    Clear();
}

void SegmentedQueue::Clear() {
    // Each pop lowers the count by one, and the pop that reaches 0 gives back the last storage, so
    // nothing remains to be freed after the loop.
    while (m_nCount != 0)
        PopFront();
}

// PushBack comes here when no free slot would remain behind the item: the queue is empty and its
// pointers are null, or m_itEnd is on slot 4095 of its block.
SegmentedQueue::Slots SegmentedQueue::PushBackAtBlockEdge(uint32_t item, uint32_t nCount) {
    // A failed first GrowBack has changed nothing, so the null slots and the count 0 go back as
    // they were; PushBack sees an unchanged count and answers false.
    if (nCount == 0 && !GrowBack())
        return Slots{m_itBegin.m_pCur, m_itEnd.m_pCur, 0};
    uint32_t *pSlot = m_itEnd.m_pCur;
    // Kept for the undo: the slots from m_itEnd onwards must read as they did before a push that
    // fails.
    uint32_t previous = *pSlot;
    *pSlot = item;
    ++m_itEnd.m_pCur;
    // Raised before the GrowBack below, which takes a count of 0 to mean that there is no map yet.
    // Here it has to append to the existing map.
    m_nCount = SegmentedQueueCount(m_nCount + 1);
    if (m_itEnd.m_pCur == m_itEnd.m_pLast && !GrowBack()) {
        /* No fresh back block: take the item out again, slot and all. */
        *pSlot = previous;
        --m_itEnd.m_pCur;
        m_nCount = SegmentedQueueCount(m_nCount - 1);
    }
    return Slots{m_itBegin.m_pCur, m_itEnd.m_pCur, m_nCount};
}

uint32_t *SegmentedQueue::TakeBlock() {
    void *pBlock = m_pBlockAllocator != nullptr
                       ? m_pBlockAllocator->AllocateBlock(4, m_nBlockSize, this)
                       : GlobalAllocObject(4 * static_cast<size_t>(m_nBlockSize));
    uint32_t *pItems = static_cast<uint32_t *>(pBlock);
    if (pItems == nullptr)
        return nullptr;
    /* A local bound: the stores could alias m_nBlockSize, which would make
       the compiler reload it on every slot instead of clearing in bulk. */
    const uint32_t nItems = m_nBlockSize;
    for (uint32_t i = 0; i < nItems; ++i)
        pItems[i] = 0;
    return pItems;
}

// Makes the same null test as TakeBlock, so a block returns to the heap it came from. That holds
// because the allocator pointers are set in the constructors and not changed afterwards.
void SegmentedQueue::GiveBackBlock(uint32_t *pBlock) {
    if (m_pBlockAllocator != nullptr)
        m_pBlockAllocator->FreeBlock(pBlock);
    else
        GlobalFreeObject(pBlock);
}

uint32_t **SegmentedQueue::TakeMap(uint32_t nEntries) {
    void *pMap = m_pMapAllocator != nullptr
                     ? m_pMapAllocator->AllocateMap(kMapEntrySize, nEntries, this)
                     : GlobalAllocArray(kMapEntrySize * static_cast<size_t>(nEntries));
    return static_cast<uint32_t **>(pMap);
}

void SegmentedQueue::GiveBackMap(uint32_t **ppMap) {
    if (m_pMapAllocator != nullptr)
        m_pMapAllocator->FreeMap(ppMap);
    else
        GlobalFreeArray(ppMap);
}

// The slot lands on the block's first one; GrowBack moves it afterwards for a first item, which
// starts mid-block, and for a front whose map was replaced.
void SegmentedQueue::Settle(SegmentedQueueIterator &it, uint32_t **ppNode) const {
    it.m_ppNode = ppNode;
    it.m_pFirst = *ppNode;
    it.m_pCur = it.m_pFirst;
    it.m_pLast = it.m_pFirst + m_nBlockSize;
    it.m_nBlockSize = m_nBlockSize;
}

// An empty queue gets its first map, a back at the last map entry gets a new map, and otherwise
// the next entry is free to use. The block is requested first, so a failed map request has to give
// it back before returning false.
bool SegmentedQueue::GrowBack() {
    uint32_t *pBlock = TakeBlock();
    if (pBlock == nullptr)
        return false;

    if (m_nCount == 0) {
        uint32_t nMapSize = m_nBlockSize / 4 > 1 ? m_nBlockSize / 4 : 1;
        uint32_t **ppMap = TakeMap(nMapSize);
        if (ppMap == nullptr) {
            GiveBackBlock(pBlock);
            return false;
        }
        m_ppMap = ppMap;
        m_nMapSize = nMapSize;
        m_ppMap[m_nMapSize / 2] = pBlock;
        Settle(m_itBegin, m_ppMap + m_nMapSize / 2);
        m_itBegin.m_pCur = pBlock + m_nBlockSize / 2;
        m_itEnd = m_itBegin;
        return true;
    }

    if (m_itEnd.m_ppNode == m_ppMap + m_nMapSize - 1) {
        /* n + 1 blocks are in use; the new map has twice as many entries. Its
           size is stored before the request, which hands the allocator the
           queue itself as owner, and put back when the request fails. */
        uint32_t n = static_cast<uint32_t>(m_itEnd.m_ppNode - m_itBegin.m_ppNode);
        uint32_t nOldMapSize = m_nMapSize;
        // With the front in entry 512 and the back in entry 1023, n is 511 and the new map has
        // 1024 entries: the 512 blocks in use move to entries 256 to 767 and the fresh block goes
        // into 768.
        m_nMapSize = 2 * n + 2;
        uint32_t **ppNewMap = TakeMap(m_nMapSize);
        if (ppNewMap == nullptr) {
            m_nMapSize = nOldMapSize;
            GiveBackBlock(pBlock);
            return false;
        }
        uint32_t nStart = m_nMapSize / 4;
        for (uint32_t i = 0; i <= n; ++i)
            ppNewMap[nStart + i] = m_itBegin.m_ppNode[i];
        // Released only after the copy, since m_itBegin.m_ppNode points into the old map until it
        // is settled again.
        GiveBackMap(m_ppMap);
        m_ppMap = ppNewMap;
        m_ppMap[nStart + n + 1] = pBlock;
        /* The front block has not moved: its slot stays. */
        uint32_t *pFrontCur = m_itBegin.m_pCur;
        Settle(m_itBegin, m_ppMap + nStart);
        m_itBegin.m_pCur = pFrontCur;
        Settle(m_itEnd, m_ppMap + nStart + n + 1);
        return true;
    }

    // The next entry lies inside the map, because the case above has dealt with a back in the last
    // one.
    m_itEnd.m_ppNode[1] = pBlock;
    Settle(m_itEnd, m_itEnd.m_ppNode + 1);
    return true;
}

// PopFront has already lowered the count and stepped the front slot, so m_nCount tells here
// whether items are left.
SegmentedQueue::Slots SegmentedQueue::ReleaseFrontBlock() {
    GiveBackBlock(*m_itBegin.m_ppNode);
    ++m_itBegin.m_ppNode;
    if (m_nCount > 0) {
        // With items left, the front can only have passed its block's last slot, so the oldest
        // item is in the first slot of the next block.
        Settle(m_itBegin, m_itBegin.m_ppNode);
        return Slots{m_itBegin.m_pCur, m_itEnd.m_pCur, m_nCount};
    }
    /* Empty now. A back position at the start of its block means that block
       never held an item and is still to be given back; otherwise the back
       block was the front block just given back. */
    if (m_itEnd.m_pCur == m_itEnd.m_pFirst)
        GiveBackBlock(*m_itBegin.m_ppNode);
    m_itBegin.Reset();
    m_itEnd.Reset();
    GiveBackMap(m_ppMap);
    return Slots{nullptr, nullptr, 0};
}

/* True when the position lies in a block held by its map entry. */
static bool IsSettled(const SegmentedQueueIterator &it, uint32_t nBlockSize) {
    return it.m_nBlockSize == nBlockSize && it.m_pFirst != nullptr && *it.m_ppNode == it.m_pFirst &&
           it.m_pLast == it.m_pFirst + nBlockSize && it.m_pCur >= it.m_pFirst &&
           it.m_pCur < it.m_pLast;
}

// The block size is left out on purpose: an empty queue fresh from its constructor has 4096 there,
// one emptied by pops has 0.
static bool IsReset(const SegmentedQueueIterator &it) {
    return it.m_pCur == nullptr && it.m_pFirst == nullptr && it.m_pLast == nullptr &&
           it.m_ppNode == nullptr;
}

bool SegmentedQueue::CheckInvariants() const {
    if (m_nBlockSize != kSegmentedQueueBlockSize)
        return false;
    if (m_nCount == 0)
        return IsReset(m_itBegin) && IsReset(m_itEnd);
    if (m_ppMap == nullptr || m_nMapSize == 0)
        return false;
    uint32_t **ppMapEnd = m_ppMap + m_nMapSize;
    // The entries are checked against the map's bounds before the loop and IsSettled read through
    // them.
    if (m_itBegin.m_ppNode < m_ppMap || m_itEnd.m_ppNode >= ppMapEnd ||
        m_itBegin.m_ppNode > m_itEnd.m_ppNode)
        return false;
    for (uint32_t **ppNode = m_itBegin.m_ppNode; ppNode <= m_itEnd.m_ppNode; ++ppNode) {
        if (*ppNode == nullptr || (ppNode != m_itBegin.m_ppNode && *ppNode == ppNode[-1]))
            return false;
    }
    if (!IsSettled(m_itBegin, m_nBlockSize) || !IsSettled(m_itEnd, m_nBlockSize))
        return false;
    if (m_itBegin.m_ppNode == m_itEnd.m_ppNode && m_itBegin.m_pCur >= m_itEnd.m_pCur)
        return false;
    if (m_itEnd - m_itBegin != static_cast<int32_t>(m_nCount))
        return false;
    // Pops leave old values in the slots they pass, so zeros can be expected only from the back
    // position onwards.
    for (const uint32_t *pSlot = m_itEnd.m_pCur; pSlot != m_itEnd.m_pLast; ++pSlot) {
        if (*pSlot != 0)
            return false;
    }
    return true;
}
