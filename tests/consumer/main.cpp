// consumer/main.cpp - a host built against the installed package's headers, in every ABI we ship.
//
// Every operation of an object is a virtual call of CParamExt as the
// installed customization.h declares it, made on objects whose value is
// loaded at creation and on objects that load it on demand, and each call is
// checked for what that operation alone does (GetValue loads, PeekValue
// never does, RefreshValue(1) reloads, a reserved slot refuses): a header
// whose order or signatures differ from the library's table fails here.
//
// Built twice: with CONSUMER_LINKS_PLUGIN the five exports (and the
// exception base's members) come through the linker, without it they are
// bound by name at run time. No C or C++ library is used, so the same source
// builds for the MSVC-ABI target, which has none. It prints
// "N passed, M failed" and ends with status 1 when any check failed.
#include <attrplug/attrplug.h>
#include <memhub/memhub_control.h>
#include <settingsbook/settingsbook_control.h>

#include "harness.h"

using harness::Check;
using harness::CheckInt;
using harness::CheckText;

namespace {

// Each operation's signature as hosts were built against it: a changed
// argument or result type fails to compile here, also where the calling
// convention would carry the change unnoticed (a widened argument in a
// 64-bit register). The order is held by the calls below.
template <typename A, typename B> struct Same { static const bool value = false; };
template <typename A> struct Same<A, A> { static const bool value = true; };
#define CONSUMER_SIGNATURE(operation, type)                                                        \
    static_assert(Same<decltype(&CParamExt::operation), type>::value,                              \
                  #operation " keeps its signature")
CONSUMER_SIGNATURE(GetParamId, int32_t (CParamExt::*)());
CONSUMER_SIGNATURE(Reserved1, int (CParamExt::*)(uint32_t, uint32_t));
CONSUMER_SIGNATURE(SetAttrib, int (CParamExt::*)(const char *, const char *, int32_t));
CONSUMER_SIGNATURE(Reserved2, int (CParamExt::*)(uint32_t));
CONSUMER_SIGNATURE(GetAttrib, char *(CParamExt::*)(const char *, int32_t *));
CONSUMER_SIGNATURE(GetValue, int (CParamExt::*)(char **, int32_t *));
CONSUMER_SIGNATURE(PeekValue, int (CParamExt::*)(char **, int32_t *));
CONSUMER_SIGNATURE(Reserved3, int (CParamExt::*)(uint32_t, uint32_t));
CONSUMER_SIGNATURE(Reserved4, int (CParamExt::*)(uint32_t, uint32_t, uint32_t));
CONSUMER_SIGNATURE(Reserved5, int (CParamExt::*)(uint32_t));
CONSUMER_SIGNATURE(Reserved6, int (CParamExt::*)());
CONSUMER_SIGNATURE(RefreshValue, int (CParamExt::*)(uint32_t));

struct Exports {
    decltype(&CustomizationPPInit) Init;
    decltype(&CustomizationPPTerminate) Terminate;
    decltype(&NewCustomization) New;
    decltype(&DeleteCustomization) Delete;
    decltype(&GetCustomizationAttribKeyList) KeyList;
};

bool BindExports(Exports &exports) {
#if defined(CONSUMER_LINKS_PLUGIN)
    exports = Exports{&CustomizationPPInit, &CustomizationPPTerminate, &NewCustomization,
                      &DeleteCustomization, &GetCustomizationAttribKeyList};
#else
#if defined(_WIN32)
    const char kPlugin[] = "attrplug.dll";
#else
    const char kPlugin[] = "libattrplug.so";
#endif
    void *hPlugin = harness::Load(kPlugin);
    using harness::BindAs;
    exports.Init = BindAs<decltype(exports.Init)>(hPlugin, kPlugin, "CustomizationPPInit");
    exports.Terminate =
        BindAs<decltype(exports.Terminate)>(hPlugin, kPlugin, "CustomizationPPTerminate");
    exports.New = BindAs<decltype(exports.New)>(hPlugin, kPlugin, "NewCustomization");
    exports.Delete = BindAs<decltype(exports.Delete)>(hPlugin, kPlugin, "DeleteCustomization");
    exports.KeyList =
        BindAs<decltype(exports.KeyList)>(hPlugin, kPlugin, "GetCustomizationAttribKeyList");
#endif
    return exports.Init && exports.Terminate && exports.New && exports.Delete && exports.KeyList;
}

uint64_t LiveBlocks() {
    memhub_stats stats;
    memhub_get_stats(&stats);
    return stats.nLiveBlocks;
}

// The section's attributes, one for each key the object reads from it.
const char *const kSection[][2] = {
    {"ParamName", "Speed"},
    {"OriginalValue", "5"},
    {"CurrentValue", "abc"},
    {"Prompt", "Enter a speed"},
    {"IsServer", "yes"},
    {"IsEncrypt", "0"},
    {"Direction", "in"},
    {"JXType", "int"},
    {"DefaultValue", "7"},
    {"Description", "km/h"},
    {"ComponentRuntimeValue", "rt"},
};

// PeekValue shows the buffer as it is, GetValue loads it first: on an object
// made without loading, the two answer differently until the first load.
void CheckValueSlots(CParamExt &object, bool bLoadedAtCreate) {
    char *pszText = reinterpret_cast<char *>(1);
    int32_t nLength = -1;
    CheckInt(object.PeekValue(&pszText, &nLength), 0, "PeekValue returns 0");
    CheckText(pszText, bLoadedAtCreate ? "abc" : nullptr, "PeekValue after creation");
    CheckInt(nLength, bLoadedAtCreate ? 3 : 0, "PeekValue's length after creation");
    object.PeekValue(&pszText, &nLength);
    CheckText(pszText, bLoadedAtCreate ? "abc" : nullptr, "PeekValue never loads");

    char *pszLoaded = nullptr;
    nLength = -1;
    CheckInt(object.GetValue(&pszLoaded, &nLength), 0, "GetValue returns 0");
    CheckText(pszLoaded, "abc", "GetValue loads the current value");
    CheckInt(nLength, 3, "GetValue's length");
    object.PeekValue(&pszText, &nLength);
    Check(pszText == pszLoaded && pszText != nullptr, "PeekValue then shows the loaded buffer");
}

// The thirteen keys an object answers, and what it answers for this section;
// only "value" writes the length.
void CheckKeys(CParamExt &object, const char *pszType) {
    const char *const kAnswers[][2] = {
        {"ParamName", "Speed"},  {"Type", pszType},           {"OriginalValue", "5"},
        {"CurrentValue", "abc"}, {"Prompt", "Enter a speed"}, {"IsServer", "YES"},
        {"IsEncrypt", "NO"},     {"Direction", "in"},         {"JXType", "int"},
        {"DefaultValue", "7"},   {"Description", "km/h"},     {"ComponentRuntimeValue", "rt"},
        {"Val", nullptr},
    };
    for (const auto &answer : kAnswers) {
        int32_t nLength = -99;
        CheckText(object.GetAttrib(answer[0], &nLength), answer[1], answer[0]);
        CheckInt(nLength, -99, "GetAttrib leaves the length alone but for \"value\"");
    }
    int32_t nLength = -1;
    CheckText(object.GetAttrib("value", &nLength), "abc", "value");
    CheckInt(nLength, 3, "the value's length");
}

// "value" or any leading part of it sets the value buffer, never the section;
// RefreshValue reloads only when told to.
void CheckValueRule(CParamExt &object, uint32_t hSection) {
    CheckInt(object.SetAttrib("VAL", "xyz", 2), 0, "SetAttrib(\"VAL\")");
    char *pszText = nullptr;
    int32_t nLength = -1;
    object.PeekValue(&pszText, &nLength);
    CheckText(pszText, "xy", "the value buffer holds the bytes given");
    CheckInt(nLength, 2, "the value buffer's length");
    CheckText(settingsbook_get_attrib(hSection, "CurrentValue"), "abc",
              "the value buffer stays out of the section");
    CheckInt(object.RefreshValue(2), 0, "RefreshValue(2)");
    object.PeekValue(&pszText, &nLength);
    CheckText(pszText, "xy", "RefreshValue without bit 0 keeps the buffer");
    CheckInt(object.RefreshValue(1), 0, "RefreshValue(1)");
    object.PeekValue(&pszText, &nLength);
    CheckText(pszText, "abc", "RefreshValue(1) reloads the current value");
}

// Changes reach the section, and its status comes back unchanged.
void CheckWriteThrough(CParamExt &object, uint32_t hSection) {
    const char *const kWrites[][3] = {{"CurrentValue", "def", "def"},
                                      {"Prompt", "Speed?", "Speed?"},
                                      {"IsServer", "no", "NO"},
                                      {"Description", "mph", "mph"}};
    for (const auto &write : kWrites) {
        CheckInt(object.SetAttrib(write[0], write[1], 1), 0, write[0]);
        CheckText(settingsbook_get_attrib(hSection, write[0]), write[1], "written through");
        CheckText(object.GetAttrib(write[0], nullptr), write[2], "read back");
    }
    CheckInt(object.SetAttrib("Type", "Other", 5), 0, "SetAttrib(\"Type\") does nothing");
    settingsbook_fail_next_set(SETTINGSBOOK_E_NO_MEMORY);
    CheckInt(object.SetAttrib("Direction", "out", 3), SETTINGSBOOK_E_NO_MEMORY,
             "the section's status");
}

// Each reserved slot refuses, with the arguments its declaration takes.
void CheckReserved(CParamExt &object) {
    CheckInt(object.Reserved1(1, 2), -1, "Reserved1");
    CheckInt(object.Reserved2(3), -1, "Reserved2");
    CheckInt(object.Reserved3(4, 5), -1, "Reserved3");
    CheckInt(object.Reserved4(6, 7, 8), -1, "Reserved4");
    CheckInt(object.Reserved5(9), -1, "Reserved5");
    CheckInt(object.Reserved6(), -1, "Reserved6");
}

void CheckObjects(const Exports &plugin) {
    CheckInt(plugin.Init(), 0, "CustomizationPPInit");
    CheckText(plugin.KeyList(), "value,ParamName,Type,OriginalValue,CurrentValue,Prompt,IsServer",
              "the advertised keys");
    struct Case {
        const char *pszType;
        int32_t nMode;
    };
    const Case kCases[] = {{"Text", 1},
                           {"Text", PARAM_MODE_LOAD_AT_CREATE},
                           {"Table", 1},
                           {"Table", PARAM_MODE_LOAD_AT_CREATE}};
    int32_t nId = 100;
    for (const Case &c : kCases) {
        uint32_t hSection = settingsbook_create_section();
        for (const auto &attrib : kSection)
            settingsbook_set_attrib(hSection, attrib[0], attrib[1]);
        ParamTypeInfo typeInfo = {};
        typeInfo.nMode = c.nMode;
        ParamDescriptor descriptor = {};
        descriptor.nId = ++nId;
        descriptor.hSection = hSection;
        descriptor.pTypeInfo = &typeInfo;

        uint64_t nBefore = LiveBlocks();
        CParamExt *pObject = plugin.New(&descriptor, c.pszType);
        if (Check(pObject != nullptr, c.pszType)) {
            CheckInt(pObject->GetParamId(), nId, "GetParamId");
            CheckValueSlots(*pObject, c.nMode == PARAM_MODE_LOAD_AT_CREATE);
            CheckKeys(*pObject, c.pszType);
            CheckValueRule(*pObject, hSection);
            CheckWriteThrough(*pObject, hSection);
            CheckReserved(*pObject);
            plugin.Delete(pObject);
        }
        CheckInt(static_cast<int64_t>(LiveBlocks()), static_cast<int64_t>(nBefore),
                 "DeleteCustomization gives every memhub block back");
        settingsbook_remove_section(hSection);
    }
    plugin.Terminate();
    memhub_stats stats;
    memhub_get_stats(&stats);
    CheckInt(static_cast<int64_t>(stats.nLiveBlocks), 0, "memhub's ledger is empty");
    CheckInt(static_cast<int64_t>(stats.nBadFrees), 0, "no bad free");
}

#if defined(CONSUMER_LINKS_PLUGIN)
// A host's own exception class, derived from the exported base (whose
// members a host reaches through the linker only).
class HostError : public CKelBaseException {
public:
    char *GetText() override { return m_szText; }

private:
    char m_szText[11] = "host error";
};

void CheckExceptionBase() {
    HostError error;
    HostError copy(error);
    copy = error;
    CheckText(*copy, "host error", "operator* gives the derived class's text");
}
#endif

uint32_t Run() {
    Exports plugin = {};
    if (BindExports(plugin)) {
        CheckObjects(plugin);
#if defined(CONSUMER_LINKS_PLUGIN)
        CheckExceptionBase();
#endif
    }
    return harness::Summary();
}

} // namespace

#if defined(_MSC_VER)
// No C runtime: the program starts here.
extern "C" void __cdecl mainCRTStartup(void) {
    ExitProcess(Run());
}
#else
int main() {
    return static_cast<int>(Run());
}
#endif
