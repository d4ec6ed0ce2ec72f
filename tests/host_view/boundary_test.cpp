// host_view/boundary_test.cpp - what the object takes from the host's records and texts.
#include <cstring>

#include "support/plugin_fixture.h"

namespace attrplug_test {
namespace {

using BoundaryTest = PluginTest;

// The caller's array is changed after creation. Equal text alone could still come from a shared
// pointer read too early, so the addresses are compared as well.
TEST_F(BoundaryTest, TheTypeNameIsCopied) {
    char type[] = "Sheet";
    CParamExt *pObject = Create(MakeSection({}), type);
    type[0] = 'X';
    EXPECT_STREQ(pObject->GetAttrib("Type", nullptr), "Sheet");
    EXPECT_NE(pObject->GetAttrib("Type", nullptr), type);
}

TEST_F(BoundaryTest, AnEmptyTypeNameIsOneNulByte) {
    uint32_t hSection = MakeSection({});
    CParamExt *pObject = Create(hSection, "");
    EXPECT_STREQ(pObject->GetAttrib("Type", nullptr), "");
    // Entry 0 is the object's own block, so entry 1 is the type name: no characters plus the
    // closing NUL.
    EXPECT_EQ(m_log.Calls({"memhub"}).at(1), Alloc(1));
}

// The id is set through Describe and is negative, which would expose an unsigned or narrowed copy.
// The object is made directly, so the test deletes it itself.
TEST_F(BoundaryTest, TheIdComesFromWordZero) {
    CParamExt *pObject = NewCustomization(Describe(MakeSection({}), 1, -42), "Text");
    EXPECT_EQ(pObject->GetParamId(), -42);
    DeleteCustomization(pObject);
}

TEST_F(BoundaryTest, OnlyTheDocumentedWordsAreRead) {
    // Poison everything the plug-in must not read or write.
    uint32_t hSection = MakeSection({{"CurrentValue", "v"}});
    ParamDescriptor *pDescriptor = Describe(hSection, 2, 5);
    pDescriptor->dwReserved1 = pDescriptor->dwReserved3 = 0xDEADBEEF;
    pDescriptor->pTypeInfo->dwReserved0 = pDescriptor->pTypeInfo->dwReserved2 = 0xDEADBEEF;
    // Both copies are taken after the poisoning, so the comparisons at the end cover the reserved
    // words too.
    ParamDescriptor before = *pDescriptor;
    ParamTypeInfo typeBefore = *pDescriptor->pTypeInfo;
    CParamExt *pObject = NewCustomization(pDescriptor, "Text");
    // Mode 2 loads at creation, so "v" here proves that the mode and the section handle were still
    // found among the poisoned words.
    EXPECT_STREQ(PeekValue(pObject).pszText, "v");
    DeleteCustomization(pObject);
    EXPECT_EQ(std::memcmp(&before, pDescriptor, sizeof before), 0);
    EXPECT_EQ(std::memcmp(&typeBefore, pDescriptor->pTypeInfo, sizeof typeBefore), 0);
}

} // namespace
} // namespace attrplug_test
