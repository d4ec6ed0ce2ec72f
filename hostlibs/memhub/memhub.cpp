/* memhub/memhub.cpp - the host allocator: C heap blocks with a ledger and fault injection. */
#include "memhub/memhub_control.h"

#include "common/fail_countdown.h"
#include "common/observer_slot.h"
#include "common/platform.h"
#include "common/pointer_table.h"

/*
 * In guard mode a block is a part of a larger C heap block, so a hosted
 * Linux build tells the memory checkers which bytes the owner may touch:
 * the guard bytes and the held-back freed blocks are out of bounds for them.
 */
#if defined(__linux__) && defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define MEMHUB_HAVE_VALGRIND 1
#endif
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEMHUB_HAVE_ASAN 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define MEMHUB_HAVE_ASAN 1
#endif
#if defined(MEMHUB_HAVE_ASAN) && defined(__linux__)
#include <sanitizer/asan_interface.h>
#else
#undef MEMHUB_HAVE_ASAN
#endif

namespace {

/*
 * The ledger: every live block with its requested size, split into shards
 * that each have a lock of their own, so that threads allocating at once
 * seldom wait for each other. A block's shard follows from the 64 MiB
 * region it lies in: in a 64-bit process glibc's C heap gives each thread
 * an area of its own, aligned to 64 MiB, so a thread's blocks, and its
 * shard's lock and counts, stay to that thread, and the areas of different
 * threads take different shards (a hash of the address would let two
 * threads meet in one shard now and then, and wait there). In a 32-bit
 * process glibc's areas are 1 MiB, so threads may share a shard there, as
 * with any other heap: it still works, with less to gain. Blocks are taken
 * from the C heap and given back to it outside the shard locks; only a
 * shard's own table grows under its lock.
 */
struct BlockInfo {
    uint32_t nBytes;
    uint32_t bGuarded; /* taken in guard mode: the block lies MEMHUB_GUARD_BYTES into its C block */
};
using Ledger = hostlib::PointerTable<BlockInfo>;

/*
 * A shard's part of the counts of memhub_stats (the last bad free is kept
 * once, for all). They change under the shard's lock and are read without
 * it (Read), so that memhub_get_stats, which tests call after nearly every
 * step, takes no lock at all; it adds them up. Each count is aligned to its
 * size, which 32-bit targets do not do by themselves, so that it can be
 * read atomically there too.
 */
struct Count {
    alignas(8) uint64_t n;
};

struct Counts {
    Count nAllocCalls;
    Count nFailedAllocs;
    Count nFreeCalls;
    Count nBadFrees;
    Count nLiveBlocks;
    Count nLiveBytes;
};

/* Under the shard's lock. */
void Store(Count &count, uint64_t nValue) {
    __atomic_store_n(&count.n, nValue, __ATOMIC_RELAXED);
}

uint64_t Read(const Count &count) {
    return __atomic_load_n(&count.n, __ATOMIC_RELAXED);
}

struct alignas(64) Shard {
    hostlib::Lock lock;
    Ledger ledger;
    Counts counts = {};
    bool bUsed = false; /* has held a block or counted a call */
};

const size_t kShardBits = 6;
const size_t kShards = size_t(1) << kShardBits;
const size_t kRegionShift = 26;

Shard g_shards[kShards];

/*
 * The shards in use, one bit each, so that the calls that visit every shard
 * (the counts, the ledger check) visit only those: a program's blocks lie
 * in a few regions, and tests read the counts after nearly every call.
 */
uint32_t g_usedShards[kShards / 32];

/* Under the shard's lock, before it holds a block or counts a call. */
void MarkUsed(Shard &shard) {
    if (shard.bUsed)
        return;
    shard.bUsed = true;
    size_t i = static_cast<size_t>(&shard - g_shards);
    __atomic_fetch_or(&g_usedShards[i / 32], 1u << (i % 32), __ATOMIC_RELEASE);
}

template <typename Visit> void ForEachUsedShard(Visit visit) {
    for (size_t w = 0; w < kShards / 32; ++w) {
        uint32_t nBits = __atomic_load_n(&g_usedShards[w], __ATOMIC_ACQUIRE);
        for (size_t b = 0; b < 32; ++b) {
            if ((nBits & (1u << b)) != 0)
                visit(g_shards[w * 32 + b]);
        }
    }
}

/* The shard of a block; a failed allocation (null) and a free of null count in one of them too. */
Shard &ShardOf(const void *pBlock) {
    uintptr_t nRegion = reinterpret_cast<uintptr_t>(pBlock) >> kRegionShift;
    return g_shards[nRegion & (kShards - 1)];
}

/* The last bad free, written atomically by whichever shard saw it. */
void *g_pLastBadFree = nullptr;

/*
 * Fault injection. The countdown is consulted only while a failure is
 * armed; bArmed, read atomically by every allocation, says so, so that
 * allocations pass the injector without a lock when none is set.
 */
struct Injector {
    hostlib::Lock lock;
    hostlib::FailCountdown countdown;
    bool bArmed = false;
};

Injector g_injector;

/* Whether the injector fails this allocation. */
bool InjectFailure() {
    if (!__atomic_load_n(&g_injector.bArmed, __ATOMIC_ACQUIRE))
        return false;
    hostlib::Guard guard(g_injector.lock);
    bool bFail = g_injector.countdown.Next();
    __atomic_store_n(&g_injector.bArmed, g_injector.countdown.Armed(), __ATOMIC_RELEASE);
    return bFail;
}

void ArmInjector(uint32_t k, bool bPersistent) {
    hostlib::Guard guard(g_injector.lock);
    g_injector.countdown.Set(k, bPersistent);
    __atomic_store_n(&g_injector.bArmed, g_injector.countdown.Armed(), __ATOMIC_RELEASE);
}

/* A freed guarded block, held back so that a late write to it shows. */
struct HeldBlock {
    uint8_t *pRaw; /* its C heap block, which starts with the front guard */
    uint32_t nBytes;
};

const size_t kGuard = MEMHUB_GUARD_BYTES;
const size_t kHeldBytesMax = 1u << 20; /* bigger blocks are not held back */

/* Guard mode: its switch, its fault counts and the held-back blocks, under one lock. */
struct Guards {
    hostlib::Lock lock;
    bool bOn = false; /* read atomically by memhub_alloc */
    memhub_guard_stats stats = {};
    /* The held-back blocks form a ring, the oldest at nHeldFirst. */
    HeldBlock held[MEMHUB_QUARANTINE_BLOCKS] = {};
    size_t nHeldFirst = 0;
    size_t nHeld = 0;
    size_t nHeldBytes = 0;
};

Guards g_guards;

hostlib::ObserverSlot<memhub_observer> g_observer;

/*
 * What the memory checkers may let the owner of a block touch. A checker's
 * request is a record on the stack whose address goes to the checker, so
 * these stay out of line: the record (and the stack-protector check it brings)
 * is then in their frames alone, and memhub_alloc and memhub_free, which
 * reach them only for guarded blocks, keep plain frames.
 */
__attribute__((noinline)) void HideBytes(uint8_t *p, size_t n) {
#ifdef MEMHUB_HAVE_VALGRIND
    VALGRIND_MAKE_MEM_NOACCESS(p, n);
#endif
#ifdef MEMHUB_HAVE_ASAN
    ASAN_POISON_MEMORY_REGION(p, n);
#endif
    (void)p;
    (void)n;
}

__attribute__((noinline)) void ExposeBytes(uint8_t *p, size_t n) {
#ifdef MEMHUB_HAVE_ASAN
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#endif
#ifdef MEMHUB_HAVE_VALGRIND
    VALGRIND_MAKE_MEM_DEFINED(p, n);
#endif
    (void)p;
    (void)n;
}

/* Fresh bytes carry a pattern, yet a checker still treats them as unwritten. */
__attribute__((noinline)) void ForgetBytes(uint8_t *p, size_t n) {
#ifdef MEMHUB_HAVE_VALGRIND
    VALGRIND_MAKE_MEM_UNDEFINED(p, n);
#endif
    (void)p;
    (void)n;
}

void Fill(uint8_t *p, size_t n, uint8_t byFill) {
    for (size_t i = 0; i < n; ++i)
        p[i] = byFill;
}

/* Whether all n bytes at p hold byFill; they are set to it again either way. */
bool Holds(uint8_t *p, size_t n, uint8_t byFill) {
    bool bIntact = true;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != byFill) {
            bIntact = false;
            p[i] = byFill;
        }
    }
    return bIntact;
}

/* Counts one guard fault; under the guard lock. Returns 1, the faults found. */
uint32_t ReportFault(uint64_t *pnCount, void *pBlock) {
    ++*pnCount;
    g_guards.stats.pLastCorrupt = pBlock;
    return 1;
}

/* A guarded block: its guards and its own bytes, and C heap block at pBlock - kGuard. */
uint8_t *GuardedAlloc(uint32_t nBytes) {
    size_t nTotal = static_cast<size_t>(nBytes) + 2 * kGuard;
    if (nTotal < nBytes)
        return nullptr; /* a 32-bit size_t cannot hold the guards */
    uint8_t *pRaw = static_cast<uint8_t *>(hostlib::HeapAlloc(nTotal));
    if (pRaw == nullptr)
        return nullptr;
    uint8_t *pBlock = pRaw + kGuard;
    Fill(pRaw, kGuard, MEMHUB_GUARD_FILL);
    Fill(pBlock, nBytes, MEMHUB_FRESH_FILL);
    Fill(pBlock + nBytes, kGuard, MEMHUB_GUARD_FILL);
    HideBytes(pRaw, kGuard);
    HideBytes(pBlock + nBytes, kGuard);
    ForgetBytes(pBlock, nBytes);
    return pBlock;
}

/* Gives a block that has left the ledger, or never entered it, back to the C heap. */
void Discard(void *pBlock, uint32_t nBytes, bool bGuarded) {
    if (!bGuarded) {
        hostlib::HeapFree(pBlock);
        return;
    }
    uint8_t *pRaw = static_cast<uint8_t *>(pBlock) - kGuard;
    ExposeBytes(pRaw, nBytes + 2 * kGuard);
    hostlib::HeapFree(pRaw);
}

/* Enters a new block in its shard; false when the shard's table cannot grow. */
bool Record(void *pBlock, uint32_t nBytes, bool bGuarded) {
    Shard &shard = ShardOf(pBlock);
    hostlib::Guard guard(shard.lock);
    if (!shard.ledger.Reserve())
        return false;
    MarkUsed(shard);
    shard.ledger.Add(pBlock, BlockInfo{nBytes, bGuarded ? 1u : 0u});
    Store(shard.counts.nAllocCalls, shard.counts.nAllocCalls.n + 1);
    Store(shard.counts.nLiveBlocks, shard.counts.nLiveBlocks.n + 1);
    Store(shard.counts.nLiveBytes, shard.counts.nLiveBytes.n + nBytes);
    return true;
}

/* Reports a changed guard of a live block; under the guard lock. Returns the faults found. */
uint32_t CheckGuards(uint8_t *pBlock, uint32_t nBytes) {
    uint8_t *pRaw = pBlock - kGuard;
    ExposeBytes(pRaw, kGuard);
    ExposeBytes(pBlock + nBytes, kGuard);
    bool bIntact = Holds(pRaw, kGuard, MEMHUB_GUARD_FILL);
    bIntact = Holds(pBlock + nBytes, kGuard, MEMHUB_GUARD_FILL) && bIntact;
    HideBytes(pRaw, kGuard);
    HideBytes(pBlock + nBytes, kGuard);
    return bIntact ? 0 : ReportFault(&g_guards.stats.nOverruns, pBlock);
}

/* Reports a write to a held-back block since its free; under the guard lock. */
uint32_t CheckHeld(const HeldBlock &held) {
    uint8_t *pBlock = held.pRaw + kGuard;
    size_t nTotal = held.nBytes + 2 * kGuard;
    ExposeBytes(held.pRaw, nTotal);
    bool bIntact = Holds(held.pRaw, kGuard, MEMHUB_GUARD_FILL);
    bIntact = Holds(pBlock, held.nBytes, MEMHUB_FREED_FILL) && bIntact;
    bIntact = Holds(pBlock + held.nBytes, kGuard, MEMHUB_GUARD_FILL) && bIntact;
    HideBytes(held.pRaw, nTotal);
    return bIntact ? 0 : ReportFault(&g_guards.stats.nFreedWrites, pBlock);
}

/* Checks the oldest held-back block and gives it back to the C heap; under the guard lock. */
uint32_t ReleaseOldestHeld() {
    HeldBlock &held = g_guards.held[g_guards.nHeldFirst];
    uint32_t nFaults = CheckHeld(held);
    Discard(held.pRaw + kGuard, held.nBytes, true);
    g_guards.nHeldBytes -= held.nBytes;
    held = HeldBlock{nullptr, 0};
    g_guards.nHeldFirst = (g_guards.nHeldFirst + 1) % MEMHUB_QUARANTINE_BLOCKS;
    --g_guards.nHeld;
    return nFaults;
}

/*
 * Frees a guarded block, out of the ledger already: checks it, fills it and
 * holds it back. Once guard mode is off nothing is held back any more: a
 * block taken while it was on is checked and goes back at once.
 */
uint32_t GuardedFree(uint8_t *pBlock, uint32_t nBytes) {
    hostlib::Guard guard(g_guards.lock);
    uint32_t nFaults = CheckGuards(pBlock, nBytes);
    if (!g_guards.bOn || nBytes > kHeldBytesMax) {
        Discard(pBlock, nBytes, true);
        return nFaults;
    }
    uint8_t *pRaw = pBlock - kGuard;
    while (g_guards.nHeld == MEMHUB_QUARANTINE_BLOCKS ||
           (g_guards.nHeld > 0 && g_guards.nHeldBytes + nBytes > kHeldBytesMax))
        nFaults += ReleaseOldestHeld();
    Fill(pBlock, nBytes, MEMHUB_FREED_FILL);
    HideBytes(pRaw, nBytes + 2 * kGuard);
    size_t nSlot = (g_guards.nHeldFirst + g_guards.nHeld) % MEMHUB_QUARANTINE_BLOCKS;
    g_guards.held[nSlot] = HeldBlock{pRaw, nBytes};
    ++g_guards.nHeld;
    g_guards.nHeldBytes += nBytes;
    return nFaults;
}

} // namespace

extern "C" {

MEMHUB_API void *HOSTLIB_CALL memhub_alloc(uint32_t nBytes) {
    void *pBlock = nullptr;
    bool bInjected = InjectFailure();
    if (!bInjected) {
        bool bGuarded = __atomic_load_n(&g_guards.bOn, __ATOMIC_RELAXED);
        pBlock = bGuarded ? GuardedAlloc(nBytes) : hostlib::HeapAlloc(nBytes);
        if (pBlock != nullptr && !Record(pBlock, nBytes, bGuarded)) {
            Discard(pBlock, nBytes, bGuarded);
            pBlock = nullptr;
        }
    }
    if (pBlock == nullptr) {
        Shard &shard = ShardOf(nullptr);
        hostlib::Guard guard(shard.lock);
        MarkUsed(shard);
        Store(shard.counts.nAllocCalls, shard.counts.nAllocCalls.n + 1);
        Store(shard.counts.nFailedAllocs, shard.counts.nFailedAllocs.n + 1);
    }
    if (bInjected)
        memhub_fault_fired();
    g_observer.Tell<memhub_event>(MEMHUB_EVENT_ALLOC, nBytes, pBlock, 0);
    return pBlock;
}

MEMHUB_API void HOSTLIB_CALL memhub_free(void *pBlock) {
    uint32_t nBytes = 0;
    bool bBad = false;
    bool bGuarded = false;
    {
        Shard &shard = ShardOf(pBlock);
        hostlib::Guard guard(shard.lock);
        MarkUsed(shard);
        Store(shard.counts.nFreeCalls, shard.counts.nFreeCalls.n + 1);
        if (Ledger::Entry *pEntry = shard.ledger.Find(pBlock)) {
            nBytes = pEntry->info.nBytes;
            bGuarded = pEntry->info.bGuarded != 0;
            shard.ledger.Remove(pEntry);
            Store(shard.counts.nLiveBlocks, shard.counts.nLiveBlocks.n - 1);
            Store(shard.counts.nLiveBytes, shard.counts.nLiveBytes.n - nBytes);
        } else {
            /* Never handed out, or already freed: told, not acted on. */
            bBad = true;
            Store(shard.counts.nBadFrees, shard.counts.nBadFrees.n + 1);
            __atomic_store_n(&g_pLastBadFree, pBlock, __ATOMIC_RELAXED);
        }
    }
    uint32_t nFaults = 0;
    if (bGuarded)
        nFaults = GuardedFree(static_cast<uint8_t *>(pBlock), nBytes);
    else if (!bBad)
        hostlib::HeapFree(pBlock);
    if (bBad || nFaults > 0)
        memhub_fault_fired();
    g_observer.Tell<memhub_event>(MEMHUB_EVENT_FREE, nBytes, pBlock, bBad ? 1 : 0);
}

MEMHUB_API void HOSTLIB_CALL memhub_get_stats(memhub_stats *pStats) {
    if (pStats == nullptr)
        return;
    memhub_stats stats = {};
    ForEachUsedShard([&](const Shard &shard) {
        stats.nAllocCalls += Read(shard.counts.nAllocCalls);
        stats.nFailedAllocs += Read(shard.counts.nFailedAllocs);
        stats.nFreeCalls += Read(shard.counts.nFreeCalls);
        stats.nBadFrees += Read(shard.counts.nBadFrees);
        stats.nLiveBlocks += Read(shard.counts.nLiveBlocks);
        stats.nLiveBytes += Read(shard.counts.nLiveBytes);
    });
    stats.pLastBadFree = __atomic_load_n(&g_pLastBadFree, __ATOMIC_RELAXED);
    *pStats = stats;
}

MEMHUB_API void HOSTLIB_CALL memhub_reset_counts(void) {
    ForEachUsedShard([](Shard &shard) {
        hostlib::Guard guard(shard.lock);
        Store(shard.counts.nAllocCalls, 0);
        Store(shard.counts.nFailedAllocs, 0);
        Store(shard.counts.nFreeCalls, 0);
        Store(shard.counts.nBadFrees, 0);
    });
    __atomic_store_n(&g_pLastBadFree, nullptr, __ATOMIC_RELAXED);
    hostlib::Guard guard(g_guards.lock);
    g_guards.stats = memhub_guard_stats{0, 0, nullptr};
}

MEMHUB_API int HOSTLIB_CALL memhub_block_size(const void *pBlock, uint32_t *pnBytes) {
    if (pnBytes == nullptr)
        return 0;
    Shard &shard = ShardOf(pBlock);
    hostlib::Guard guard(shard.lock);
    Ledger::Entry *pEntry = shard.ledger.Find(pBlock);
    if (pEntry == nullptr)
        return 0;
    *pnBytes = pEntry->info.nBytes;
    return 1;
}

MEMHUB_API void HOSTLIB_CALL memhub_for_each_live(memhub_visitor visit, void *pContext) {
    if (visit == nullptr)
        return;
    ForEachUsedShard([&](Shard &shard) {
        hostlib::Guard guard(shard.lock);
        shard.ledger.ForEach(
            [&](const Ledger::Entry &entry) { visit(pContext, entry.pBlock, entry.info.nBytes); });
    });
}

MEMHUB_API void HOSTLIB_CALL memhub_fail_nth(uint32_t k) {
    ArmInjector(k, false);
}

MEMHUB_API void HOSTLIB_CALL memhub_fail_from(uint32_t k) {
    ArmInjector(k, true);
}

MEMHUB_API void HOSTLIB_CALL memhub_fail_none(void) {
    ArmInjector(0, false);
}

MEMHUB_API void HOSTLIB_CALL memhub_set_guards(int bOn) {
    uint32_t nFaults = 0;
    {
        hostlib::Guard guard(g_guards.lock);
        __atomic_store_n(&g_guards.bOn, bOn != 0, __ATOMIC_RELAXED);
        if (bOn == 0) {
            while (g_guards.nHeld > 0)
                nFaults += ReleaseOldestHeld();
        }
    }
    if (nFaults > 0)
        memhub_fault_fired();
}

MEMHUB_API void HOSTLIB_CALL memhub_get_guard_stats(memhub_guard_stats *pStats) {
    if (pStats == nullptr)
        return;
    hostlib::Guard guard(g_guards.lock);
    *pStats = g_guards.stats;
}

MEMHUB_API uint32_t HOSTLIB_CALL memhub_check_ledger(void) {
    uint32_t nFaults = 0;
    ForEachUsedShard([&](Shard &shard) {
        hostlib::Guard guard(shard.lock);
        hostlib::Guard guards(g_guards.lock);
        shard.ledger.ForEach([&](const Ledger::Entry &entry) {
            if (entry.info.bGuarded != 0)
                nFaults += CheckGuards(static_cast<uint8_t *>(entry.pBlock), entry.info.nBytes);
        });
    });
    {
        hostlib::Guard guard(g_guards.lock);
        for (size_t i = 0; i < g_guards.nHeld; ++i)
            nFaults +=
                CheckHeld(g_guards.held[(g_guards.nHeldFirst + i) % MEMHUB_QUARANTINE_BLOCKS]);
    }
    if (nFaults > 0)
        memhub_fault_fired();
    return nFaults;
}

MEMHUB_API void HOSTLIB_CALL memhub_fault_fired(void) {
    /* Deliberately empty. */
}

MEMHUB_API void HOSTLIB_CALL memhub_set_observer(memhub_observer observe, void *pContext) {
    g_observer.Set(observe, pContext);
}
}
