/* settingsbook/settingsbook.cpp - parameter settings sections held in memory. */
#include "settingsbook/settingsbook_control.h"

#include "common/observer_slot.h"
#include "common/platform.h"
#include "settingsbook/same_key.h"

namespace {

/*
 * One attribute; both texts are NUL-terminated copies on the C heap. An attribute comes with
 * its first value in the block of its key, right after the key's NUL (a section made from a
 * file's lines takes one allocation a line, not two); a value set later has a block of its own.
 */
struct Attrib {
    char *pszKey;
    char *pszValue;

    bool ValueHasItsOwnBlock() const {
        const char *pszAfterKey = pszKey;
        while (*pszAfterKey != '\0')
            ++pszAfterKey;
        return pszValue != pszAfterKey + 1;
    }
    void Free() {
        if (ValueHasItsOwnBlock())
            hostlib::HeapFree(pszValue);
        hostlib::HeapFree(pszKey);
    }
};

/*
 * A section reads its attributes in turn to find a key while it has up to
 * kScannedAttribs of them, which lie side by side; a larger one keeps an
 * index as well: an open-addressed table of attribute positions (each + 1,
 * 0 for a free slot) by KeyHash, at most half full, so that a section of
 * any size finds a key in constant time. A slot keeps its key's hash beside
 * the position: a key is compared only with those of its own hash, and the
 * index grows without reading a key, so that a section far larger than the
 * caches takes one miss to find a key, not one for each key passed.
 */
const uint32_t kScannedAttribs = 8;

struct Slot {
    uint32_t nHash;
    uint32_t nAt; /* the attribute's position + 1, or 0 */
};

struct Section {
    uint32_t hSection;
    Section *pNext; /* the next section in its bucket */
    Attrib *pAttribs;
    uint32_t nAttribs;
    uint32_t nCapacity;
    Slot *pSlots;    /* the index, or null while the section is small */
    uint32_t nSlots; /* a power of two, or 0 */
};

/*
 * The sections, found by handle in constant time: split into shards by
 * handle, each a hash table (buckets of chained sections) with a lock of
 * its own, so that threads working on different sections seldom wait for
 * each other. Handles are handed out in sequence, so consecutive sections
 * fall in different shards, and those of one shard in different buckets.
 */
const uint32_t kShardBits = 6;
const uint32_t kShards = 1u << kShardBits;

struct alignas(64) Shard {
    hostlib::Lock lock;
    Section **ppBuckets = nullptr;
    uint32_t nBuckets = 0; /* a power of two, or 0 before the first section */
    uint32_t nSections = 0;
};

Shard g_shards[kShards];

Shard &ShardOf(uint32_t hSection) {
    return g_shards[hSection & (kShards - 1)];
}

Section **BucketOf(const Shard &shard, uint32_t hSection) {
    return &shard.ppBuckets[(hSection >> kShardBits) & (shard.nBuckets - 1)];
}

/* The section of a handle, or null; under its shard's lock. */
Section *FindSection(const Shard &shard, uint32_t hSection) {
    if (hSection == 0 || shard.nBuckets == 0)
        return nullptr;
    Section *pSection = *BucketOf(shard, hSection);
    while (pSection != nullptr && pSection->hSection != hSection)
        pSection = pSection->pNext;
    return pSection;
}

/*
 * Doubles the buckets once the sections outnumber them. Without memory for
 * that the chains just grow longer: a creation never fails for it.
 */
void GrowBuckets(Shard &shard) {
    if (shard.nSections < shard.nBuckets)
        return;
    uint32_t nOld = shard.nBuckets;
    uint32_t nNew = nOld == 0 ? 16 : nOld * 2;
    Section **ppOld = shard.ppBuckets;
    Section **ppNew = static_cast<Section **>(hostlib::HeapAlloc(nNew * sizeof(Section *)));
    if (ppNew == nullptr)
        return;
    for (uint32_t i = 0; i < nNew; ++i)
        ppNew[i] = nullptr;
    shard.ppBuckets = ppNew;
    shard.nBuckets = nNew;
    for (uint32_t i = 0; i < nOld; ++i) {
        while (Section *pSection = ppOld[i]) {
            ppOld[i] = pSection->pNext;
            Section **ppBucket = BucketOf(shard, pSection->hSection);
            pSection->pNext = *ppBucket;
            *ppBucket = pSection;
        }
    }
    hostlib::HeapFree(ppOld);
}

/*
 * Handles come from one counter, under a lock of their own: creating a
 * section is rare beside reading and writing one. After 2^32 creations the
 * counter wraps; 0 and the handles of live sections are skipped then.
 */
struct Handles {
    hostlib::Lock lock;
    uint32_t hLast = 0;
};

Handles g_handles;

/* settingsbook_fail_next_set: armed is read atomically by every write, so a write passes without a
 * lock. */
struct FailNextSet {
    hostlib::Lock lock;
    bool bArmed = false;
    int32_t nStatus = 0;
};

FailNextSet g_failNextSet;

hostlib::ObserverSlot<settingsbook_observer> g_observer;

using settingsbook_impl::SameKey;

/* Whether this write fails as settingsbook_fail_next_set asked, and with which status. */
bool TakeFailure(int32_t *pnStatus) {
    if (!__atomic_load_n(&g_failNextSet.bArmed, __ATOMIC_ACQUIRE))
        return false;
    hostlib::Guard guard(g_failNextSet.lock);
    if (!g_failNextSet.bArmed)
        return false;
    __atomic_store_n(&g_failNextSet.bArmed, false, __ATOMIC_RELAXED);
    *pnStatus = g_failNextSet.nStatus;
    return true;
}

size_t SizeOf(const char *pszText) {
    size_t nSize = 1;
    while (pszText[nSize - 1] != '\0')
        ++nSize;
    return nSize;
}

/* The texts one after the other, each with its NUL, in one block; null without memory. */
char *CopyTexts(const char *pszFirst, const char *pszSecond = nullptr) {
    size_t nFirst = SizeOf(pszFirst), nSecond = pszSecond != nullptr ? SizeOf(pszSecond) : 0;
    char *pszCopy = static_cast<char *>(hostlib::HeapAlloc(nFirst + nSecond));
    if (pszCopy == nullptr)
        return nullptr;
    for (size_t i = 0; i < nFirst; ++i)
        pszCopy[i] = pszFirst[i];
    for (size_t i = 0; i < nSecond; ++i)
        pszCopy[nFirst + i] = pszSecond[i];
    return pszCopy;
}

using settingsbook_impl::KeyHash;

/* The index slot that holds key's position, or the free slot where a key of hash nHash goes. */
Slot *SlotOf(const Section &section, uint32_t nHash, const char *key) {
    uint32_t nMask = section.nSlots - 1;
    for (uint32_t i = nHash & nMask;; i = (i + 1) & nMask) {
        Slot *pSlot = &section.pSlots[i];
        if (pSlot->nAt == 0 ||
            (pSlot->nHash == nHash && SameKey(section.pAttribs[pSlot->nAt - 1].pszKey, key)))
            return pSlot;
    }
}

/* Makes the index room for nAttribs keys, from the attributes held; false when out of memory. */
bool ReserveSlots(Section &section, uint32_t nAttribs) {
    if (nAttribs <= kScannedAttribs || nAttribs * 2 <= section.nSlots)
        return true;
    uint32_t nNew = section.nSlots == 0 ? 4 * kScannedAttribs : section.nSlots * 2;
    Slot *pNew = static_cast<Slot *>(hostlib::HeapAlloc(nNew * sizeof(Slot)));
    if (pNew == nullptr)
        return false;
    for (uint32_t i = 0; i < nNew; ++i)
        pNew[i] = Slot{0, 0};
    uint32_t nMask = nNew - 1;
    if (section.pSlots == nullptr) {
        for (uint32_t i = 0; i < section.nAttribs; ++i) {
            uint32_t nHash = KeyHash(section.pAttribs[i].pszKey);
            uint32_t j = nHash & nMask;
            while (pNew[j].nAt != 0)
                j = (j + 1) & nMask;
            pNew[j] = Slot{nHash, i + 1};
        }
    }
    /* The keys are distinct: each goes to the first free slot from its hash. */
    for (uint32_t i = 0; i < section.nSlots; ++i) {
        Slot slot = section.pSlots[i];
        if (slot.nAt == 0)
            continue;
        uint32_t j = slot.nHash & nMask;
        while (pNew[j].nAt != 0)
            j = (j + 1) & nMask;
        pNew[j] = slot;
    }
    hostlib::HeapFree(section.pSlots);
    section.pSlots = pNew;
    section.nSlots = nNew;
    return true;
}

/* Grows a section's attributes, and its index, to hold one more; false when out of memory. */
bool ReserveAttrib(Section &section) {
    if (!ReserveSlots(section, section.nAttribs + 1))
        return false;
    if (section.nAttribs < section.nCapacity)
        return true;
    uint32_t nNew = section.nCapacity == 0 ? 8 : section.nCapacity * 2;
    Attrib *pNew = static_cast<Attrib *>(hostlib::HeapAlloc(nNew * sizeof(Attrib)));
    if (pNew == nullptr)
        return false;
    for (uint32_t i = 0; i < section.nAttribs; ++i)
        pNew[i] = section.pAttribs[i];
    hostlib::HeapFree(section.pAttribs);
    section.pAttribs = pNew;
    section.nCapacity = nNew;
    return true;
}

Attrib *FindAttrib(Section &section, const char *key) {
    if (section.pSlots != nullptr) {
        uint32_t nAt = SlotOf(section, KeyHash(key), key)->nAt;
        return nAt != 0 ? &section.pAttribs[nAt - 1] : nullptr;
    }
    for (uint32_t i = 0; i < section.nAttribs; ++i) {
        if (SameKey(section.pAttribs[i].pszKey, key))
            return &section.pAttribs[i];
    }
    return nullptr;
}

int32_t SetAttrib(uint32_t hSection, const char *key, const char *value) {
    if (key == nullptr || value == nullptr)
        return SETTINGSBOOK_E_ARGUMENT;
    Shard &shard = ShardOf(hSection);
    hostlib::Guard guard(shard.lock);
    Section *pSection = FindSection(shard, hSection);
    if (pSection == nullptr)
        return SETTINGSBOOK_E_NO_SECTION;
    if (Attrib *pAttrib = FindAttrib(*pSection, key)) {
        char *pszValue = CopyTexts(value);
        if (pszValue == nullptr)
            return SETTINGSBOOK_E_NO_MEMORY;
        if (pAttrib->ValueHasItsOwnBlock())
            hostlib::HeapFree(pAttrib->pszValue);
        pAttrib->pszValue = pszValue;
        return SETTINGSBOOK_OK;
    }
    char *pszKey = CopyTexts(key, value);
    if (pszKey == nullptr || !ReserveAttrib(*pSection)) {
        hostlib::HeapFree(pszKey);
        return SETTINGSBOOK_E_NO_MEMORY;
    }
    pSection->pAttribs[pSection->nAttribs++] = Attrib{pszKey, pszKey + SizeOf(pszKey)};
    if (pSection->pSlots != nullptr) {
        uint32_t nHash = KeyHash(pszKey);
        *SlotOf(*pSection, nHash, pszKey) = Slot{nHash, pSection->nAttribs};
    }
    return SETTINGSBOOK_OK;
}

} // namespace

extern "C" {

SETTINGSBOOK_API char *HOSTLIB_CALL settingsbook_get_attrib(uint32_t hSection, const char *key) {
    char *pszValue = nullptr;
    if (key != nullptr) {
        Shard &shard = ShardOf(hSection);
        hostlib::Guard guard(shard.lock);
        if (Section *pSection = FindSection(shard, hSection)) {
            if (Attrib *pAttrib = FindAttrib(*pSection, key))
                pszValue = pAttrib->pszValue;
        }
    }
    g_observer.Tell<settingsbook_event>(SETTINGSBOOK_EVENT_GET, hSection, key, pszValue, 0);
    return pszValue;
}

SETTINGSBOOK_API int32_t HOSTLIB_CALL settingsbook_set_attrib(uint32_t hSection, const char *key,
                                                              const char *value) {
    int32_t status;
    if (!TakeFailure(&status))
        status = SetAttrib(hSection, key, value);
    g_observer.Tell<settingsbook_event>(SETTINGSBOOK_EVENT_SET, hSection, key, value, status);
    return status;
}

SETTINGSBOOK_API uint32_t HOSTLIB_CALL settingsbook_create_section(void) {
    Section *pSection = static_cast<Section *>(hostlib::HeapAlloc(sizeof(Section)));
    if (pSection == nullptr)
        return 0;
    hostlib::Guard handles(g_handles.lock);
    for (;;) {
        uint32_t hSection = ++g_handles.hLast;
        if (hSection == 0)
            continue;
        Shard &shard = ShardOf(hSection);
        hostlib::Guard guard(shard.lock);
        if (FindSection(shard, hSection) != nullptr)
            continue;
        GrowBuckets(shard);
        if (shard.nBuckets == 0) {
            hostlib::HeapFree(pSection);
            return 0;
        }
        Section **ppBucket = BucketOf(shard, hSection);
        *pSection = Section{hSection, *ppBucket, nullptr, 0, 0, nullptr, 0};
        *ppBucket = pSection;
        ++shard.nSections;
        return hSection;
    }
}

SETTINGSBOOK_API int32_t HOSTLIB_CALL settingsbook_remove_section(uint32_t hSection) {
    Section *pSection = nullptr;
    {
        Shard &shard = ShardOf(hSection);
        hostlib::Guard guard(shard.lock);
        pSection = FindSection(shard, hSection);
        if (pSection == nullptr)
            return SETTINGSBOOK_E_NO_SECTION;
        Section **ppLink = BucketOf(shard, hSection);
        while (*ppLink != pSection)
            ppLink = &(*ppLink)->pNext;
        *ppLink = pSection->pNext;
        --shard.nSections;
    }
    for (uint32_t i = 0; i < pSection->nAttribs; ++i)
        pSection->pAttribs[i].Free();
    hostlib::HeapFree(pSection->pAttribs);
    hostlib::HeapFree(pSection->pSlots);
    hostlib::HeapFree(pSection);
    return SETTINGSBOOK_OK;
}

SETTINGSBOOK_API uint32_t HOSTLIB_CALL settingsbook_attrib_count(uint32_t hSection) {
    Shard &shard = ShardOf(hSection);
    hostlib::Guard guard(shard.lock);
    Section *pSection = FindSection(shard, hSection);
    return pSection != nullptr ? pSection->nAttribs : 0;
}

SETTINGSBOOK_API int32_t HOSTLIB_CALL settingsbook_attrib_at(uint32_t hSection, uint32_t index,
                                                             const char **pKey,
                                                             const char **pValue) {
    if (pKey == nullptr || pValue == nullptr)
        return SETTINGSBOOK_E_ARGUMENT;
    Shard &shard = ShardOf(hSection);
    hostlib::Guard guard(shard.lock);
    Section *pSection = FindSection(shard, hSection);
    if (pSection == nullptr)
        return SETTINGSBOOK_E_NO_SECTION;
    if (index >= pSection->nAttribs)
        return SETTINGSBOOK_E_RANGE;
    *pKey = pSection->pAttribs[index].pszKey;
    *pValue = pSection->pAttribs[index].pszValue;
    return SETTINGSBOOK_OK;
}

SETTINGSBOOK_API void HOSTLIB_CALL settingsbook_fail_next_set(int32_t status) {
    hostlib::Guard guard(g_failNextSet.lock);
    g_failNextSet.nStatus = status;
    __atomic_store_n(&g_failNextSet.bArmed, true, __ATOMIC_RELEASE);
}

SETTINGSBOOK_API void HOSTLIB_CALL settingsbook_set_last_handle(uint32_t hLast) {
    hostlib::Guard guard(g_handles.lock);
    g_handles.hLast = hLast;
}

SETTINGSBOOK_API void HOSTLIB_CALL settingsbook_set_observer(settingsbook_observer observe,
                                                             void *pContext) {
    g_observer.Set(observe, pContext);
}
}
