// bench/lifecycle.cpp - one object's life as a host drives it, and its floor.
#include "lifecycle.h"

#include <vector>

#include "attrplug/host/memhub.h"
#include "attrplug/host/portkit.h"
#include "attrplug/host/settingsbook.h"
#include "settingsbook/settingsbook_control.h"
#include "support/attrib_keys.h"
#include "support/host_calls.h"

namespace attrplug_bench {

namespace {

// Drives one plug-in object from creation to deletion, and replays the same host calls by hand as
// a floor. SetUpLifeCycle must come before RunFloor, because it measures the object size that the
// floor allocates. CompareHostCalls logs a run of each and compares the lists, so a change to the
// plug-in's calls has to be mirrored in RunFloor.
const char *const *const kKeys = attrplug_test::kAllAttribKeys;
const char kType[] = "Text";
const char kNewValue[] = "a new value";

uint32_t Length(const char *psz) {
    uint32_t n = 0;
    while (psz[n] != '\0')
        ++n;
    return n;
}

// The terminator is counted and copied too: "Text" takes 5 bytes. Null comes back as null with no
// allocation; any other result is the caller's to free with memhub_free.
char *Copy(const char *psz) {
    if (psz == nullptr)
        return nullptr;
    uint32_t nSize = Length(psz) + 1;
    char *pCopy = static_cast<char *>(memhub_alloc(nSize));
    for (uint32_t i = 0; i < nSize; ++i)
        pCopy[i] = psz[i];
    return pCopy;
}

} // namespace

void MakeLifeCycleParameter(LifeCycleSetup &setup, int32_t nId) {
    setup = LifeCycleSetup{};
    uint32_t hSection = settingsbook_create_section();
    for (const LifeCycleAttrib &attrib : kLifeCycleAttribs)
        settingsbook_set_attrib(hSection, attrib.pszKey, attrib.pszValue);
    setup.typeInfo.nMode = 1;
    setup.descriptor.nId = nId;
    setup.descriptor.hSection = hSection;
    // This points into setup itself, so a copy of setup would still refer to the original's
    // typeInfo.
    setup.descriptor.pTypeInfo = &setup.typeInfo;
}

void SetUpLifeCycle(LifeCycleSetup &setup) {
    MakeLifeCycleParameter(setup, 1);
    attrplug_test::HostCallLog log;
    RunLifeCycle(setup);
    // The object is the first thing a life cycle allocates. The size is the number after the
    // parenthesis: a call starting "memhub_alloc(96" gives 96. With no allocation logged, at(0)
    // throws.
    std::string first = log.Calls({"memhub_alloc("}).at(0);
    setup.nObjectBytes = static_cast<uint32_t>(std::stoul(first.substr(first.find('(') + 1)));
}

void TearDownLifeCycle(LifeCycleSetup &setup) {
    settingsbook_remove_section(setup.descriptor.hSection);
}

void RunLifeCycle(const LifeCycleSetup &setup) {
    CParamExt *pObject = NewCustomization(const_cast<ParamDescriptor *>(&setup.descriptor), kType);
    int32_t nLength = 0;
    pObject->GetAttrib(kKeys[0], &nLength);
    for (int i = 1; i < attrplug_test::kAttribKeyCount; ++i)
        pObject->GetAttrib(kKeys[i], nullptr);
    pObject->SetAttrib("value", kNewValue, sizeof kNewValue - 1);
    DeleteCustomization(pObject);
}

void RunFloor(const LifeCycleSetup &setup) {
    uint32_t hSection = setup.descriptor.hSection;
    // Creation: the object, the type-name copy, "Scope", the four cached attributes.
    void *pObject = memhub_alloc(setup.nObjectBytes);
    char *pType = Copy(kType);
    settingsbook_get_attrib(hSection, "Scope");
    char *pCurrent = Copy(settingsbook_get_attrib(hSection, "CurrentValue"));
    char *pPrompt = Copy(settingsbook_get_attrib(hSection, "Prompt"));
    settingsbook_get_attrib(hSection, "IsServer");
    // The results of these reads are dropped because only the calls count.
    settingsbook_get_attrib(hSection, "IsEncrypt");
    // The thirteen reads: each key is looked up in the list, then served.
    char *pValue = nullptr;
    for (int k = 0; k < attrplug_test::kAttribKeyCount; ++k) {
        int i = 0;
        // Ends at the latest at i == k, where the key meets itself. With distinct keys, key k
        // costs k + 1 comparisons, 91 over the thirteen.
        while (portkit_stricmp(kKeys[k], kKeys[i]) != 0)
            ++i;
        // Key 0 is served as a fresh copy of the current value, key 1 by reading "ParamName", and
        // key 3 and those from 8 on by reading their own name. Keys 2 and 4 to 7 make no further
        // call.
        if (i == 0) {
            uint32_t n = Length(pCurrent);
            pValue = static_cast<char *>(memhub_alloc(n + 1));
            portkit_strncpy(pValue, pCurrent, n, 0);
            pValue[n] = '\0';
        } else if (i == 1) {
            settingsbook_get_attrib(hSection, "ParamName");
        } else if (i == 3 || i >= 8) {
            settingsbook_get_attrib(hSection, kKeys[k]);
        }
    }
    // The write of "value": a new buffer.
    portkit_strnicmp("value", "value", 5, PORTKIT_FOLD_CASE);
    // The buffer from the read of key 0 goes back before the new one is taken; swapping the two
    // would change the call order.
    memhub_free(pValue);
    pValue = static_cast<char *>(memhub_alloc(sizeof kNewValue));
    portkit_strncpy(pValue, kNewValue, sizeof kNewValue - 1, 0);
    pValue[sizeof kNewValue - 1] = '\0';
    // Deletion.
    memhub_free(pCurrent);
    memhub_free(pPrompt);
    memhub_free(pValue);
    memhub_free(pType);
    memhub_free(pObject);
}

std::string CompareHostCalls(const LifeCycleSetup &setup) {
    std::vector<std::string> lifeCycle, floor;
    {
        // Each log has a block of its own, so the first is gone before the second run starts.
        attrplug_test::HostCallLog log;
        RunLifeCycle(setup);
        lifeCycle = log.Calls();
    }
    {
        attrplug_test::HostCallLog log;
        RunFloor(setup);
        floor = log.Calls();
    }
    // Equal means the same number of calls, with the same text, in the same order.
    if (lifeCycle == floor)
        return {};
    std::string diff = "life cycle:\n";
    for (const std::string &call : lifeCycle)
        diff += "  " + call + "\n";
    diff += "floor:\n";
    for (const std::string &call : floor)
        diff += "  " + call + "\n";
    return diff;
}

} // namespace attrplug_bench
