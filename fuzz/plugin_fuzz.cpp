// fuzz/plugin_fuzz.cpp - operation sequences on the plug-in, compared with the reference host.
//
// Each input is a program for a host: sections with random attributes, then
// objects created with random descriptors and type names, the virtual
// operations with keys near and far from the ones the object knows, value
// lengths on both sides of the text's, allocation failures at random points
// of memhub and of the global heap, and deletions. After every operation
// the reference host compares everything a host can see with its model;
// the first difference aborts.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "memhub/memhub_control.h"
#include "support/attrib_keys.h"
#include "support/global_heap.h"
#include "support/reference_host.h"

namespace {

using attrplug_test::GlobalHeapGetStats;
using attrplug_test::ReferenceHost;

// Besides the thirteen keys an object answers, keys near them: "Scope" and
// the leading parts of "value" that only a write takes for it.
const char *const kNearKeys[] = {"Scope", "", "v", "Va", "VAL", "valu"};

const char *const kTypes[] = {"Table",  "Spreadsheet",  "table", "TABLE", "Table ", "Tab",
                              "Tables", "Spreadsheets", "Spr",   "",      "Text",   "Number"};

const char *const kValues[] = {"", "1", "Y", "y", "N", "0", "true", " Y", "abc", "Enter a value"};

std::string Vary(FuzzedDataProvider &fdp, std::string text) {
    switch (fdp.ConsumeIntegralInRange(0, 6)) {
    case 1:
        for (char &c : text)
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        break;
    case 2:
        for (char &c : text)
            c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        break;
    case 3:
        for (char &c : text) {
            if (fdp.ConsumeBool() && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
                c = static_cast<char>(c ^ 0x20);
        }
        break;
    case 4:
        text.resize(fdp.ConsumeIntegralInRange<size_t>(0, text.size()));
        break;
    case 5:
        text += fdp.ConsumeIntegral<char>();
        break;
    default:
        break;
    }
    return text;
}

template <size_t N> std::string Pick(FuzzedDataProvider &fdp, const char *const (&pool)[N]) {
    return pool[fdp.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

// One of the thirteen keys or of the keys near them.
std::string PickKey(FuzzedDataProvider &fdp) {
    constexpr size_t nKeys = std::size(attrplug_test::kAllAttribKeys);
    size_t i = fdp.ConsumeIntegralInRange<size_t>(0, nKeys + std::size(kNearKeys) - 1);
    return i < nKeys ? attrplug_test::kAllAttribKeys[i] : kNearKeys[i - nKeys];
}

// A key, a value or a type name: from the pool, varied, or random bytes
// (a NUL among them ends the text).
std::string Text(FuzzedDataProvider &fdp, const std::string &fromPool) {
    std::string text = fdp.ConsumeIntegralInRange(0, 7) == 0 ? fdp.ConsumeRandomLengthString(24)
                                                             : Vary(fdp, fromPool);
    return text.substr(0, text.find('\0'));
}

uint32_t PickSection(FuzzedDataProvider &fdp, const std::vector<uint32_t> &sections) {
    size_t n = fdp.ConsumeIntegralInRange<size_t>(0, sections.size() + 1);
    if (n < sections.size())
        return sections[n];
    return n == sections.size() ? 0 : ReferenceHost::kUnknownSection;
}

int PickObject(FuzzedDataProvider &fdp, const ReferenceHost &host) {
    std::vector<int> live = host.LiveObjects();
    if (live.empty())
        return -1;
    return live[fdp.ConsumeIntegralInRange<size_t>(0, live.size() - 1)];
}

void Check(const ReferenceHost &host) {
    if (host.Ok())
        return;
    std::fprintf(stderr, "plug-in and model differ: %s\n", host.Error().c_str());
    std::abort();
}

void RunProgram(FuzzedDataProvider &fdp, ReferenceHost &host) {
    int nSections = fdp.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < nSections; ++i) {
        ReferenceHost::Attribs attribs;
        int nAttribs = fdp.ConsumeIntegralInRange(0, 8);
        for (int j = 0; j < nAttribs; ++j)
            attribs.emplace_back(Text(fdp, PickKey(fdp)), Text(fdp, Pick(fdp, kValues)));
        host.AddSection(attribs);
    }
    for (int nOps = 0; nOps < 256 && fdp.remaining_bytes() > 0; ++nOps) {
        int nOp = fdp.ConsumeIntegralInRange(0, 15);
        if (nOp == 0) {
            uint32_t hSection = PickSection(fdp, host.Sections());
            int32_t nMode = fdp.ConsumeBool() ? fdp.ConsumeIntegralInRange(0, 3)
                                              : fdp.ConsumeIntegral<int32_t>();
            int32_t nId = fdp.ConsumeIntegral<int32_t>();
            int nShape = fdp.ConsumeIntegralInRange(0, 15);
            std::string type = Text(fdp, Pick(fdp, kTypes));
            host.Create(hSection, nMode, nId, nShape == 1 ? nullptr : type.c_str(), nShape == 2,
                        nShape == 3);
        } else if (nOp == 13) {
            uint32_t k = fdp.ConsumeIntegralInRange<uint32_t>(0, 12);
            bool bPersistent = fdp.ConsumeBool();
            if (fdp.ConsumeBool())
                host.FailMemhub(k, bPersistent);
            else
                host.FailGlobal(k, bPersistent);
        } else if (nOp == 14) {
            host.FailNone();
            if (fdp.ConsumeBool())
                host.FailNextSet(fdp.ConsumeIntegralInRange<int32_t>(-2, 5));
        } else if (nOp == 15) {
            host.Exports();
        } else {
            int i = PickObject(fdp, host);
            if (i < 0)
                continue;
            switch (nOp) {
            case 1:
                host.Delete(i);
                break;
            case 2:
            case 3:
            case 4: {
                int nShape = fdp.ConsumeIntegralInRange(0, 15);
                std::string key = Text(fdp, PickKey(fdp));
                std::string value = Text(fdp, Pick(fdp, kValues));
                int32_t nLength =
                    fdp.ConsumeIntegralInRange<int32_t>(-3, static_cast<int32_t>(value.size()) + 8);
                host.SetAttrib(i, nShape == 1 ? nullptr : key.c_str(),
                               nShape == 2 ? nullptr : value.c_str(), nLength);
                break;
            }
            case 5:
            case 6: {
                bool bNull = fdp.ConsumeIntegralInRange(0, 15) == 0;
                std::string key = Text(fdp, PickKey(fdp));
                host.GetAttrib(i, bNull ? nullptr : key.c_str(), fdp.ConsumeBool());
                break;
            }
            case 7: {
                bool bText = fdp.ConsumeBool();
                host.GetValue(i, bText, fdp.ConsumeBool());
                break;
            }
            case 8:
                host.PeekValue(i);
                break;
            case 9:
            case 10:
                host.RefreshValue(i, fdp.ConsumeBool() ? fdp.ConsumeIntegralInRange(0u, 3u)
                                                       : fdp.ConsumeIntegral<uint32_t>());
                break;
            case 11:
                host.GetParamId(i);
                break;
            default:
                host.Reserved(i, fdp.ConsumeIntegralInRange(1, 6));
                break;
            }
        }
        Check(host);
    }
    host.FailNone();
    host.DeleteAll();
    Check(host);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool bGuards = (memhub_set_guards(1), true);
    (void)bGuards;
    FuzzedDataProvider fdp(data, size);
    {
        // The plug-in shares this program's global operators (ELF), so the
        // model counts the table types' queue records too.
        ReferenceHost host(true);
        Check(host);
        RunProgram(fdp, host);
    }
    memhub_stats stats;
    memhub_get_stats(&stats);
    if (stats.nLiveBlocks != 0 || stats.nBadFrees != 0 || memhub_check_ledger() != 0 ||
        GlobalHeapGetStats().nLiveBlocks != 0) {
        std::fprintf(stderr, "memhub or the global heap is not clean after the program\n");
        std::abort();
    }
    memhub_guard_stats guardStats;
    memhub_get_guard_stats(&guardStats);
    if (guardStats.nOverruns != 0 || guardStats.nFreedWrites != 0) {
        std::fprintf(stderr, "a memhub block was written past its end or after its free\n");
        std::abort();
    }
    return 0;
}
