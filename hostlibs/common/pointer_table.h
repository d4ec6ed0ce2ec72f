/* hostlibs/common/pointer_table.h - a hash table of live blocks, keyed by their address. */
#ifndef HOSTLIBS_COMMON_POINTER_TABLE_H
#define HOSTLIBS_COMMON_POINTER_TABLE_H

#include "common/platform.h"

namespace hostlib {

/* Spreads the bits of an address over the whole word, for indexing tables by it. */
inline size_t MixAddress(const void *p) {
    uintptr_t n = reinterpret_cast<uintptr_t>(p);
    n ^= n >> 17;
    n *= static_cast<uintptr_t>(0x9E3779B97F4A7C15ull);
    return static_cast<size_t>(n ^ (n >> 29));
}

/*
 * Blocks and what is known about each (Info), in an open-addressing table
 * on the heap of platform.h, so that a free of any pointer can be checked
 * without touching the memory it points to, and without the table itself
 * calling the allocator it keeps the books of. A removed entry leaves a
 * tombstone. When live entries and tombstones would fill more than half of
 * the table, it is rebuilt without the tombstones at the smallest power of
 * two (64 at least) that is four times the live count: it grows with the
 * live blocks and shrinks again after they are freed. Not thread-safe; the
 * owner locks.
 */
template <typename Info> class PointerTable {
public:
    struct Entry {
        void *pBlock; /* null: never used; Tombstone(): removed */
        Info info;
    };

    /* Makes room for one more entry; false when the heap cannot give a bigger table. */
    bool Reserve() {
        if ((m_nUsed + 1) * 2 <= m_nSlots)
            return true;
        size_t nSlots = 64;
        while (nSlots < (m_nLive + 1) * 4)
            nSlots *= 2;
        Entry *pSlots = static_cast<Entry *>(HeapAlloc(nSlots * sizeof(Entry)));
        if (pSlots == nullptr)
            return false;
        for (size_t i = 0; i < nSlots; ++i)
            pSlots[i].pBlock = nullptr;
        for (size_t i = 0; i < m_nSlots; ++i) {
            if (IsLive(m_pSlots[i]))
                *FreeSlot(pSlots, nSlots, m_pSlots[i].pBlock) = m_pSlots[i];
        }
        HeapFree(m_pSlots);
        m_pSlots = pSlots;
        m_nSlots = nSlots;
        m_nUsed = m_nLive;
        return true;
    }

    /* Adds a block that is not in the table; Reserve must have said yes since the last Add. */
    void Add(void *pBlock, const Info &info) {
        Entry *pEntry = FreeSlot(m_pSlots, m_nSlots, pBlock);
        if (pEntry->pBlock == nullptr)
            ++m_nUsed; /* a tombstone taken again was counted already */
        *pEntry = Entry{pBlock, info};
        ++m_nLive;
    }

    /* The entry of pBlock, or null. */
    Entry *Find(const void *pBlock) {
        if (m_nSlots == 0 || pBlock == nullptr || pBlock == Tombstone())
            return nullptr;
        for (size_t i = MixAddress(pBlock) & (m_nSlots - 1);; i = (i + 1) & (m_nSlots - 1)) {
            if (m_pSlots[i].pBlock == pBlock)
                return &m_pSlots[i];
            if (m_pSlots[i].pBlock == nullptr)
                return nullptr;
        }
    }

    /* Removes an entry that Find returned. */
    void Remove(Entry *pEntry) {
        pEntry->pBlock = Tombstone();
        --m_nLive;
    }

    /* Calls visit(entry) for every live entry, in no particular order. */
    template <typename Visit> void ForEach(Visit visit) {
        for (size_t i = 0; i < m_nSlots; ++i) {
            if (IsLive(m_pSlots[i]))
                visit(m_pSlots[i]);
        }
    }

private:
    static void *Tombstone() { return reinterpret_cast<void *>(~static_cast<uintptr_t>(0)); }

    static bool IsLive(const Entry &entry) {
        return entry.pBlock != nullptr && entry.pBlock != Tombstone();
    }

    static Entry *FreeSlot(Entry *pSlots, size_t nSlots, const void *pBlock) {
        size_t i = MixAddress(pBlock) & (nSlots - 1);
        while (IsLive(pSlots[i]))
            i = (i + 1) & (nSlots - 1);
        return &pSlots[i];
    }

    Entry *m_pSlots = nullptr;
    size_t m_nSlots = 0; /* a power of two, or 0 before the first Reserve */
    size_t m_nUsed = 0;  /* live entries and tombstones */
    size_t m_nLive = 0;
};

} // namespace hostlib

#endif
