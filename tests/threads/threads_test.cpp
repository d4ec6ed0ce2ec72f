// threads/threads_test.cpp - a host calling the plug-in and the host libraries from several threads
// at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "attrplug/attrplug.h"
#include "memhub/memhub_control.h"
#include "portkit/portkit_control.h"
#include "settingsbook/settingsbook_control.h"
#include "support/attrib_keys.h"
#include "support/ledger_test.h"

namespace {

using attrplug_test::HeapLedgersTest;
using attrplug_test::MemhubLedgerTest;

const unsigned kThreads = 4;

// Runs body(t) on kThreads threads at once, t from 0, released together.
void OnThreads(const std::function<void(unsigned)> &body) {
    std::atomic<unsigned> nReady{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            nReady.fetch_add(1);
            while (nReady.load() < kThreads)
                std::this_thread::yield();
            body(t);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
}

std::string Text(const char *psz) {
    return psz != nullptr ? psz : "(null)";
}

// Each thread's parameter: its own section, and objects of one type made on it
// again and again: create, the thirteen reads, two writes, the value, delete.
// What each thread reads must be what it wrote, never another thread's text.
struct LifeCycleCase {
    const char *pszName;
    const char *pszType; // "Table": the object owns a queue from both heaps
    bool bGuards;        // memhub's guard bytes and held-back blocks
};

void PrintTo(const LifeCycleCase &c, std::ostream *pOut) {
    *pOut << c.pszName;
}

class ThreadsObjectsTest : public HeapLedgersTest,
                           public ::testing::WithParamInterface<LifeCycleCase> {};

TEST_P(ThreadsObjectsTest, EachThreadsObjectsSeeOnlyItsOwnSection) {
    const LifeCycleCase &c = GetParam();
    memhub_set_guards(c.bGuards ? 1 : 0);
    std::atomic<unsigned> nWrong{0};
    auto check = [&](bool bRight) {
        if (!bRight)
            ++nWrong; // gtest's assertions are not for other threads
    };
    OnThreads([&](unsigned t) {
        std::string mine = "thread " + std::to_string(t);
        uint32_t hSection = settingsbook_create_section();
        settingsbook_set_attrib(hSection, "CurrentValue", mine.c_str());
        settingsbook_set_attrib(hSection, "Prompt", "Enter a value");
        settingsbook_set_attrib(hSection, "IsServer", "YES");
        ParamTypeInfo typeInfo = {};
        typeInfo.nMode = 1;
        ParamDescriptor descriptor = {};
        descriptor.nId = static_cast<int32_t>(t);
        descriptor.hSection = hSection;
        descriptor.pTypeInfo = &typeInfo;
        std::string last = mine;
        for (int i = 0; i < 500; ++i) {
            CParamExt *pObject = NewCustomization(&descriptor, c.pszType);
            check(pObject != nullptr);
            if (pObject == nullptr)
                break;
            check(pObject->GetParamId() == static_cast<int32_t>(t));
            check(Text(pObject->GetAttrib("CurrentValue", nullptr)) == last);
            for (const char *pszKey : attrplug_test::kAllAttribKeys) {
                int32_t nLength = 0;
                pObject->GetAttrib(pszKey, &nLength);
            }
            last = mine + " cycle " + std::to_string(i);
            check(pObject->SetAttrib("CurrentValue", last.c_str(),
                                     static_cast<int32_t>(last.size())) == 0);
            check(Text(settingsbook_get_attrib(hSection, "currentvalue")) == last);
            pObject->SetAttrib("value", mine.c_str(), static_cast<int32_t>(mine.size()));
            char *pszValue = nullptr;
            int32_t nLength = 0;
            pObject->GetValue(&pszValue, &nLength);
            check(std::string(pszValue, static_cast<size_t>(nLength)) == mine);
            DeleteCustomization(pObject);
        }
        settingsbook_remove_section(hSection);
    });
    EXPECT_EQ(nWrong.load(), 0u);
    EXPECT_EQ(memhub_check_ledger(), 0u);
    memhub_guard_stats guards;
    memhub_get_guard_stats(&guards);
    EXPECT_EQ(guards.nOverruns + guards.nFreedWrites, 0u);
    memhub_set_guards(0);
}

INSTANTIATE_TEST_SUITE_P(, ThreadsObjectsTest,
                         ::testing::Values(LifeCycleCase{"Text", "Text", false},
                                           LifeCycleCase{"TextGuarded", "Text", true},
                                           LifeCycleCase{"TableGuarded", "Table", true}),
                         [](const ::testing::TestParamInfo<LifeCycleCase> &info) {
                             return std::string(info.param.pszName);
                         });

memhub_stats Stats() {
    memhub_stats stats;
    memhub_get_stats(&stats);
    return stats;
}

class ThreadsMemhubTest : public MemhubLedgerTest {};

TEST_F(ThreadsMemhubTest, EveryBadFreeIsCaughtAndCounted) {
    const unsigned kBlocks = 200;
    std::atomic<unsigned> nFreed{0};
    OnThreads([&](unsigned t) {
        std::vector<void *> blocks;
        for (unsigned i = 0; i < kBlocks; ++i)
            blocks.push_back(memhub_alloc(8 + t + i));
        for (void *pBlock : blocks)
            memhub_free(pBlock);
        // Every thread is done allocating before any frees twice: on a heap that threads
        // share, a block freed here could otherwise come back as another thread's live one.
        ++nFreed;
        while (nFreed.load() < kThreads)
            std::this_thread::yield();
        for (void *pBlock : blocks)
            memhub_free(pBlock); // double
        int local = 0;
        memhub_free(&local); // never handed out
    });
    memhub_stats stats = Stats();
    EXPECT_EQ(stats.nAllocCalls, kThreads * kBlocks);
    EXPECT_EQ(stats.nFreeCalls, kThreads * (2 * kBlocks + 1));
    EXPECT_EQ(stats.nBadFrees, kThreads * (kBlocks + 1));
}

// The injector counts the allocations of all threads together: of those made
// at once, exactly the k-th fails (fail_nth), or all from it on (fail_from).
TEST_F(ThreadsMemhubTest, TheInjectorCountsEveryThreadsAllocations) {
    const unsigned kPerThread = 100;
    const uint32_t k = 150;
    struct Case {
        void (*arm)(uint32_t);
        uint64_t nFailures;
    } cases[] = {
        {memhub_fail_nth, 1},
        {memhub_fail_from, kThreads * kPerThread - (k - 1)},
    };
    for (const Case &c : cases) {
        memhub_reset_counts();
        c.arm(k);
        std::atomic<uint64_t> nNull{0};
        OnThreads([&](unsigned) {
            std::vector<void *> blocks;
            for (unsigned i = 0; i < kPerThread; ++i)
                blocks.push_back(memhub_alloc(16));
            for (void *pBlock : blocks) {
                if (pBlock == nullptr)
                    ++nNull;
                else
                    memhub_free(pBlock);
            }
        });
        memhub_fail_none();
        EXPECT_EQ(nNull.load(), c.nFailures);
        EXPECT_EQ(Stats().nFailedAllocs, c.nFailures);
    }
}

TEST(ThreadsSettingsbookTest, SectionsMadeAtOnceGetDistinctHandles) {
    const unsigned kPerThread = 500;
    std::vector<std::vector<uint32_t>> handles(kThreads);
    OnThreads([&](unsigned t) {
        for (unsigned i = 0; i < kPerThread; ++i) {
            uint32_t hSection = settingsbook_create_section();
            settingsbook_set_attrib(hSection, "Owner", std::to_string(t).c_str());
            handles[t].push_back(hSection);
        }
    });
    std::vector<uint32_t> all;
    for (unsigned t = 0; t < kThreads; ++t) {
        for (uint32_t hSection : handles[t]) {
            EXPECT_EQ(Text(settingsbook_get_attrib(hSection, "Owner")), std::to_string(t));
            all.push_back(hSection);
        }
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a handle given twice";
    EXPECT_NE(all.front(), 0u);
    for (uint32_t hSection : all)
        EXPECT_EQ(settingsbook_remove_section(hSection), SETTINGSBOOK_OK);
}

// Observers: each call is told on its own thread, after it, so a thread sees
// its own calls in the order it made them. Two observers are swapped in and
// out meanwhile: each call goes to one of them, always with its own context.
struct Told {
    int nLibrary; // 1 memhub, 2 settingsbook, 3 portkit
    int eKind;
};
thread_local std::vector<Told> *t_pTold = nullptr;

struct ObserverPair {
    std::atomic<unsigned> nTorn{0}; // calls told with the other observer's context
};
ObserverPair g_first, g_second;

template <ObserverPair *pMine> void Note(void *pContext, int nLibrary, int eKind) {
    if (pContext != pMine)
        ++pMine->nTorn;
    if (t_pTold != nullptr)
        t_pTold->push_back(Told{nLibrary, eKind});
}
template <ObserverPair *pMine> void HOSTLIB_CALL OnMemhub(void *pContext, const memhub_event *p) {
    Note<pMine>(pContext, 1, p->eKind);
}
template <ObserverPair *pMine>
void HOSTLIB_CALL OnSettingsbook(void *pContext, const settingsbook_event *p) {
    Note<pMine>(pContext, 2, p->eKind);
}
template <ObserverPair *pMine> void HOSTLIB_CALL OnPortkit(void *pContext, const portkit_event *p) {
    Note<pMine>(pContext, 3, p->eKind);
}
template <ObserverPair *pMine> void Observe() {
    memhub_set_observer(OnMemhub<pMine>, pMine);
    settingsbook_set_observer(OnSettingsbook<pMine>, pMine);
    portkit_set_observer(OnPortkit<pMine>, pMine);
}

TEST_F(ThreadsMemhubTest, ObserversSeeEachThreadsCallsInOrder) {
    Observe<&g_first>();
    std::atomic<bool> bDone{false};
    std::thread swapper([&] {
        while (!bDone.load()) {
            Observe<&g_second>();
            Observe<&g_first>();
            std::this_thread::yield(); // a swap now and then is enough, and leaves the others time
        }
    });
    std::atomic<unsigned> nWrong{0};
    OnThreads([&](unsigned) {
        std::vector<Told> told;
        t_pTold = &told;
        std::vector<Told> expected;
        uint32_t hSection = settingsbook_create_section();
        char copy[8];
        for (int i = 0; i < 200; ++i) {
            void *pBlock = memhub_alloc(32);
            settingsbook_set_attrib(hSection, "Key", "value");
            settingsbook_get_attrib(hSection, "key");
            portkit_stricmp("Key", "key");
            portkit_strncpy(copy, "abc", sizeof copy, 0);
            memhub_free(pBlock);
            expected.insert(expected.end(), {{1, MEMHUB_EVENT_ALLOC},
                                             {2, SETTINGSBOOK_EVENT_SET},
                                             {2, SETTINGSBOOK_EVENT_GET},
                                             {3, PORTKIT_EVENT_STRICMP},
                                             {3, PORTKIT_EVENT_STRNCPY},
                                             {1, MEMHUB_EVENT_FREE}});
        }
        t_pTold = nullptr;
        settingsbook_remove_section(hSection);
        bool bSame = told.size() == expected.size();
        for (size_t i = 0; bSame && i < told.size(); ++i)
            bSame = told[i].nLibrary == expected[i].nLibrary && told[i].eKind == expected[i].eKind;
        if (!bSame)
            ++nWrong;
    });
    bDone = true;
    swapper.join();
    memhub_set_observer(nullptr, nullptr);
    settingsbook_set_observer(nullptr, nullptr);
    portkit_set_observer(nullptr, nullptr);
    EXPECT_EQ(nWrong.load(), 0u) << "a thread's calls were told out of order, or not at all";
    EXPECT_EQ(g_first.nTorn.load() + g_second.nTorn.load(), 0u)
        << "an observer was called with the other one's context";
}

} // namespace
