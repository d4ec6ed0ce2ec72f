// conformance/conformance_host.cpp - drives attrplug.dll as a Microsoft-compiled host does.
//
// No C or C++ runtime: the program binds every export with GetProcAddress by
// name, calls the objects' operations by slot of their virtual table, and
// watches the host allocator's ledger and, through the host libraries'
// observers, the calls the plug-in makes into them. It prints
// "N passed, M failed" and ends with status 1 when any check failed. It
// ships as bin/attrplug-check.exe, for a host team to run on its machines.
#include "abi.h"
#include "harness.h"

using harness::Check;
using harness::CheckInt;
using harness::CheckText;
using harness::Print;

namespace {

const char kPlugin[] = "attrplug.dll";
const char kMemhub[] = "memhub.dll";
const char kSettingsbook[] = "settingsbook.dll";
const char kPortkit[] = "portkit.dll";

struct Host {
    abi::InitFn Init;
    abi::TerminateFn Terminate;
    abi::NewFn New;
    abi::DeleteFn Delete;
    abi::KeyListFn KeyList;
    abi::MemhubGetStatsFn GetStats;
    abi::MemhubFailNthFn FailNth;
    abi::SectionCreateFn CreateSection;
    abi::SectionRemoveFn RemoveSection;
    abi::SectionGetFn Get;
    abi::SectionSetFn Set;
    abi::SectionFailNextSetFn FailNextSet;
    abi::MemhubSetObserverFn ObserveMemhub;
    abi::SectionSetObserverFn ObserveSections;
    abi::PortkitSetObserverFn ObservePortkit;
};
Host g_host;
void *g_hPlugin = nullptr;

bool BindAll() {
    g_hPlugin = harness::Load(kPlugin);
    // Loading the plug-in loaded the host libraries it links against.
    void *hMemhub = harness::Load(kMemhub);
    void *hSettings = harness::Load(kSettingsbook);
    void *hPortkit = harness::Load(kPortkit);
    using harness::BindAs;
    g_host.Init = BindAs<abi::InitFn>(g_hPlugin, kPlugin, "CustomizationPPInit");
    g_host.Terminate = BindAs<abi::TerminateFn>(g_hPlugin, kPlugin, "CustomizationPPTerminate");
    g_host.New = BindAs<abi::NewFn>(g_hPlugin, kPlugin, "NewCustomization");
    g_host.Delete = BindAs<abi::DeleteFn>(g_hPlugin, kPlugin, "DeleteCustomization");
    g_host.KeyList = BindAs<abi::KeyListFn>(g_hPlugin, kPlugin, "GetCustomizationAttribKeyList");
    g_host.GetStats = BindAs<abi::MemhubGetStatsFn>(hMemhub, kMemhub, "memhub_get_stats");
    g_host.FailNth = BindAs<abi::MemhubFailNthFn>(hMemhub, kMemhub, "memhub_fail_nth");
    g_host.CreateSection =
        BindAs<abi::SectionCreateFn>(hSettings, kSettingsbook, "settingsbook_create_section");
    g_host.RemoveSection =
        BindAs<abi::SectionRemoveFn>(hSettings, kSettingsbook, "settingsbook_remove_section");
    g_host.Get = BindAs<abi::SectionGetFn>(hSettings, kSettingsbook, "settingsbook_get_attrib");
    g_host.Set = BindAs<abi::SectionSetFn>(hSettings, kSettingsbook, "settingsbook_set_attrib");
    g_host.FailNextSet =
        BindAs<abi::SectionFailNextSetFn>(hSettings, kSettingsbook, "settingsbook_fail_next_set");
    g_host.ObserveMemhub =
        BindAs<abi::MemhubSetObserverFn>(hMemhub, kMemhub, "memhub_set_observer");
    g_host.ObserveSections =
        BindAs<abi::SectionSetObserverFn>(hSettings, kSettingsbook, "settingsbook_set_observer");
    g_host.ObservePortkit =
        BindAs<abi::PortkitSetObserverFn>(hPortkit, kPortkit, "portkit_set_observer");
    void **ppFunctions = reinterpret_cast<void **>(&g_host);
    for (size_t i = 0; i < sizeof g_host / sizeof(void *); ++i) {
        if (ppFunctions[i] == nullptr)
            return false;
    }
    return true;
}

struct Ledger {
    uint64_t nLiveBlocks;
    uint64_t nBadFrees;
};
Ledger ReadLedger() {
    abi::MemhubStats stats;
    g_host.GetStats(&stats);
    return Ledger{stats.nLiveBlocks, stats.nBadFrees};
}

// Every block taken since `before` went back, and nothing was freed twice.
void CheckLedgerBack(const Ledger &before, const char *pszWhat) {
    Ledger after = ReadLedger();
    CheckInt(static_cast<int64_t>(after.nLiveBlocks), static_cast<int64_t>(before.nLiveBlocks),
             pszWhat);
    CheckInt(static_cast<int64_t>(after.nBadFrees), static_cast<int64_t>(before.nBadFrees),
             "no bad free");
}

// A section with every attribute the object reads.
const char *const kAttribs[][2] = {
    {"Scope", "global"},       {"CurrentValue", "abc"}, {"Prompt", "Enter a speed"},
    {"IsServer", "Yes"},       {"IsEncrypt", "0"},      {"ParamName", "Speed"},
    {"OriginalValue", "orig"}, {"Direction", "in"},     {"JXType", "int"},
    {"DefaultValue", "7"},     {"Description", "desc"}, {"ComponentRuntimeValue", "rt"},
};

uint32_t MakeSection() {
    uint32_t hSection = g_host.CreateSection();
    for (const auto &attrib : kAttribs)
        g_host.Set(hSection, attrib[0], attrib[1]);
    return hSection;
}

// One parameter: its records and its section.
struct Parameter {
    abi::TypeInfo typeInfo;
    abi::Descriptor descriptor;

    Parameter(int32_t nMode, int32_t nId) : typeInfo(), descriptor() {
        typeInfo.nMode = nMode;
        descriptor.nId = nId;
        descriptor.hSection = MakeSection();
        descriptor.pTypeInfo = &typeInfo;
    }
    ~Parameter() { g_host.RemoveSection(descriptor.hSection); }
};

// The parameter's object of type pszType; a null one counts as a failed check.
abi::Object NewObject(Parameter &parameter, const char *pszType) {
    abi::Object object{g_host.New(&parameter.descriptor, pszType)};
    Check(object.p != nullptr, "NewCustomization returns an object");
    return object;
}

// Deletes the object: every block taken since `before` goes back.
void DeleteObject(const abi::Object &object, const Ledger &before) {
    g_host.Delete(object.p);
    CheckLedgerBack(before, "DeleteCustomization gives every block back");
}

void CheckEntryPoints() {
    CheckInt(g_host.Init(), 0, "CustomizationPPInit returns 0");
    CheckInt(g_host.Init(), 0, "CustomizationPPInit returns 0 again");
    g_host.Terminate();
    CheckInt(g_host.Init(), 0, "CustomizationPPInit returns 0 after CustomizationPPTerminate");
    const char *pszKeys = g_host.KeyList();
    CheckText(pszKeys, "value,ParamName,Type,OriginalValue,CurrentValue,Prompt,IsServer",
              "the advertised key list");
    Check(g_host.KeyList() == pszKeys, "the key list is one text");
    Ledger before = ReadLedger();
    g_host.Delete(nullptr);
    CheckLedgerBack(before, "DeleteCustomization(null) frees nothing");
}

void CheckCreation() {
    struct Case {
        const char *pszType;
        int32_t nMode;
        bool bLoadedAtCreate;
    };
    // Each object takes itself, its type name, the cached current value and
    // prompt, and the value buffer from memhub; a table's queue comes from
    // the process heap and adds nothing here.
    const Case kCases[] = {
        {"Text", 1, false}, {"Text", 2, true}, {"Table", 1, false}, {"Table", 2, true}};
    for (const Case &c : kCases) {
        Parameter parameter(c.nMode, 40 + c.nMode);
        Ledger before = ReadLedger();
        abi::Object object = NewObject(parameter, c.pszType);
        if (object.p == nullptr)
            continue;
        CheckInt(static_cast<int64_t>(ReadLedger().nLiveBlocks - before.nLiveBlocks),
                 c.bLoadedAtCreate ? 5 : 4, "memhub blocks of a new object");
        CheckInt(object.GetParamId(), 40 + c.nMode, "GetParamId is the descriptor's nId");
        char *pszText = reinterpret_cast<char *>(1);
        int32_t nLength = -1;
        CheckInt(object.PeekValue(&pszText, &nLength), 0, "PeekValue returns 0");
        CheckText(pszText, c.bLoadedAtCreate ? "abc" : nullptr, "PeekValue after creation");
        CheckInt(nLength, c.bLoadedAtCreate ? 3 : 0, "PeekValue's length after creation");
        CheckText(object.GetAttrib("Type", nullptr), c.pszType, "GetAttrib(\"Type\")");
        CheckInt(object.GetValue(&pszText, &nLength), 0, "GetValue returns 0");
        CheckText(pszText, "abc", "GetValue loads the current value");
        CheckInt(nLength, 3, "GetValue's length");
        DeleteObject(object, before);
    }
}

// The calls the plug-in makes into the host libraries, as their observers
// tell them: the library ('M' memhub, 'S' settingsbook, 'P' portkit), the
// event, and what identifies the call.
struct HostCall {
    char cLibrary;
    int eKind;
    uint32_t nBytes;    // memhub: the size; portkit: the count
    const void *pBlock; // memhub: the block
    const char *key;    // settingsbook: the key
};
const uint32_t kMaxHostCalls = 32;
struct HostCallLog {
    HostCall calls[kMaxHostCalls];
    uint32_t nCalls;

    void Add(const HostCall &call) {
        if (nCalls < kMaxHostCalls)
            calls[nCalls] = call;
        ++nCalls;
    }
};
HostCallLog g_calls;

void __cdecl RecordMemhubCall(void *, const abi::MemhubEvent *pEvent) {
    g_calls.Add(HostCall{'M', pEvent->eKind, pEvent->nBytes, pEvent->pBlock, nullptr});
}
void __cdecl RecordSectionCall(void *, const abi::SectionEvent *pEvent) {
    g_calls.Add(HostCall{'S', pEvent->eKind, 0, nullptr, pEvent->key});
}
void __cdecl RecordPortkitCall(void *, const abi::PortkitEvent *pEvent) {
    g_calls.Add(HostCall{'P', pEvent->eKind, pEvent->n, nullptr, nullptr});
}

// On: an empty log that the observers fill; off: the log stays as it is.
void WatchHostCalls(bool bOn) {
    if (bOn)
        g_calls.nCalls = 0;
    g_host.ObserveMemhub(bOn ? RecordMemhubCall : nullptr, nullptr);
    g_host.ObserveSections(bOn ? RecordSectionCall : nullptr, nullptr);
    g_host.ObservePortkit(bOn ? RecordPortkitCall : nullptr, nullptr);
}

// One call a host expects; nBytes 0 takes any size, nBlockOf names the
// earlier allocation (by its place in the list) whose block a free returns.
struct ExpectedCall {
    char cLibrary;
    int eKind;
    uint32_t nBytes;
    const char *key;
    int nBlockOf;
};

void CheckHostCalls(const ExpectedCall *pExpected, uint32_t nExpected, const char *pszWhat) {
    if (!CheckInt(g_calls.nCalls, nExpected, pszWhat))
        return;
    for (uint32_t i = 0; i < nExpected; ++i) {
        const ExpectedCall &want = pExpected[i];
        const HostCall &got = g_calls.calls[i];
        bool bOk = got.cLibrary == want.cLibrary && got.eKind == want.eKind &&
                   (want.nBytes == 0 || got.nBytes == want.nBytes) &&
                   (want.key == nullptr || harness::SameText(got.key, want.key)) &&
                   (want.nBlockOf < 0 || got.pBlock == g_calls.calls[want.nBlockOf].pBlock);
        if (!Check(bOk, pszWhat)) {
            Print("  call ");
            harness::PrintInt(i);
            Print(" differs\n");
            return;
        }
    }
}

// What a host sees an object do in the host libraries from creation to
// deletion: its memory, the section's attributes it reads, the value's copy.
void CheckHostCallsOfALifeCycle() {
    Parameter parameter(2, 1);
    WatchHostCalls(true);
    abi::Object object = NewObject(parameter, "Text");
    const ExpectedCall kCreation[] = {
        {'M', abi::kMemhubAlloc, 0, nullptr, -1},       // 0: the object
        {'M', abi::kMemhubAlloc, 5, nullptr, -1},       // 1: "Text"
        {'S', abi::kSectionGet, 0, "Scope", -1},        //
        {'S', abi::kSectionGet, 0, "CurrentValue", -1}, //
        {'M', abi::kMemhubAlloc, 4, nullptr, -1},       // 4: its copy, "abc"
        {'S', abi::kSectionGet, 0, "Prompt", -1},       //
        {'M', abi::kMemhubAlloc, 14, nullptr, -1},      // 6: "Enter a speed"
        {'S', abi::kSectionGet, 0, "IsServer", -1},     //
        {'S', abi::kSectionGet, 0, "IsEncrypt", -1},    //
        {'M', abi::kMemhubAlloc, 4, nullptr, -1},       // 9: the value, loaded
        {'P', abi::kPortkitStrncpy, 3, nullptr, -1},    //
        {'M', abi::kMemhubFree, 0, nullptr, 4},         // deletion: the copies,
        {'M', abi::kMemhubFree, 0, nullptr, 6},         //
        {'M', abi::kMemhubFree, 0, nullptr, 9},         // the value,
        {'M', abi::kMemhubFree, 0, nullptr, 1},         // the type name,
        {'M', abi::kMemhubFree, 0, nullptr, 0},         // the object last
    };
    if (object.p != nullptr)
        g_host.Delete(object.p);
    WatchHostCalls(false);
    CheckHostCalls(kCreation, sizeof kCreation / sizeof kCreation[0],
                   "the host calls of a life cycle");
}

void CheckAttributeKeys() {
    Parameter parameter(1, 1);
    Ledger before = ReadLedger();
    abi::Object object = NewObject(parameter, "Text");
    if (object.p == nullptr)
        return;
    struct Case {
        const char *key;
        const char *pszWanted;
        bool bFromSection; // the very text the section holds
    };
    const Case kCases[] = {
        {"ParamName", "Speed", true},
        {"Type", "Text", false},
        {"OriginalValue", "orig", true},
        {"CurrentValue", "abc", false},
        {"Prompt", "Enter a speed", false},
        {"IsServer", "YES", false},
        {"IsEncrypt", "NO", false},
        {"Direction", "in", true},
        {"JXType", "int", true},
        {"DefaultValue", "7", true},
        {"Description", "desc", true},
        {"ComponentRuntimeValue", "rt", true},
        {"currentvalue", "abc", false},
        {"Scope", nullptr, false},
        {"Val", nullptr, false},
    };
    for (const Case &c : kCases) {
        int32_t nLength = -99;
        char *pszGot = object.GetAttrib(c.key, &nLength);
        CheckText(pszGot, c.pszWanted, c.key);
        CheckInt(nLength, -99, "GetAttrib leaves the length alone but for \"value\"");
        if (c.bFromSection)
            Check(pszGot == g_host.Get(parameter.descriptor.hSection, c.key),
                  "a pass-through key answers with the section's own text");
    }
    int32_t nLength = -99;
    CheckText(object.GetAttrib("value", &nLength), "abc", "GetAttrib(\"value\")");
    CheckInt(nLength, 3, "GetAttrib(\"value\")'s length");
    CheckText(object.GetAttrib(nullptr, &nLength), nullptr, "GetAttrib(null)");
    DeleteObject(object, before);
}

void CheckValueRule() {
    Parameter parameter(1, 1);
    Ledger before = ReadLedger();
    abi::Object object = NewObject(parameter, "Text");
    if (object.p == nullptr)
        return;
    struct Case {
        const char *key;
        const char *pszValue;
        int32_t nLength;
        int nStatus;
        const char *pszBuffer; // what GetValue yields afterwards
    };
    const Case kCases[] = {
        {"value", "hello", 3, 0, "hel"},
        {"VAL", "xy", 2, 0, "xy"},
        {"", "q", 1, 0, "q"},
        {"valueX", "zz", 2, 0, "q"},
        {nullptr, "a", 1, -1, "q"},
        {"value", nullptr, 1, -1, "q"},
        {"v", "", 0, 0, ""},
    };
    for (const Case &c : kCases) {
        CheckInt(object.SetAttrib(c.key, c.pszValue, c.nLength), c.nStatus,
                 "SetAttrib's status on the value buffer");
        char *pszText = nullptr;
        int32_t nLength = -1;
        object.GetValue(&pszText, &nLength);
        CheckText(pszText, c.pszBuffer, "the value buffer after SetAttrib");
    }
    CheckText(g_host.Get(parameter.descriptor.hSection, "CurrentValue"), "abc",
              "the value buffer is not written to the section");
    CheckText(object.GetAttrib("CurrentValue", nullptr), "abc",
              "the value buffer leaves the cached current value alone");
    DeleteObject(object, before);
}

void CheckWriteThrough() {
    Parameter parameter(2, 1);
    uint32_t hSection = parameter.descriptor.hSection;
    Ledger before = ReadLedger();
    abi::Object object = NewObject(parameter, "Text");
    if (object.p == nullptr)
        return;
    struct Case {
        const char *key;
        const char *pszValue;
        const char *pszRead;    // what GetAttrib answers afterwards
        const char *pszSection; // what the section holds afterwards
    };
    const Case kCases[] = {
        {"CurrentValue", "new", "new", "new"},    {"Prompt", "Speed?", "Speed?", "Speed?"},
        {"IsServer", "no", "NO", "no"},           {"IsEncrypt", "yes", "YES", "yes"},
        {"OriginalValue", "o2", "o2", "o2"},      {"Direction", "out", "out", "out"},
        {"JXType", "text", "text", "text"},       {"DefaultValue", "8", "8", "8"},
        {"Description", "d2", "d2", "d2"},        {"ComponentRuntimeValue", "r2", "r2", "r2"},
        {"ParamName", "other", "Speed", "Speed"}, {"Type", "other", "Text", nullptr},
    };
    for (const Case &c : kCases) {
        CheckInt(object.SetAttrib(c.key, c.pszValue, 1), 0, "SetAttrib's status");
        CheckText(object.GetAttrib(c.key, nullptr), c.pszRead, c.key);
        CheckText(g_host.Get(hSection, c.key), c.pszSection, "the section after SetAttrib");
    }
    // The settings library's own status comes back unchanged.
    g_host.FailNextSet(77);
    CheckInt(object.SetAttrib("Description", "d3", 2), 77, "SetAttrib passes the status on");

    // The buffer was loaded at creation and does not follow the cached value...
    char *pszText = nullptr;
    int32_t nLength = -1;
    object.GetValue(&pszText, &nLength);
    CheckText(pszText, "abc", "the value buffer keeps its text");
    CheckInt(object.RefreshValue(2), 0, "RefreshValue returns 0");
    object.PeekValue(&pszText, &nLength);
    CheckText(pszText, "abc", "RefreshValue without bit 0 keeps the text");
    // ...until a forced refresh.
    CheckInt(object.RefreshValue(1), 0, "RefreshValue returns 0");
    object.PeekValue(&pszText, &nLength);
    CheckText(pszText, "new", "RefreshValue with bit 0 reloads");
    CheckInt(nLength, 3, "the reloaded length");
    DeleteObject(object, before);
}

void CheckReservedAndDeletion() {
    Parameter parameter(2, 1);
    Ledger before = ReadLedger();
    abi::Object object = NewObject(parameter, "Spreadsheet");
    if (object.p == nullptr)
        return;
    CheckInt(object.Reserved1(1, 2), -1, "Reserved1");
    CheckInt(object.Reserved2(3), -1, "Reserved2");
    CheckInt(object.Reserved3(4, 5), -1, "Reserved3");
    CheckInt(object.Reserved4(6, 7, 8), -1, "Reserved4");
    CheckInt(object.Reserved5(9), -1, "Reserved5");
    CheckInt(object.Reserved6(), -1, "Reserved6");
    object.SetAttrib("value", "xyz", 3);
    // What a host's own `delete p` does: slot 0 with flags 1.
    object.DeletingDestructor(1);
    CheckLedgerBack(before, "the deleting destructor gives every block back");

    // No object when memhub has no memory for it, and nothing taken.
    g_host.FailNth(1);
    Check(g_host.New(&parameter.descriptor, "Text") == nullptr,
          "NewCustomization returns null without memory");
    CheckLedgerBack(before, "a failed creation takes nothing");
}

// A host class derived from the exported exception base: a table of its own.
struct HostException {
    void **pTable;
};
char g_szHostText[] = "host text";
void *__thiscall HostDeletingDestructor(void *self, uint32_t) {
    return self;
}
char *__thiscall HostGetText(void *) {
    return g_szHostText;
}
void *g_hostTable[2] = {reinterpret_cast<void *>(&HostDeletingDestructor),
                        reinterpret_cast<void *>(&HostGetText)};

void CheckExceptionBase() {
    using harness::BindAs;
    auto construct =
        BindAs<abi::ExceptionConstructFn>(g_hPlugin, kPlugin, abi::kExceptionConstruct);
    auto copy = BindAs<abi::ExceptionCopyFn>(g_hPlugin, kPlugin, abi::kExceptionCopy);
    auto destruct = BindAs<abi::ExceptionDestructFn>(g_hPlugin, kPlugin, abi::kExceptionDestruct);
    auto assign = BindAs<abi::ExceptionAssignFn>(g_hPlugin, kPlugin, abi::kExceptionAssign);
    auto star = BindAs<abi::ExceptionTextFn>(g_hPlugin, kPlugin, abi::kExceptionStar);
    void **pBaseTable = BindAs<void **>(g_hPlugin, kPlugin, abi::kExceptionTable);
    if (!construct || !copy || !destruct || !assign || !star || !pBaseTable)
        return;
    Check(pBaseTable[0] != nullptr && pBaseTable[1] != nullptr, "the base's table has two slots");

    Ledger before = ReadLedger();
    HostException a = {nullptr};
    Check(construct(&a) == &a, "the constructor returns the object");
    Check(a.pTable == pBaseTable, "the constructor installs the exported table");
    a.pTable = g_hostTable; // the derived constructor's part
    Check(star(&a) == g_szHostText, "operator* returns the most-derived GetText's pointer");

    HostException b = {nullptr};
    construct(&b);
    b.pTable = g_hostTable;
    Check(assign(&b, &a) == &b, "operator= returns the left-hand object");
    Check(a.pTable == g_hostTable && b.pTable == g_hostTable, "operator= copies nothing");

    HostException c = {g_hostTable};
    Check(copy(&c, &a) == &c, "the copy constructor returns the object");
    Check(c.pTable == pBaseTable, "the copy constructor installs the exported table");

    // The base part's destructor, as a derived destructor ends by calling it.
    // (The base table's own slot 0 is never called: no object's most-derived
    // class is the abstract base.)
    destruct(&a);
    destruct(&b);
    destruct(&c);
    CheckLedgerBack(before, "the exception base takes nothing from memhub");
}

// Several threads at once, each making, using and deleting its own objects on
// its own sections, as a host may: the host libraries' locks keep every
// thread's texts its own, and every block goes back. A thread counts its own
// failures; the checks are made on the main thread once all have ended.
const uint32_t kThreads = 4;
const uint32_t kCyclesPerThread = 400;

struct Worker {
    uint32_t nThread;
    uint32_t nFailures;
};

// "t<thread>-<cycle>", a text no other thread writes.
void ThreadText(char *pszText, uint32_t nThread, uint32_t nCycle) {
    char *p = pszText;
    *p++ = 't';
    *p++ = static_cast<char>('0' + nThread);
    *p++ = '-';
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + nCycle % 10);
        nCycle /= 10;
    } while (nCycle != 0);
    while (n > 0)
        *p++ = digits[--n];
    *p = '\0';
}

uint32_t __stdcall RunWorker(void *pParameter) {
    Worker &worker = *static_cast<Worker *>(pParameter);
    const char *const kTypes[] = {"Text", "Table", "Spreadsheet"};
    for (uint32_t i = 0; i < kCyclesPerThread; ++i) {
        int32_t nId = static_cast<int32_t>(worker.nThread * kCyclesPerThread + i);
        Parameter parameter(i % 2 == 0 ? 2 : 1, nId);
        abi::Object object{g_host.New(&parameter.descriptor, kTypes[i % 3])};
        if (object.p == nullptr) {
            ++worker.nFailures;
            continue;
        }
        bool bOk = object.GetParamId() == nId;
        for (const auto &attrib : kAttribs)
            object.GetAttrib(attrib[0], nullptr);
        bOk = bOk && harness::SameText(object.GetAttrib("Type", nullptr), kTypes[i % 3]);
        char szMine[16];
        ThreadText(szMine, worker.nThread, i);
        bOk = bOk && object.SetAttrib("CurrentValue", szMine, 1) == 0;
        bOk = bOk && harness::SameText(object.GetAttrib("CurrentValue", nullptr), szMine);
        bOk = bOk &&
              harness::SameText(g_host.Get(parameter.descriptor.hSection, "CurrentValue"), szMine);
        char *pszText = nullptr;
        int32_t nLength = -1;
        object.GetValue(&pszText, &nLength);
        bOk = bOk && harness::SameText(pszText, i % 2 == 0 ? "abc" : szMine);
        g_host.Delete(object.p);
        worker.nFailures += bOk ? 0 : 1;
    }
    return 0;
}

void CheckThreads() {
    Ledger before = ReadLedger();
    Worker workers[kThreads];
    void *hThreads[kThreads];
    for (uint32_t i = 0; i < kThreads; ++i) {
        workers[i] = Worker{i, 0};
        hThreads[i] = CreateThread(nullptr, 0, RunWorker, &workers[i], 0, nullptr);
        Check(hThreads[i] != nullptr, "CreateThread starts a worker");
    }
    for (uint32_t i = 0; i < kThreads; ++i) {
        if (hThreads[i] == nullptr)
            continue;
        CheckInt(WaitForSingleObject(hThreads[i], kInfinite), 0, "the worker ends");
        CloseHandle(hThreads[i]);
        CheckInt(workers[i].nFailures, 0, "every cycle of a worker sees its own texts");
    }
    CheckLedgerBack(before, "the workers give every block back");
}

// The loader's entry of the plug-in, found through its PE header, answers
// every notification with success. The loader has already called it for
// the process attach; the thread notifications are switched off there, so
// the loader will not send them, but the entry still accepts them.
void CheckLoaderEntry() {
    const uint8_t *pImage = static_cast<const uint8_t *>(g_hPlugin);
    uint32_t nPeOffset = *reinterpret_cast<const uint32_t *>(pImage + 0x3C);
    uint32_t nEntryRva = *reinterpret_cast<const uint32_t *>(pImage + nPeOffset + 24 + 16);
    if (!Check(nEntryRva != 0, "the plug-in has an entry point"))
        return;
    typedef int(__stdcall * EntryFn)(void *hModule, uint32_t nReason, void *pReserved);
    EntryFn entry = reinterpret_cast<EntryFn>(const_cast<uint8_t *>(pImage) + nEntryRva);
    const uint32_t kReasons[] = {2 /* thread attach */, 3 /* thread detach */,
                                 1 /* process attach */, 0 /* process detach */};
    for (uint32_t nReason : kReasons)
        CheckInt(entry(g_hPlugin, nReason, nullptr), 1, "the entry point answers with success");
}

} // namespace

extern "C" void __cdecl mainCRTStartup(void) {
    if (BindAll()) {
        CheckEntryPoints();
        CheckCreation();
        CheckAttributeKeys();
        CheckValueRule();
        CheckWriteThrough();
        CheckReservedAndDeletion();
        CheckHostCallsOfALifeCycle();
        CheckExceptionBase();
        CheckThreads();
        CheckLoaderEntry(); // last: it sends the process detach
    }
    ExitProcess(harness::Summary());
}
