/* memory/segmented_queue.h - a first-in-first-out queue of 32-bit items in fixed blocks. */
#ifndef ATTRPLUG_MEMORY_SEGMENTED_QUEUE_H
#define ATTRPLUG_MEMORY_SEGMENTED_QUEUE_H

#include <stdint.h>

#include "memory/allocator.h"

/*
 * How the queue manages its memory.
 *
 * Items are kept by value in blocks of kSegmentedQueueBlockSize (4096)
 * items, 16384 bytes each, and the blocks are reached through a map, an
 * array of block pointers (4 bytes an entry on the 32-bit target, 8 on a
 * 64-bit build, as the element size of its requests says). A queue has two positions, m_itBegin
 * (the oldest item) and m_itEnd (the slot the next item goes to); each knows its slot, its block's
 * bounds and the map entry holding that block, and only the positions know how to step from one
 * block to the next.
 *
 * An empty queue holds no storage at all. The first push takes one block and
 * a map of 1024 entries, puts the block in the middle entry (512) and the
 * first item in the middle slot (2048) of the block, so the lower half of the
 * first block is never used. When a push fills the back block a fresh back
 * block is taken at once; when a pop leaves the front block, or takes the
 * last item, that block is given back at once, so a queue never holds more
 * than one block without items. When the back reaches the map's last entry
 * the map is replaced by one of twice as many entries as blocks are in use,
 * the entries in use copied to its second quarter. The queue that empties
 * gives back its map too.
 *
 * Blocks come from the block channel of the block allocator and the map from
 * the map channel of the map allocator (both borrowed); a null allocator
 * means the global heap: single-object blocks, an array map. All memory
 * management happens in GrowBack and ReleaseFrontBlock.
 *
 * Invariants (CheckInvariants tests them):
 *  1. m_nCount is 0 exactly when the queue holds neither a map nor a block;
 *     then every pointer field of both positions is null. m_ppMap and
 *     m_nMapSize mean something only while m_nCount > 0.
 *  2. While m_nCount > 0, every map entry from m_itBegin.m_ppNode to
 *     m_itEnd.m_ppNode inclusive holds a live block, in queue order, and both
 *     entries lie inside the map. Entries outside that range are never read;
 *     a new map is not cleared.
 *  3. While m_nCount > 0, each position's slot lies in its block, strictly
 *     before its end: a back block that fills is followed at once by a fresh
 *     one, and a front block is given back as soon as its last slot is passed.
 *  4. While m_nCount > 0, the block-size fields of the queue and of both
 *     positions are equal, and the positions are m_nCount items apart.
 *  5. Every block is zero-filled when it is taken, so the back block's slots
 *     from m_itEnd onwards are still zero.
 *
 * Unlike a queue that cannot fail, a push that cannot get a block or a map
 * reports it and leaves the queue exactly as it was.
 */

/* Branch hints for the item operations: their block changes are rare and kept
   out of line, so that a push or a pop is a few instructions in its caller. */
#if defined(__GNUC__) || defined(__clang__)
#define ATTRPLUG_LIKELY(x) __builtin_expect(!!(x), 1)
#define ATTRPLUG_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define ATTRPLUG_COLD __attribute__((cold, noinline))
#else
#define ATTRPLUG_LIKELY(x) (x)
#define ATTRPLUG_UNLIKELY(x) (x)
#define ATTRPLUG_COLD
#endif

/*
 * The type of the item count: a 32-bit unsigned value like an item, but a
 * type of its own, so that a compiler that assumes strict aliasing knows
 * that no item store or load touches the count. It then keeps the count in
 * a register across a push and a pop and need not store it twice.
 */
enum SegmentedQueueCount : uint32_t {};

/* Items per block. Every block request the host sees depends on it. */
const uint32_t kSegmentedQueueBlockSize = 0x1000;

/*
 * A position in a queue: a plain record that the queue sets field by field.
 * Reset, every field is 0.
 */
class SegmentedQueueIterator {
public:
    SegmentedQueueIterator();
    /* Copies the position; m_byReserved starts at 0 as in every new position. */
    SegmentedQueueIterator(const SegmentedQueueIterator &other);
    /* Copies the position and leaves m_byReserved alone. */
    SegmentedQueueIterator &operator=(const SegmentedQueueIterator &other);

    /* The item here. The position must be one of a live item. */
    uint32_t &operator*() const { return *m_pCur; }
    /* The next item; the queue's back block always exists to step into. */
    SegmentedQueueIterator &operator++();
    /* Items from other to this position (this - other); 0 for equal positions. */
    int32_t operator-(const SegmentedQueueIterator &other) const;

    /* Sets every field but m_byReserved to 0. */
    void Reset();

    uint8_t m_byReserved;  /* always 0; never read */
    uint32_t *m_pCur;      /* the slot of this position */
    uint32_t *m_pFirst;    /* the first slot of its block */
    uint32_t *m_pLast;     /* one past the block: m_pFirst + m_nBlockSize */
    uint32_t **m_ppNode;   /* the map entry that holds the block */
    uint32_t m_nBlockSize; /* items per block; 0 when reset */
};

class SegmentedQueue {
public:
    /* An empty queue taking blocks and map through pAllocator; null: the global heap. */
    explicit SegmentedQueue(os_allocator_impl *pAllocator);
    /*
     * An empty queue with the source's block allocator and the global heap
     * for its map, then every item of the source pushed front to back: the
     * copy has its own layout. A copy that runs out of memory stops early;
     * its Count() then tells how many items it took.
     */
    SegmentedQueue(const SegmentedQueue &source);
    SegmentedQueue &operator=(const SegmentedQueue &) = delete;
    /* Clears the queue; the allocators are borrowed and stay. */
    ~SegmentedQueue();

    /*
     * Adds item at the back. False when a block or a new map could not be had;
     * the queue is then exactly as before.
     */
    bool PushBack(const uint32_t &item) {
        /* Every field the push needs is read before the item store and every
           field it changes is written after it, once: the store may alias
           item or any field (a build without strict aliasing cannot rule it
           out), and this order lets the compiler keep the back slot and the
           count in registers from one item to the next. The test is made on
           addresses, so that an empty queue, whose pointers are null, takes
           the slow path without arithmetic on a null pointer. */
        const uint32_t value = item;
        uint32_t *const pCur = m_itEnd.m_pCur;
        uint32_t *const pLast = m_itEnd.m_pLast;
        const uint32_t nCount = m_nCount;
        if (ATTRPLUG_LIKELY(reinterpret_cast<uintptr_t>(pCur) + sizeof(uint32_t) <
                            reinterpret_cast<uintptr_t>(pLast))) {
            *pCur = value;
            m_itEnd.m_pCur = pCur + 1;
            m_nCount = SegmentedQueueCount(nCount + 1);
            return true;
        }
        /* The edge hands back the back slot and the count, and they are
           stored here as on the fast path, so that the compiler knows them
           after the call without reading them again. */
        const Slots after = PushBackAtBlockEdge(value, nCount);
        m_itBegin.m_pCur = after.pBegin;
        m_itEnd.m_pCur = after.pEnd;
        m_nCount = SegmentedQueueCount(after.nCount);
        return after.nCount != nCount;
    }

    /* Removes the front item. The queue must not be empty. */
    void PopFront() {
        /* As in the push: fields read first, each changed field written once.
           The count goes before the front slot: after the push's item and
           back slot, that order puts stores to the same cache line next to
           each other for more of the places a heap may put the record, and
           a core writes such neighbours together (bench/placement.h). */
        uint32_t *const pCur = m_itBegin.m_pCur + 1;
        const uint32_t nCount = m_nCount - 1;
        m_nCount = SegmentedQueueCount(nCount);
        m_itBegin.m_pCur = pCur;
        if (ATTRPLUG_UNLIKELY(nCount == 0) || ATTRPLUG_UNLIKELY(pCur == m_itBegin.m_pLast)) {
            /* Stored again from what the edge hands back, for the same reason. */
            const Slots after = ReleaseFrontBlock();
            m_itBegin.m_pCur = after.pBegin;
            m_itEnd.m_pCur = after.pEnd;
            m_nCount = SegmentedQueueCount(after.nCount);
        }
    }

    /* Removes every item; the queue ends with no block and no map. */
    void Clear();

    uint32_t Count() const { return m_nCount; }
    /* The front and back positions; the items lie from Begin() up to End(). */
    const SegmentedQueueIterator &Begin() const { return m_itBegin; }
    const SegmentedQueueIterator &End() const { return m_itEnd; }
    uint32_t **Map() const { return m_ppMap; }
    uint32_t MapSize() const { return m_nMapSize; }
    uint32_t BlockSize() const { return m_nBlockSize; }
    os_allocator_impl *BlockAllocator() const { return m_pBlockAllocator; }
    os_allocator_impl *MapAllocator() const { return m_pMapAllocator; }

    /* True when the invariants listed above hold. Costs one pass over the map in use. */
    bool CheckInvariants() const;

private:
    /* The two slots and the count after a block change. */
    struct Slots {
        uint32_t *pBegin;
        uint32_t *pEnd;
        uint32_t nCount;
    };
    /* PushBack when the queue is empty or the item fills the back block; the
       count is unchanged when a block or a map could not be had. The item
       comes by value, so that the caller's copy need not be in memory. */
    ATTRPLUG_COLD Slots PushBackAtBlockEdge(uint32_t item, uint32_t nCount);
    /* Takes a new back block, and a new map when needed; false, changing nothing, without. */
    bool GrowBack();
    /* Gives back the front block and, when the queue has emptied, the rest. */
    ATTRPLUG_COLD Slots ReleaseFrontBlock();

    uint32_t *TakeBlock();
    void GiveBackBlock(uint32_t *pBlock);
    uint32_t **TakeMap(uint32_t nEntries);
    void GiveBackMap(uint32_t **ppMap);
    /* Points it at the block in entry ppNode, its slot at the block's first one. */
    void Settle(SegmentedQueueIterator &it, uint32_t **ppNode) const;

    SegmentedQueueIterator m_itBegin;     /* the oldest item */
    SegmentedQueueIterator m_itEnd;       /* the slot of the next item */
    SegmentedQueueCount m_nCount;         /* items held */
    uint32_t **m_ppMap;                   /* the block map */
    uint32_t m_nMapSize;                  /* entries in the map */
    uint32_t m_nBlockSize;                /* kSegmentedQueueBlockSize, for the queue's life */
    os_allocator_impl *m_pBlockAllocator; /* borrowed; null: the global heap */
    os_allocator_impl *m_pMapAllocator;   /* borrowed; null: the global heap */
};

#endif
