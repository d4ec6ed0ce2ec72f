// reliability/alloc_sweep_test.cpp - every allocation of every scenario fails in turn.
//
// Each scenario is run again and again with the k-th allocation failing,
// k = 1, 2, ... until a run sees no failure: once with only the k-th failing
// (transient) and once with every allocation from the k-th on failing
// (persistent), for memhub and for the global heap. Every call is compared
// with the reference host's model (statuses, texts, host calls, sections,
// ledgers); then, with failures off, the objects must still work as the
// interface says for an absent copy or an empty buffer, and after deletion
// both ledgers must be empty.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "memhub/memhub_control.h"
#include "settingsbook/settingsbook_control.h"
#include "support/alloc_sweep.h"
#include "support/global_heap.h"
#include "support/plugin_fixture.h"
#include "support/reference_host.h"

namespace attrplug_test {
namespace {

// Whether this program sees the queue record of a "Table" or "Spreadsheet"
// object: it does where the plug-in shares the program's global operators
// (ELF); a DLL keeps operators of its own.
#ifdef ATTRPLUG_TEST_TABLE_QUEUE
constexpr bool kTableQueue = true;
#else
constexpr bool kTableQueue = false;
#endif

const ReferenceHost::Attribs kFullSection = {
    {"CurrentValue", "current"}, {"Prompt", "Enter a value"}, {"IsServer", "Y"},
    {"IsEncrypt", "no"},         {"Scope", "global"},         {"ParamName", "Width"},
    {"Direction", "in"}};

struct Scenario {
    const char *pszName;
    std::function<void(ReferenceHost &)> run;
    bool bNeedsQueue = false; // only where the program sees the queue record
};

const std::vector<Scenario> &Scenarios() {
    static const std::vector<Scenario> scenarios = {
        {"creation caches the type name and both copies",
         [](ReferenceHost &host) { host.Create(host.AddSection(kFullSection), 1, 1, "Text"); }},
        {"creation in mode 2 also loads the value",
         [](ReferenceHost &host) {
             int i = host.Create(host.AddSection(kFullSection), 2, 2, "Text");
             host.GetAttrib(i, "value", true);
         }},
        {"creation without a section or its attributes",
         [](ReferenceHost &host) {
             host.Create(0, 2, 3, "Text");
             host.Create(host.AddSection({}), 2, 4, "");
             host.Create(ReferenceHost::kUnknownSection, 1, 5, "Text");
         }},
        {"the cached copies are replaced",
         [](ReferenceHost &host) {
             int i = host.Create(host.AddSection(kFullSection), 1, 6, "Text");
             host.SetAttrib(i, "CurrentValue", "replaced", 2);
             host.SetAttrib(i, "Prompt", "Ask", 0);
             host.SetAttrib(i, "currentvalue", "", 0);
             host.SetAttrib(i, "PROMPT", "Again", 5);
             host.GetAttrib(i, "CurrentValue", true);
         }},
        {"the value buffer is set",
         [](ReferenceHost &host) {
             int i = host.Create(host.AddSection(kFullSection), 1, 7, "Text");
             host.SetAttrib(i, "value", "abcdef", 3);
             host.SetAttrib(i, "v", "x", 10);
             host.SetAttrib(i, "VALUE", "", 0);
             host.SetAttrib(i, "Val", "negative", -1);
             host.GetValue(i, true, true);
         }},
        {"the value buffer is loaded and reloaded",
         [](ReferenceHost &host) {
             int i = host.Create(host.AddSection(kFullSection), 1, 8, "Text");
             host.GetValue(i, true, true);
             host.SetAttrib(i, "CurrentValue", "second", 6);
             host.RefreshValue(i, 0);
             host.RefreshValue(i, 1);
             host.SetAttrib(i, "value", "host text", 9);
             host.RefreshValue(i, 3);
             host.GetAttrib(i, "VALUE", true);
             host.GetValue(i, false, false);
         }},
        {"several objects share a section",
         [](ReferenceHost &host) {
             uint32_t hSection = host.AddSection(kFullSection);
             int a = host.Create(hSection, 2, 9, "Text");
             int b = host.Create(hSection, 1, 10, "Number");
             host.SetAttrib(a, "CurrentValue", "from a", 0);
             host.GetValue(b, true, true);
             host.Delete(a);
             int c = host.Create(hSection, 2, 11, "Text");
             host.SetAttrib(b, "value", "b's", 3);
             host.RefreshValue(c, 1);
             host.Delete(b);
         }},
        {"table types own a queue",
         [](ReferenceHost &host) {
             uint32_t hSection = host.AddSection(kFullSection);
             int t = host.Create(hSection, 2, 12, "Table");
             int s = host.Create(hSection, 1, 13, "Spreadsheet");
             host.SetAttrib(t, "value", "cell", 4);
             host.GetValue(s, true, true);
             host.Delete(t);
         },
         true},
    };
    return scenarios;
}

// With failures off, every live object must still read and write as the
// interface says for whatever copies and buffer it has.
void Epilogue(ReferenceHost &host) {
    host.FailNone();
    for (int i : host.LiveObjects()) {
        host.GetAttrib(i, "CurrentValue", true);
        host.GetAttrib(i, "Type", true);
        host.GetValue(i, true, true);
        host.SetAttrib(i, "value", "usable", 6);
        host.GetAttrib(i, "value", true);
        host.SetAttrib(i, "CurrentValue", "after", 5);
        host.SetAttrib(i, "Prompt", "again", 5);
        host.RefreshValue(i, 1);
        host.GetValue(i, true, true);
        host.SetAttrib(i, "Direction", "out", 3);
    }
    host.DeleteAll();
}

class AllocSweepTest : public PluginTest, public ::testing::WithParamInterface<SweepMode> {};

TEST_P(AllocSweepTest, EveryScenarioEndsCleanWhicheverAllocationFails) {
    const SweepMode &mode = GetParam();
    uint64_t nRuns = 0;
    for (const Scenario &scenario : Scenarios()) {
        if (scenario.bNeedsQueue && !kTableQueue)
            continue;
        ASSERT_NO_FATAL_FAILURE(SweepAllocations(scenario.pszName, mode, nRuns, [&](uint32_t k) {
            ReferenceHost host(kTableQueue);
            if (mode.bGlobalHeap)
                host.FailGlobal(k, mode.bPersistent);
            else
                host.FailMemhub(k, mode.bPersistent);
            scenario.run(host);
            Epilogue(host);
            ASSERT_TRUE(host.Ok()) << scenario.pszName << ", " << mode.pszName << ", k = " << k
                                   << "\n  " << host.Error();
        }));
    }
    std::cout << "[ sweep    ] " << mode.pszName << ": " << nRuns << " runs\n";
}

INSTANTIATE_TEST_SUITE_P(Modes, AllocSweepTest, ::testing::ValuesIn(kSweepModes), SweepModeName);

// The operations a host makes with no allocation failing, compared call by
// call with the model: the sweep's baseline, and every export besides.
class ReferenceHostTest : public PluginTest {};

TEST_F(ReferenceHostTest, AgreesWithThePlugInWithoutFailures) {
    ReferenceHost host(kTableQueue);
    host.Exports();
    for (const Scenario &scenario : Scenarios()) {
        if (!scenario.bNeedsQueue || kTableQueue)
            scenario.run(host);
    }
    for (int i : host.LiveObjects()) {
        host.GetParamId(i);
        for (int n = 1; n <= 6; ++n)
            host.Reserved(i, n);
        for (const char *key : {"ParamName", "paramname", "Scope", "direction", "JXType",
                                "IsServer", "isencrypt", "Val", "valuex", ""})
            host.GetAttrib(i, key, true);
        host.SetAttrib(i, nullptr, "x", 1);
        host.SetAttrib(i, "Prompt", nullptr, 1);
        host.SetAttrib(i, "ParamName", "ignored", 7);
        host.SetAttrib(i, "Type", "ignored", 7);
        host.FailNextSet(SETTINGSBOOK_E_NO_MEMORY);
        host.SetAttrib(i, "IsEncrypt", "1", 1);
        host.PeekValue(i);
    }
    Epilogue(host);
    EXPECT_TRUE(host.Ok()) << host.Error();
}

} // namespace
} // namespace attrplug_test
