// support/plugin_fixture.h - a host that creates sections and objects, and checks what they cost.
#ifndef ATTRPLUG_TESTS_SUPPORT_PLUGIN_FIXTURE_H
#define ATTRPLUG_TESTS_SUPPORT_PLUGIN_FIXTURE_H

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "attrplug/attrplug.h"
#include "support/host_calls.h"

namespace attrplug_test {

using Attribs = std::vector<std::pair<std::string, std::string>>;

// The four attributes an object caches, all present.
extern const Attribs kCachedAttribs;

// Every test starts and must end with an empty memhub ledger and no bad
// free; sections and objects it made are removed at the end.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new section holding attribs, made without being recorded.
    uint32_t MakeSection(const Attribs &attribs);
    // The descriptor of a parameter; it lives as long as the test.
    ParamDescriptor *Describe(uint32_t hSection, int32_t nMode = 1, int32_t nId = 7);
    // NewCustomization on a new descriptor; null when the plug-in gave none.
    CParamExt *Create(uint32_t hSection, const char *pszType = "Text", int32_t nMode = 1);
    void Delete(CParamExt *pObject);
    // The section's value for key as settingsbook holds it, or "(absent)".
    std::string SectionValue(uint32_t hSection, const std::string &key) const;

    HostCallLog m_log;

private:
    std::deque<ParamTypeInfo> m_typeInfos;
    std::deque<ParamDescriptor> m_descriptors;
    std::vector<uint32_t> m_sections;
    std::vector<CParamExt *> m_objects;
};

// The value an object yields through GetValue or PeekValue.
struct Value {
    const char *pszText;
    int32_t nLength;
};
Value GetValue(CParamExt *pObject);
Value PeekValue(CParamExt *pObject);

// The text at psz, or "(null)".
std::string Text(const char *psz);

} // namespace attrplug_test

#endif
