// host_view/exports_test.cpp - the exported functions, as a host calls them.
#include <cstring>

#include "memhub/memhub_control.h"
#include "support/plugin_fixture.h"

namespace attrplug_test {
namespace {

using ExportsTest = PluginTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Init is called twice in a row and then once more after a Terminate, so neither function may
// count calls or gate the objects. The object made first has to outlive both Terminate calls.
TEST_F(ExportsTest, InitAndTerminateHaveNoEffectInAnyOrder) {
    CParamExt *pBefore = Create(MakeSection({}));
    EXPECT_EQ(CustomizationPPInit(), 0);
    EXPECT_EQ(CustomizationPPInit(), 0);
    CustomizationPPTerminate();
    EXPECT_EQ(CustomizationPPInit(), 0);
    CustomizationPPTerminate();
    // Objects made before, and after the end of use, still work.
    CParamExt *pAfter = Create(MakeSection({{"CurrentValue", "x"}}));
    ASSERT_NE(pAfter, nullptr);
    EXPECT_EQ(pBefore->GetParamId(), 7);
    EXPECT_STREQ(GetValue(pAfter).pszText, "x");
    // Section writes and frees are excluded here, while allocations are not, because creating and
    // reading objects needs them.
    EXPECT_THAT(m_log.Calls({"settingsbook_set", "memhub_free"}), IsEmpty());
}

TEST_F(ExportsTest, KeyListIsOneConstantText) {
    const char *pszList = GetCustomizationAttribKeyList();
    EXPECT_STREQ(pszList, "value,ParamName,Type,OriginalValue,CurrentValue,Prompt,IsServer");
    // The seven names have 57 characters and the six commas between them make 63.
    EXPECT_EQ(std::strlen(pszList), 63u);
    // Comparing pointers, not texts, shows that each call returns the same storage, so the caller
    // has nothing to free.
    EXPECT_EQ(GetCustomizationAttribKeyList(), pszList);
    EXPECT_THAT(m_log.Calls(), IsEmpty());
}

// Each case lacks one input and has the others in place, so one missing check cannot hide behind
// another. The empty log shows that the refusal comes before the object's block is requested.
TEST_F(ExportsTest, MissingInputsBuildNothing) {
    uint32_t hSection = MakeSection(kCachedAttribs);
    ParamDescriptor *pNoTypeInfo = Describe(hSection);
    pNoTypeInfo->pTypeInfo = nullptr;
    struct Case {
        const char *pszWhat;
        ParamDescriptor *pDescriptor;
        const char *pszType;
    } cases[] = {
        {"null descriptor", nullptr, "Text"},
        {"null type record", pNoTypeInfo, "Text"},
        {"null type name", Describe(hSection), nullptr},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(NewCustomization(c.pDescriptor, c.pszType), nullptr) << c.pszWhat;
        EXPECT_THAT(m_log.Calls(), IsEmpty()) << c.pszWhat;
    }
}

// The first allocation is the object's own block. Mode 2 and a table type would call for more work
// later, so a log of one entry proves that creation stops at once.
TEST_F(ExportsTest, NoMemoryForTheObjectGivesNullAndNothingElse) {
    uint32_t hSection = MakeSection(kCachedAttribs);
    memhub_fail_nth(1);
    EXPECT_EQ(Create(hSection, "Table", 2), nullptr);
    std::vector<std::string> calls = m_log.Calls();
    ASSERT_EQ(calls.size(), 1u);
    // The size of the object is not fixed by the test, so the entry is matched by its start and
    // its outcome.
    EXPECT_EQ(calls[0].rfind("memhub_alloc(", 0), 0u);
    EXPECT_NE(calls[0].find("-> null"), std::string::npos);
}

// The type name comes first after the object's block, taking 4 + 1 = 5 bytes for "Text".
// CurrentValue and Prompt are each read and then copied, with 4 and 6 bytes. The flags need no
// block, and Scope has none either.
TEST_F(ExportsTest, CreationMakesTheHostCallsInOrder) {
    uint32_t hSection = MakeSection({{"Scope", "global"},
                                     {"CurrentValue", "abc"},
                                     {"Prompt", "Enter"},
                                     {"IsServer", "Y"},
                                     {"IsEncrypt", "0"}});
    ASSERT_NE(Create(hSection, "Text"), nullptr);
    std::vector<std::string> calls = m_log.Calls();
    ASSERT_FALSE(calls.empty());
    calls.erase(calls.begin()); // the object's own block, whose size is the library's
    EXPECT_THAT(calls, ElementsAre(Alloc(5), Get(hSection, "Scope"), Get(hSection, "CurrentValue"),
                                   Alloc(4), Get(hSection, "Prompt"), Alloc(6),
                                   Get(hSection, "IsServer"), Get(hSection, "IsEncrypt")));
}

// With handle 0 the read of Scope is skipped, but the four cached attributes are still requested
// from the section library.
TEST_F(ExportsTest, WithoutASectionOnlyScopeIsNotAsked) {
    ASSERT_NE(Create(0, "Text"), nullptr);
    EXPECT_THAT(m_log.Calls({"settingsbook"}),
                ElementsAre(Get(0, "CurrentValue"), Get(0, "Prompt"), Get(0, "IsServer"),
                            Get(0, "IsEncrypt")));
}

TEST_F(ExportsTest, ModeTwoLoadsTheValueAtCreation) {
    uint32_t hSection = MakeSection(kCachedAttribs);
    CParamExt *pLoaded = Create(hSection, "Text", 2);
    Value loaded = PeekValue(pLoaded);
    EXPECT_STREQ(loaded.pszText, "abc");
    EXPECT_EQ(loaded.nLength, 3);
    // The cached copy of CurrentValue also takes 4 bytes, so the allocation alone proves little.
    // The bounded copy of 3 characters is the mark of the value buffer, because the cached copies
    // do not use it.
    EXPECT_THAT(m_log.Calls({"memhub_alloc", "portkit_strncpy"}),
                testing::IsSupersetOf({Alloc(4), Strncpy("abc", 3, 0)}));

    // Modes 0, 1 and 3 leave the buffer empty: peeking finds null and the first GetValue loads it.
    // So 2 is compared as a whole number, not as a bit, or 3 would load too.
    for (int32_t nMode : {0, 1, 3}) {
        CParamExt *pLazy = Create(hSection, "Text", nMode);
        Value peeked = PeekValue(pLazy);
        EXPECT_EQ(peeked.pszText, nullptr) << "mode " << nMode;
        EXPECT_EQ(peeked.nLength, 0);
        Value got = GetValue(pLazy);
        EXPECT_STREQ(got.pszText, "abc");
        EXPECT_EQ(got.nLength, 3);
    }
}

// Having nothing to load is not a failure of creation; the object exists and its buffer stays
// empty.
TEST_F(ExportsTest, ModeTwoWithoutCurrentValueStillCreates) {
    CParamExt *pObject = Create(MakeSection({{"Prompt", "p"}}), "Text", 2);
    ASSERT_NE(pObject, nullptr);
    EXPECT_EQ(PeekValue(pObject).pszText, nullptr);
}

TEST_F(ExportsTest, DeletionReleasesInOrder) {
    // Sizes tell the blocks apart: current value 3, prompt 8, value 5, type 11.
    uint32_t hSection = MakeSection({{"CurrentValue", "cv"}, {"Prompt", "prompt!"}});
    CParamExt *pObject = Create(hSection, "TypeName12");
    // The value buffer is filled by hand because the object may not have loaded one; four
    // characters and the NUL make the block of 5.
    ASSERT_EQ(pObject->SetAttrib("value", "wxyz", 4), 0);
    std::vector<std::string> allocs = m_log.Calls({"memhub_alloc"});
    const std::string objectAlloc = allocs.at(0);
    // The object's size is read back from the log text. The number parser stops at the first
    // character that is not a digit, so the rest of the entry does no harm.
    const uint32_t nObjectBytes =
        static_cast<uint32_t>(std::stoul(objectAlloc.substr(std::strlen("memhub_alloc("))));
    m_log.Clear();
    Delete(pObject);
    // The object's block goes last because it holds the pointers to the other four.
    EXPECT_THAT(m_log.Calls(),
                ElementsAre(Free(3), Free(8), Free(5), Free(11), Free(nObjectBytes)));
}

TEST_F(ExportsTest, DeletingNullDoesNothing) {
    DeleteCustomization(nullptr);
    EXPECT_THAT(m_log.Calls(), IsEmpty());
}

// Both objects share one section, and the pointers are taken from the second before the first is
// deleted. A buffer shared between them would be gone by the time the texts are compared.
TEST_F(ExportsTest, ObjectsAreIndependent) {
    uint32_t hSection = MakeSection(kCachedAttribs);
    CParamExt *pFirst = Create(hSection, "First", 2);
    CParamExt *pSecond = Create(hSection, "Second", 2);
    const char *pszType = pSecond->GetAttrib("Type", nullptr);
    const char *pszPrompt = pSecond->GetAttrib("Prompt", nullptr);
    Value value = GetValue(pSecond);
    Delete(pFirst);
    EXPECT_STREQ(pszType, "Second");
    EXPECT_STREQ(pszPrompt, "Enter");
    EXPECT_STREQ(value.pszText, "abc");
    EXPECT_EQ(pSecond->GetParamId(), 7);
}

} // namespace
} // namespace attrplug_test
