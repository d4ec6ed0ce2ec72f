// internals/segmented_queue_test.cpp - the queue: memory traffic, failures, behaviour, positions.
#include "memory/segmented_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <random>
#include <vector>

#include "internals/recording_allocator.h"
#include "memhub/memhub_control.h"
#include "support/ledger_test.h"

namespace attrplug_test {
namespace {

using Call = RecordingAllocator::Call;
using ::testing::ElementsAre;

// The first item goes to slot 2048, so the first block takes only 2048 items (slots 2048 to 4095)
// before the next block is needed. Later blocks fill from slot 0 and take 4096.
constexpr uint32_t kHalf = kSegmentedQueueBlockSize / 2;

// Index of the position's block in the map. The position must belong to q as it is now: after a
// map replacement, an old position would be measured against the wrong array.
ptrdiff_t Entry(const SegmentedQueue &q, const SegmentedQueueIterator &it) {
    return it.m_ppNode - q.Map();
}

// Offset in items, not bytes, from the start of the position's block.
ptrdiff_t Slot(const SegmentedQueueIterator &it) {
    return it.m_pCur - it.m_pFirst;
}

// The block size must be 0 too. That tells a queue that was emptied by pops from a new one, whose
// positions are null but already carry 4096.
bool IsReset(const SegmentedQueueIterator &it) {
    return it.m_byReserved == 0 && it.m_pCur == nullptr && it.m_pFirst == nullptr &&
           it.m_pLast == nullptr && it.m_ppNode == nullptr && it.m_nBlockSize == 0;
}

// Reads the items front to back through a copy of the front position, so the queue itself is not
// moved.
std::vector<uint32_t> Items(const SegmentedQueue &q) {
    std::vector<uint32_t> items;
    // The loop ends on a distance of 0, so an empty queue gives an empty vector and no null
    // position is read.
    for (SegmentedQueueIterator it(q.Begin()); q.End() - it != 0; ++it)
        items.push_back(*it);
    return items;
}

// Pushes nFirst, nFirst + 1 and so on, so that an item's value tells its place in the queue. A
// failed push ends this helper only; the calling test runs on with fewer items.
void PushRange(SegmentedQueue &q, uint32_t nFirst, uint32_t nItems) {
    for (uint32_t i = 0; i < nItems; ++i) {
        uint32_t item = nFirst + i;
        ASSERT_TRUE(q.PushBack(item));
    }
}

// Everything a failed push must leave as it was.
struct Snapshot {
    uint32_t nCount;
    // Compared by address, so a map replaced by an equal copy still counts as a change.
    uint32_t **ppMap;
    uint32_t nMapSize;
    uint32_t *pBeginCur, *pEndCur;
    uint32_t **ppBeginNode, **ppEndNode;
    std::vector<uint32_t *> blocks; // the map entries in use
    std::vector<uint32_t> items;
    std::vector<uint32_t> backTail; // the unused slots of the back block
};

// Copies the block pointers and item values out of the queue, so the snapshot stays valid for
// comparison after the queue has changed.
Snapshot Take(const SegmentedQueue &q) {
    Snapshot s{q.Count(),
               q.Map(),
               q.MapSize(),
               q.Begin().m_pCur,
               q.End().m_pCur,
               q.Begin().m_ppNode,
               q.End().m_ppNode,
               {},
               {},
               {}};
    // An empty queue has null positions, and the ranges below would read through them.
    if (q.Count() != 0) {
        // The end position's own block is in use even when no item has reached it, hence the + 1.
        s.blocks.assign(q.Begin().m_ppNode, q.End().m_ppNode + 1);
        // m_pLast is one past the block's last slot. With 2047 items pushed, the end stands at
        // slot 4095 and this range holds exactly that one slot, where a push that stored its item
        // before failing would show.
        s.backTail.assign(q.End().m_pCur, q.End().m_pLast);
    }
    s.items = Items(q);
    return s;
}

// Pointers are compared as addresses and vectors by content, so equal items in other blocks do not
// make two snapshots equal.
bool operator==(const Snapshot &a, const Snapshot &b) {
    return a.nCount == b.nCount && a.ppMap == b.ppMap && a.nMapSize == b.nMapSize &&
           a.pBeginCur == b.pBeginCur && a.pEndCur == b.pEndCur && a.ppBeginNode == b.ppBeginNode &&
           a.ppEndNode == b.ppEndNode && a.blocks == b.blocks && a.items == b.items &&
           a.backTail == b.backTail;
}

class QueueTest : public HeapLedgersTest {
protected:
    // Counts the calls recorded since the last ClearCalls. Requests that failed are recorded as
    // well and are counted too.
    size_t CountCalls(RecordingAllocator::Kind eKind) const {
        size_t n = 0;
        for (const Call &c : m_alloc.Calls())
            n += c.eKind == eKind;
        return n;
    }

    // As a fixture member it outlives the queues, which are locals of the test bodies and still
    // give their memory back through it when they end.
    RecordingAllocator m_alloc;
};

// The positions know the block size before any memory is taken, and making the queue asks the
// allocator for nothing.
TEST_F(QueueTest, ANewQueueHoldsNothing) {
    SegmentedQueue q(&m_alloc);
    EXPECT_EQ(q.Count(), 0u);
    EXPECT_EQ(q.Map(), nullptr);
    EXPECT_EQ(q.BlockSize(), 4096u);
    EXPECT_EQ(q.Begin().m_nBlockSize, 4096u);
    EXPECT_EQ(q.End().m_nBlockSize, 4096u);
    EXPECT_EQ(q.Begin().m_pCur, nullptr);
    EXPECT_EQ(q.BlockAllocator(), &m_alloc);
    EXPECT_EQ(q.MapAllocator(), &m_alloc);
    EXPECT_TRUE(q.CheckInvariants());
    EXPECT_TRUE(m_alloc.Calls().empty());
}

// The first push's memory (a block of 4096 items, a map of 1024 entries) and
// where its item goes (entry 512, slot 2048), which no host sees.
TEST_F(QueueTest, TheFirstItemGoesToTheMiddleOfTheMiddleBlock) {
    SegmentedQueue q(&m_alloc);
    uint32_t item = 0xCAFE;
    ASSERT_TRUE(q.PushBack(item));
    // This refers to the live record, so calls made later would appear in it as well.
    const std::vector<Call> &calls = m_alloc.Calls();
    // An assertion that stops the test, because the lines below index both calls. The block is
    // asked for before the map.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].eKind, RecordingAllocator::kAllocateBlock);
    EXPECT_EQ(calls[0].nElementSize, 4u);
    EXPECT_EQ(calls[0].nElementCount, 4096u);
    EXPECT_EQ(calls[0].pOwner, &q);
    EXPECT_EQ(calls[1].eKind, RecordingAllocator::kAllocateMap);
    EXPECT_EQ(calls[1].nElementSize, sizeof(uint32_t *)); // 4 on the 32-bit target
    EXPECT_EQ(calls[1].nElementCount, 1024u);
    EXPECT_EQ(calls[1].pOwner, &q);

    EXPECT_EQ(q.Map(), calls[1].pStorage);
    EXPECT_EQ(q.MapSize(), 1024u);
    // Entry 512 is the middle of 1024 entries, as slot 2048 is the middle of 4096 items. That
    // leaves room on both sides.
    EXPECT_EQ(q.Map()[512], calls[0].pStorage);
    EXPECT_EQ(Entry(q, q.Begin()), 512);
    EXPECT_EQ(Slot(q.Begin()), 2048);
    EXPECT_EQ(Entry(q, q.End()), 512);
    // The end is one past the item: stored in slot 2048, it leaves the end at 2049.
    EXPECT_EQ(Slot(q.End()), 2049);
    EXPECT_EQ(*q.Begin(), 0xCAFEu);
    // The block was poisoned by the allocator; the queue cleared all of it.
    const uint32_t *pBlock = static_cast<const uint32_t *>(calls[0].pStorage);
    // Slot 2048 holds the item; any other slot with poison left in it would fail here.
    for (uint32_t i = 0; i < 4096; ++i) {
        if (i != 2048) {
            ASSERT_EQ(pBlock[i], 0u) << "slot " << i;
        }
    }
    // The map is not cleared: its other entries keep the allocator's bytes.
    EXPECT_EQ(reinterpret_cast<const unsigned char *>(q.Map())[0], RecordingAllocator::kPoison);
    EXPECT_TRUE(q.CheckInvariants());
}

// The end position does not rest past a full block. The push that fills the last slot also fetches
// the next block, so that push can fail although its own slot was free.
TEST_F(QueueTest, TheBlockThatFillsIsFollowedByAFreshOneAtOnce) {
    SegmentedQueue q(&m_alloc);
    // 2047 items take slots 2048 to 4094 and leave one slot free.
    PushRange(q, 0, kHalf - 1);
    EXPECT_EQ(CountCalls(RecordingAllocator::kAllocateBlock), 1u);
    PushRange(q, kHalf - 1, 1); // the 2048th item fills slot 4095
    ASSERT_EQ(CountCalls(RecordingAllocator::kAllocateBlock), 2u);
    // The new block is the last call recorded, since the map still had entry 513 free and needed
    // no replacement.
    EXPECT_EQ(q.Map()[513], m_alloc.Calls().back().pStorage);
    EXPECT_EQ(Entry(q, q.End()), 513);
    EXPECT_EQ(Slot(q.End()), 0);
    EXPECT_EQ(q.Count(), 2048u);
    EXPECT_TRUE(q.CheckInvariants());
}

TEST_F(QueueTest, TheMapIsFirstReplacedWhenEntry1023Fills) {
    SegmentedQueue q(&m_alloc);
    // Entry 512 holds 2048 items and entries 513 to 1023 are 511 full blocks of 4096, which makes
    // 2,095,104 items. The push that completes them needs entry 1024, which the map does not have.
    constexpr uint32_t kReplacedAt = 2048 + 511 * 4096; // 2,095,104
    PushRange(q, 0, kReplacedAt - 1);
    ASSERT_EQ(CountCalls(RecordingAllocator::kAllocateMap), 1u);
    // Kept only to compare addresses; the push below frees this map.
    uint32_t **ppOldMap = q.Map();
    uint32_t *pFrontBlock = ppOldMap[512];
    uint32_t *pFrontCur = q.Begin().m_pCur;
    // The entries are copied now because the old map is gone by the time they are compared.
    std::vector<uint32_t *> inUse(ppOldMap + 512, ppOldMap + 1024);
    // Leaves only the calls of the single push that follows, so that they can be indexed from 0.
    m_alloc.ClearCalls();

    PushRange(q, kReplacedAt - 1, 1);
    const std::vector<Call> &calls = m_alloc.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].eKind, RecordingAllocator::kAllocateBlock);
    EXPECT_EQ(calls[1].eKind, RecordingAllocator::kAllocateMap);
    EXPECT_EQ(calls[1].nElementCount, 1024u); // 2 * 512 blocks in use
    // The old map goes back only after the new one has been obtained, so a failed request can
    // still leave the old one in place.
    EXPECT_EQ(calls[2].eKind, RecordingAllocator::kFreeMap);
    EXPECT_EQ(calls[2].pStorage, ppOldMap);

    EXPECT_EQ(q.Map(), calls[1].pStorage);
    EXPECT_EQ(q.MapSize(), 1024u);
    // The 512 entries are centred in the new map: (1024 - 512) / 2 = 256, so they lie in 256 to
    // 767 and the fresh block follows at 768.
    EXPECT_EQ(std::vector<uint32_t *>(q.Map() + 256, q.Map() + 768), inUse);
    EXPECT_EQ(q.Map()[768], calls[0].pStorage);
    EXPECT_EQ(Entry(q, q.Begin()), 256);
    EXPECT_EQ(q.Begin().m_pFirst, pFrontBlock);
    // Only the map moves. The blocks and the items in them keep their addresses, so the front
    // differs in its map entry alone.
    EXPECT_EQ(q.Begin().m_pCur, pFrontCur);
    EXPECT_EQ(Entry(q, q.End()), 768);
    EXPECT_EQ(Slot(q.End()), 0);
    EXPECT_EQ(q.Count(), kReplacedAt);
    EXPECT_TRUE(q.CheckInvariants());
    EXPECT_EQ(*q.Begin(), 0u);
}

TEST_F(QueueTest, PoppingTheOnlyItemGivesEverythingBack) {
    SegmentedQueue q(&m_alloc);
    PushRange(q, 7, 1);
    // Both pointers must be read before ClearCalls drops the record. The first push recorded the
    // block, then the map.
    void *pBlock = m_alloc.Calls()[0].pStorage;
    void *pMap = m_alloc.Calls()[1].pStorage;
    m_alloc.ClearCalls();
    q.PopFront();
    const std::vector<Call> &calls = m_alloc.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].eKind, RecordingAllocator::kFreeBlock);
    EXPECT_EQ(calls[0].pStorage, pBlock);
    EXPECT_EQ(calls[1].eKind, RecordingAllocator::kFreeMap);
    EXPECT_EQ(calls[1].pStorage, pMap);
    EXPECT_EQ(q.Count(), 0u);
    EXPECT_TRUE(IsReset(q.Begin()));
    EXPECT_TRUE(IsReset(q.End()));
    EXPECT_TRUE(q.CheckInvariants());

    // It starts again from scratch.
    PushRange(q, 8, 1);
    EXPECT_EQ(Entry(q, q.Begin()), 512);
    EXPECT_EQ(Slot(q.Begin()), 2048);
    // The emptied positions had block size 0, so the first push has to set it again.
    EXPECT_EQ(q.Begin().m_nBlockSize, 4096u);
    q.Clear();
}

// 2048 items fill the first block and bring in a second one that stays unused. The last pop leaves
// the first block and empties the queue at once, so both blocks and the map have to go.
TEST_F(QueueTest, AFreshBackBlockThatNeverHeldAnItemIsGivenBackToo) {
    SegmentedQueue q(&m_alloc);
    PushRange(q, 0, 2048);
    ASSERT_EQ(CountCalls(RecordingAllocator::kAllocateBlock), 2u);
    void *pFirst = m_alloc.Calls()[0].pStorage;
    // Call 0 is the first block, call 1 the map and call 2 the block fetched by the 2048th push.
    void *pSecond = m_alloc.Calls()[2].pStorage;
    for (uint32_t i = 0; i < 2048; ++i) {
        ASSERT_EQ(*q.Begin(), i);
        q.PopFront();
    }
    std::vector<void *> freedBlocks;
    for (const Call &c : m_alloc.Calls()) {
        if (c.eKind == RecordingAllocator::kFreeBlock)
            freedBlocks.push_back(c.pStorage);
    }
    // Blocks are given back from front to back, and the map after them.
    EXPECT_THAT(freedBlocks, ElementsAre(pFirst, pSecond));
    EXPECT_EQ(m_alloc.Calls().back().eKind, RecordingAllocator::kFreeMap);
    EXPECT_TRUE(q.CheckInvariants());
}

// 2048 items lie in the first block and one in the second. After 2047 pops the front stands on
// slot 4095, which still holds an item, so the block must stay.
TEST_F(QueueTest, AFrontBlockGoesBackAsSoonAsItsLastSlotIsPassed) {
    SegmentedQueue q(&m_alloc);
    PushRange(q, 0, 2049);
    for (int i = 0; i < 2047; ++i)
        q.PopFront();
    EXPECT_EQ(CountCalls(RecordingAllocator::kFreeBlock), 0u);
    q.PopFront(); // the front leaves the first block
    EXPECT_EQ(CountCalls(RecordingAllocator::kFreeBlock), 1u);
    EXPECT_EQ(Entry(q, q.Begin()), 513);
    EXPECT_EQ(Slot(q.Begin()), 0);
    EXPECT_EQ(*q.Begin(), 2048u);
    EXPECT_TRUE(q.CheckInvariants());
}

// 8000 items fill entries 512 and 513 and part of 514. After 3000 pops the front is at entry 513,
// slot 3000 - 2048 = 952, so a copy that kept the source's layout would not begin at entry 512,
// slot 2048.
TEST_F(QueueTest, ACopyHasTheItemsInItsOwnLayoutAndAMapFromTheGlobalHeap) {
    SegmentedQueue source(&m_alloc);
    PushRange(source, 0, 8000);
    for (int i = 0; i < 3000; ++i)
        source.PopFront(); // the front now lies in the second block
    uint32_t more[] = {0xA, 0xB, 0xC};
    for (uint32_t &item : more)
        source.PushBack(item);
    std::vector<uint32_t> expected = Items(source);
    // Both records are cleared here, so the counts below belong to the copy alone.
    m_alloc.ClearCalls();
    GlobalHeapResetCounts();

    SegmentedQueue copy(source);
    EXPECT_EQ(Items(copy), expected);
    EXPECT_EQ(copy.BlockAllocator(), &m_alloc);
    EXPECT_EQ(copy.MapAllocator(), nullptr);
    EXPECT_EQ(Entry(copy, copy.Begin()), 512);
    EXPECT_EQ(Slot(copy.Begin()), 2048);
    EXPECT_TRUE(copy.CheckInvariants());
    // Blocks through the source's block channel, the map from the global array form.
    EXPECT_EQ(CountCalls(RecordingAllocator::kAllocateMap), 0u);
    // The source has 5000 + 3 = 5003 items. Starting again from the middle, the copy puts 2048 in
    // its first block and 2955 in its second.
    EXPECT_EQ(CountCalls(RecordingAllocator::kAllocateBlock), 2u);
    GlobalHeapStats heap = GlobalHeapGetStats();
    EXPECT_EQ(heap.array.nNews, 1u);
    EXPECT_EQ(heap.array.nLastBytes, 1024 * sizeof(uint32_t *));
    EXPECT_EQ(heap.array.pLastNew, copy.Map());
    EXPECT_EQ(heap.object.nNews, 0u);

    copy.Clear();
    EXPECT_EQ(GlobalHeapGetStats().array.nDeletes, 1u);
    EXPECT_EQ(Items(source), expected); // the source is untouched
}

TEST_F(QueueTest, ACopyOfAnEmptyQueueTakesNothing) {
    SegmentedQueue source(&m_alloc);
    SegmentedQueue copy(source);
    EXPECT_EQ(copy.Count(), 0u);
    EXPECT_EQ(copy.Begin().m_nBlockSize, 4096u);
    EXPECT_TRUE(copy.CheckInvariants());
    EXPECT_TRUE(m_alloc.Calls().empty());
    EXPECT_EQ(GlobalHeapGetStats().array.nNews + GlobalHeapGetStats().object.nNews, 0u);
}

TEST_F(QueueTest, WithoutAnAllocatorBothChannelsUseTheGlobalHeap) {
    SegmentedQueue q(nullptr);
    PushRange(q, 0, 1);
    GlobalHeapStats heap = GlobalHeapGetStats();
    EXPECT_EQ(heap.object.nNews, 1u);
    // One block is 4096 items of 4 bytes. It comes from the single-object form of new, and the map
    // from the array form.
    EXPECT_EQ(heap.object.nLastBytes, 16384u);
    EXPECT_EQ(heap.array.nNews, 1u);
    EXPECT_EQ(heap.array.nLastBytes, 1024 * sizeof(uint32_t *));
    EXPECT_EQ(q.Map()[512], heap.object.pLastNew);
    q.PopFront();
    heap = GlobalHeapGetStats();
    EXPECT_EQ(heap.object.nDeletes, 1u);
    EXPECT_EQ(heap.array.nDeletes, 1u);
}

TEST_F(QueueTest, DistanceCountsItemsAcrossBlocks) {
    SegmentedQueue q(&m_alloc);
    // Three blocks: 2048 items, 4096 items and 10 items.
    PushRange(q, 0, 2048 + 4096 + 10);
    SegmentedQueueIterator it(q.Begin());
    // The steps add up, as the position is not reset between rows. 2048 is the first slot of the
    // second block, and 6145 is the second slot of the third, since 2048 + 4096 = 6144 items come
    // before that block.
    const struct {
        uint32_t nSteps;
        int32_t nFromBegin;
    } steps[] = {{0, 0}, {1, 1}, {2047, 2048}, {1, 2049}, {4096, 6145}};
    for (const auto &step : steps) {
        for (uint32_t i = 0; i < step.nSteps; ++i)
            ++it;
        EXPECT_EQ(it - q.Begin(), step.nFromBegin);
        // The distance is signed, so swapping the two positions must only change its sign.
        EXPECT_EQ(q.Begin() - it, -step.nFromBegin);
        // Items were pushed from 0 upwards, so the value read equals the distance from the front.
        EXPECT_EQ(*it, static_cast<uint32_t>(step.nFromBegin));
    }
    EXPECT_EQ(q.End() - q.Begin(), static_cast<int32_t>(q.Count()));
    q.Clear();
    // The loop in Items relies on this to stop at once on an emptied queue.
    EXPECT_EQ(q.End() - q.Begin(), 0);
}

// What a copy and an assignment do with a position's reserved byte.
TEST_F(QueueTest, CopiedPositionsStartWithAClearReservedByteAndAssignmentKeepsIt) {
    // 9 and 3 are different and neither is 0, so a byte that was copied, cleared or kept can be
    // told apart.
    SegmentedQueueIterator a;
    a.m_byReserved = 9;
    SegmentedQueueIterator copy(a);
    EXPECT_EQ(copy.m_byReserved, 0);
    SegmentedQueueIterator b;
    b.m_byReserved = 3;
    b = a;
    EXPECT_EQ(b.m_byReserved, 3);
}

// A position is a plain record that the queue sets field by field: its
// fields in their order, each pointer-sized (24 bytes on the 32-bit target).
TEST(QueuePositionTest, TheRecordHasItsFieldsInOrder) {
    using Position = SegmentedQueueIterator;
    const size_t nWord = sizeof(void *);
    // The byte is followed by padding up to the next pointer boundary, so the fields after it
    // start at one word.
    EXPECT_EQ(offsetof(Position, m_byReserved), 0u);
    EXPECT_EQ(offsetof(Position, m_pCur), 1 * nWord);
    EXPECT_EQ(offsetof(Position, m_pFirst), 2 * nWord);
    EXPECT_EQ(offsetof(Position, m_pLast), 3 * nWord);
    EXPECT_EQ(offsetof(Position, m_ppNode), 4 * nWord);
    EXPECT_EQ(offsetof(Position, m_nBlockSize), 5 * nWord);
    EXPECT_EQ(sizeof(Position), 6 * nWord);
}

// Each case fails one allocation of a push and expects the queue unchanged.
TEST_F(QueueTest, APushThatCannotGetMemoryChangesNothing) {
    const struct {
        const char *pszWhat;
        uint32_t nBefore;  // items pushed first
        uint32_t nPopped;  // then popped, to move the front
        uint32_t nFailNth; // which allocation of the next push fails
    } cases[] = {
        {"first block", 0, 0, 1},
        {"first map", 0, 0, 2},
        {"block after a filled one", 2047, 0, 1},
        {"block with a map replacement due", 2048 + 511 * 4096 - 1, 0, 1},
        {"replacement map", 2048 + 511 * 4096 - 1, 0, 2},
        {"replacement map, front moved", 2048 + 511 * 4096 - 1, 2048 + 100 * 4096, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // Each case gets its own queue, which ends with the loop body, so no blocks carry over
        // into the next case's live count.
        SegmentedQueue q(&m_alloc);
        PushRange(q, 0, c.nBefore);
        for (uint32_t i = 0; i < c.nPopped; ++i)
            q.PopFront();
        Snapshot before = Take(q);
        memhub_stats stats;
        memhub_get_stats(&stats);
        uint64_t nLiveBefore = stats.nLiveBlocks;

        // Counting starts here. Set before the pushes above, the failure would hit one of them
        // instead.
        m_alloc.FailNth(c.nFailNth);
        // Unused slots were cleared to 0, so a stray write of this value shows in the snapshot's
        // backTail.
        uint32_t item = 0xFFFFFFFF;
        EXPECT_FALSE(q.PushBack(item));
        EXPECT_TRUE(q.CheckInvariants());
        EXPECT_TRUE(Take(q) == before);
        memhub_get_stats(&stats);
        // A kept block would not show in the snapshot, as the queue no longer points to it; only
        // memhub's count reveals it.
        EXPECT_EQ(stats.nLiveBlocks, nLiveBefore) << "a block taken for the push was kept";

        // The queue goes on as if nothing had happened.
        EXPECT_TRUE(q.PushBack(item));
        // The failure was for one allocation only and is used up, so the same push now gets its
        // memory.
        EXPECT_EQ(q.Count(), before.nCount + 1);
        EXPECT_TRUE(q.CheckInvariants());
    }
}

TEST_F(QueueTest, ACopyThatRunsOutOfMemoryKeepsALeadingPart) {
    SegmentedQueue source(&m_alloc);
    PushRange(source, 0, 5000);
    // The copy's map comes from the global heap and is not counted here, so the second request
    // this allocator sees is the second block.
    m_alloc.FailNth(2); // the copy's second block
    SegmentedQueue copy(source);
    // The 2048th item would fill slot 4095 and needs the next block. Without that block the push
    // is refused and the copy stops at 2047 items, the last being 2046.
    EXPECT_EQ(copy.Count(), 2047u);
    EXPECT_TRUE(copy.CheckInvariants());
    std::vector<uint32_t> items = Items(copy);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back(), 2046u);
}

// Mixed pushes and pops against std::deque, in phases that each steer the
// length towards a target drawn at random (from empty to hundreds of
// thousands), so that the queue empties, walks through its map while holding
// a length, and replaces its map (by smaller maps too). The invariants are
// checked after every change of blocks or map.
TEST_F(QueueTest, BehavesLikeADequeOverMillionsOfMixedOperations) {
    // The fixed seed gives the same sequence on each run, so a failure can be repeated from the
    // operation number it reports.
    std::mt19937 random(20240611);
    SegmentedQueue q(&m_alloc);
    std::deque<uint32_t> model;
    uint64_t nOperations = 0;
    size_t nSeenCalls = 0;
    uint32_t nNext = 1;
    uint32_t nMapReplacements = 0;
    uint32_t nEmptied = 0;
    // Tested only between phases, so the last phase may run past this number.
    while (nOperations < 6000000) {
        const uint32_t targets[] = {0, 1, 2047, 2049, 5000, 70000, 300000};
        uint32_t nTarget = targets[random() % 7];
        // Near empty the queue gives back everything at almost every step:
        // such a phase lasts just long enough to drain it, and a little more.
        uint32_t nLength = nTarget <= 1 ? static_cast<uint32_t>(3 * model.size()) + random() % 5000
                                        : 1 + random() % 1500000;
        // While draining, 70 of 100 steps pop and 30 push, a loss of 0.4 items a step on average.
        // That takes about 2.5 steps per item, which the factor 3 above covers.
        for (uint32_t i = 0; i < nLength; ++i, ++nOperations) {
            uint32_t nPushPercent = model.size() < nTarget ? 70 : 30;
            // An empty queue must push, as there is nothing to pop.
            if (model.empty() || random() % 100 < nPushPercent) {
                uint32_t item = nNext++;
                ASSERT_TRUE(q.PushBack(item));
                model.push_back(item);
            } else {
                ASSERT_EQ(*q.Begin(), model.front());
                q.PopFront();
                model.pop_front();
                nEmptied += model.empty();
            }
            ASSERT_EQ(q.Count(), model.size());
            // No call recorded means that no block or map changed in this step, so the invariant
            // check is skipped.
            if (m_alloc.Calls().size() == nSeenCalls)
                continue;
            // Emptying the queue also frees its map. The model is already up to date here, so a
            // freed map while the model still has items can only be a replacement.
            for (size_t k = nSeenCalls; k < m_alloc.Calls().size(); ++k) {
                nMapReplacements +=
                    m_alloc.Calls()[k].eKind == RecordingAllocator::kFreeMap && !model.empty();
            }
            ASSERT_TRUE(q.CheckInvariants()) << "after operation " << nOperations;
            if (!model.empty()) {
                ASSERT_EQ(*q.Begin(), model.front());
            }
            // Keeps the record short over millions of operations and makes the next step's
            // comparison start from nothing.
            m_alloc.ClearCalls();
            nSeenCalls = 0;
        }
    }
    // Inside the loop only the front and the count are compared; this checks the whole content and
    // order.
    EXPECT_EQ(Items(q), std::vector<uint32_t>(model.begin(), model.end()));
    // The run must have reached the states that matter.
    EXPECT_GT(nMapReplacements, 1u);
    // Guards the test itself: a change to the targets or lengths that no longer empties the queue
    // would otherwise pass unnoticed.
    EXPECT_GT(nEmptied, 1u);
    q.Clear();
    EXPECT_TRUE(q.CheckInvariants());
}

} // namespace
} // namespace attrplug_test
