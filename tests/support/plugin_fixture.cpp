// support/plugin_fixture.cpp - a host that creates sections and objects, and checks what they cost.
#include "support/plugin_fixture.h"

#include <algorithm>

#include "memhub/memhub_control.h"
#include "settingsbook/settingsbook_control.h"

namespace attrplug_test {

// Plays the host for a test: fills settingsbook sections, describes parameters that refer to them,
// and creates objects from those descriptors. MakeSection and Create note what they made, so
// TearDown can end whatever the test left. Only then does it read memhub's ledger and guard
// counts, where a block still live counts as a leak.
const Attribs kCachedAttribs = {
    {"CurrentValue", "abc"}, {"Prompt", "Enter"}, {"IsServer", "Y"}, {"IsEncrypt", "0"}};

void PluginTest::SetUp() {
    // Guard bytes and held-back freed blocks catch a write past a block's
    // end or after its free; they are checked when the test ends.
    memhub_set_guards(1);
    memhub_fail_none();
    memhub_reset_counts();
    memhub_stats stats;
    memhub_get_stats(&stats);
    // A fatal failure here makes GoogleTest skip the test body, so an earlier leak isn't blamed on
    // this test.
    ASSERT_EQ(stats.nLiveBlocks, 0u) << "an earlier test left memhub blocks behind";
}

void PluginTest::TearDown() {
    // Objects go before the sections, as their descriptors still name those section handles.
    for (CParamExt *pObject : m_objects)
        DeleteCustomization(pObject);
    m_objects.clear();
    for (uint32_t hSection : m_sections)
        settingsbook_remove_section(hSection);
    memhub_fail_none();
    memhub_stats stats;
    memhub_get_stats(&stats);
    EXPECT_EQ(stats.nLiveBlocks, 0u) << "memhub blocks leaked";
    EXPECT_EQ(stats.nLiveBytes, 0u);
    EXPECT_EQ(stats.nBadFrees, 0u) << "memhub_free of a pointer that was no live block";
    EXPECT_EQ(memhub_check_ledger(), 0u);
    memhub_guard_stats guardStats;
    memhub_get_guard_stats(&guardStats);
    EXPECT_EQ(guardStats.nOverruns, 0u) << "a write past the end of a memhub block";
    EXPECT_EQ(guardStats.nFreedWrites, 0u) << "a write to a memhub block after its free";
}

// The log is paused so that set-up calls don't show among the plug-in's. Recording is on
// afterwards even if the test had paused it before.
uint32_t PluginTest::MakeSection(const Attribs &attribs) {
    m_log.Pause(true);
    uint32_t hSection = settingsbook_create_section();
    for (const auto &[key, value] : attribs)
        settingsbook_set_attrib(hSection, key.c_str(), value.c_str());
    m_log.Pause(false);
    m_sections.push_back(hSection);
    return hSection;
}

// The type info and the descriptor stay in the fixture's own containers, so the caller must not
// delete the result.
ParamDescriptor *PluginTest::Describe(uint32_t hSection, int32_t nMode, int32_t nId) {
    ParamTypeInfo &typeInfo = m_typeInfos.emplace_back();
    typeInfo.nMode = nMode;
    ParamDescriptor &descriptor = m_descriptors.emplace_back();
    descriptor.nId = nId;
    descriptor.hSection = hSection;
    descriptor.pTypeInfo = &typeInfo;
    return &descriptor;
}

// A null from NewCustomization is returned as it is and not noted, so TearDown has nothing to
// delete for it.
CParamExt *PluginTest::Create(uint32_t hSection, const char *pszType, int32_t nMode) {
    CParamExt *pObject = NewCustomization(Describe(hSection, nMode), pszType);
    if (pObject != nullptr)
        m_objects.push_back(pObject);
    return pObject;
}

void PluginTest::Delete(CParamExt *pObject) {
    // Taken off the list first, or TearDown would delete the object a second time.
    m_objects.erase(std::remove(m_objects.begin(), m_objects.end(), pObject), m_objects.end());
    DeleteCustomization(pObject);
}

// The key must match exactly, case included. "(absent)" tells a missing key from one with an empty
// value.
std::string PluginTest::SectionValue(uint32_t hSection, const std::string &key) const {
    uint32_t nAttribs = settingsbook_attrib_count(hSection);
    for (uint32_t i = 0; i < nAttribs; ++i) {
        const char *pszKey;
        const char *pszValue;
        settingsbook_attrib_at(hSection, i, &pszKey, &pszValue);
        if (key == pszKey)
            return pszValue;
    }
    return "(absent)";
}

Value GetValue(CParamExt *pObject) {
    // Null and -1 are there beforehand, so a result the call doesn't write shows up in the test.
    Value value{nullptr, -1};
    EXPECT_EQ(pObject->GetValue(const_cast<char **>(&value.pszText), &value.nLength), 0);
    return value;
}

Value PeekValue(CParamExt *pObject) {
    Value value{nullptr, -1};
    EXPECT_EQ(pObject->PeekValue(const_cast<char **>(&value.pszText), &value.nLength), 0);
    return value;
}

std::string Text(const char *psz) {
    return psz == nullptr ? "(null)" : psz;
}

} // namespace attrplug_test
