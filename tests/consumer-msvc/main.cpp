// consumer-msvc/main.cpp - a host of the MSVC ABI using the plug-in through its public headers.
//
// Built twice: with CONSUMER_LINKS_PLUGIN the five exports and the exception
// base come through the import library, without it the exports are bound by
// name. Either way every operation of an object is a virtual call of
// CParamExt as customization.h declares it, so this program fails when the
// header's table and the DLL's disagree. It prints "N passed, M failed" and
// ends with status 1 when any check failed.
#include <attrplug/attrplug.h>
#include <memhub/memhub_control.h>
#include <settingsbook/settingsbook_control.h>

#include "harness.h"

using harness::Check;
using harness::CheckInt;
using harness::CheckText;

namespace {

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
    const char kPlugin[] = "attrplug.dll";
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

// The thirteen keys an object answers, and what it answers for this section.
void CheckKeys(CParamExt &object, const char *pszType) {
    const char *const kAnswers[][2] = {
        {"ParamName", "Speed"},  {"Type", pszType},           {"OriginalValue", "5"},
        {"CurrentValue", "abc"}, {"Prompt", "Enter a speed"}, {"IsServer", "YES"},
        {"IsEncrypt", "NO"},     {"Direction", "in"},         {"JXType", "int"},
        {"DefaultValue", "7"},   {"Description", "km/h"},     {"ComponentRuntimeValue", "rt"},
    };
    for (const auto &answer : kAnswers)
        CheckText(object.GetAttrib(answer[0], nullptr), answer[1], answer[0]);
    int32_t nLength = -1;
    CheckText(object.GetAttrib("value", &nLength), "abc", "value");
    CheckInt(nLength, 3, "the value's length");
}

// "value" or any leading part of it sets the value buffer, never the section.
void CheckValueRule(CParamExt &object, uint32_t hSection) {
    CheckInt(object.SetAttrib("VAL", "xyz", 2), 0, "SetAttrib(\"VAL\")");
    char *pszText = nullptr;
    int32_t nLength = -1;
    CheckInt(object.GetValue(&pszText, &nLength), 0, "GetValue");
    CheckText(pszText, "xy", "the value buffer holds the bytes given");
    CheckInt(nLength, 2, "the value buffer's length");
    CheckText(settingsbook_get_attrib(hSection, "CurrentValue"), "abc",
              "the value buffer stays out of the section");
    CheckInt(object.RefreshValue(1), 0, "RefreshValue(1)");
    CheckInt(object.PeekValue(&pszText, &nLength), 0, "PeekValue");
    CheckText(pszText, "abc", "a forced refresh reloads the current value");
}

// Changes reach the section, and its status comes back unchanged.
void CheckWriteThrough(CParamExt &object, uint32_t hSection) {
    const char *const kWrites[][2] = {
        {"CurrentValue", "def"}, {"Prompt", "Speed?"}, {"Description", "mph"}};
    for (const auto &write : kWrites) {
        CheckInt(object.SetAttrib(write[0], write[1], 3), 0, write[0]);
        CheckText(settingsbook_get_attrib(hSection, write[0]), write[1], "written through");
        CheckText(object.GetAttrib(write[0], nullptr), write[1], "read back");
    }
    settingsbook_fail_next_set(SETTINGSBOOK_E_NO_MEMORY);
    CheckInt(object.SetAttrib("Direction", "out", 3), SETTINGSBOOK_E_NO_MEMORY,
             "the section's status");
    CheckInt(object.Reserved6(), -1, "a reserved operation");
}

void CheckObjects(const Exports &plugin) {
    CheckInt(plugin.Init(), 0, "CustomizationPPInit");
    CheckText(plugin.KeyList(), "value,ParamName,Type,OriginalValue,CurrentValue,Prompt,IsServer",
              "the advertised keys");
    const char *const kTypes[] = {"Text", "Table"};
    int32_t nId = 100;
    for (const char *pszType : kTypes) {
        uint32_t hSection = settingsbook_create_section();
        for (const auto &attrib : kSection)
            settingsbook_set_attrib(hSection, attrib[0], attrib[1]);
        ParamTypeInfo typeInfo = {};
        typeInfo.nMode = PARAM_MODE_LOAD_AT_CREATE;
        ParamDescriptor descriptor = {};
        descriptor.nId = ++nId;
        descriptor.hSection = hSection;
        descriptor.pTypeInfo = &typeInfo;

        uint64_t nBefore = LiveBlocks();
        CParamExt *pObject = plugin.New(&descriptor, pszType);
        if (Check(pObject != nullptr, pszType)) {
            CheckInt(pObject->GetParamId(), nId, "GetParamId");
            CheckKeys(*pObject, pszType);
            CheckValueRule(*pObject, hSection);
            CheckWriteThrough(*pObject, hSection);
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
// members a host reaches through the import library only).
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

} // namespace

extern "C" void __cdecl mainCRTStartup(void) {
    Exports plugin = {};
    if (BindExports(plugin)) {
        CheckObjects(plugin);
#if defined(CONSUMER_LINKS_PLUGIN)
        CheckExceptionBase();
#endif
    }
    ExitProcess(harness::Summary());
}
