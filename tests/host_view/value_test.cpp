// host_view/value_test.cpp - the value buffer: loading, setting, refreshing.
#include "memhub/memhub_control.h"
#include "support/plugin_fixture.h"

namespace attrplug_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ValueTest : public PluginTest {
protected:
    // The default mode 1 does not load the value, so the buffer starts empty unless a test asks
    // for mode 2. The log is cleared to hide the calls of creation.
    CParamExt *CreateWith(const Attribs &attribs, int32_t nMode = 1) {
        m_hSection = MakeSection(attribs);
        CParamExt *pObject = Create(m_hSection, "Text", nMode);
        m_log.Clear();
        return pObject;
    }

    uint32_t m_hSection = 0;
};

// The key is compared with "value" over the key's own length and without regard to case, so "Val"
// compares three characters. The empty key compares none and therefore matches too.
TEST_F(ValueTest, TheValueRuleTakesEveryLeadingPartOfValue) {
    CParamExt *pObject = CreateWith(kCachedAttribs);
    for (const char *key : {"value", "VALUE", "Val", "v", ""}) {
        m_log.Clear();
        EXPECT_EQ(pObject->SetAttrib(key, "abcdef", 3), 0) << key;
        uint32_t nKey = static_cast<uint32_t>(std::string(key).size());
        std::vector<std::string> expected = {Strnicmp(key, "value", nKey, 1)};
        // From the second round on the previous buffer is released first: 3 characters and the
        // NUL, 4 bytes.
        if (std::string(key) != "value") // the first round found no buffer to free
            expected.push_back(Free(4));
        expected.push_back(Alloc(4));
        expected.push_back(Strncpy("abc", 3, 0));
        EXPECT_EQ(m_log.Calls(), expected) << key;
        Value value = GetValue(pObject);
        EXPECT_STREQ(value.pszText, "abc");
        EXPECT_EQ(value.nLength, 3);
    }
    // The object's current value and the section both still hold their first text, so the value
    // buffer is a third, separate store.
    EXPECT_STREQ(pObject->GetAttrib("CurrentValue", nullptr), "abc");
    EXPECT_EQ(SectionValue(m_hSection, "CurrentValue"), "abc");
}

// The block is sized from the length given, 10 + 1 = 11 bytes, but the length reported later is
// that of the text, 2.
TEST_F(ValueTest, LengthsBeyondTheTextAndZero) {
    CParamExt *pObject = CreateWith(kCachedAttribs);
    EXPECT_EQ(pObject->SetAttrib("value", "xy", 10), 0);
    EXPECT_THAT(m_log.Calls({"memhub"}), ElementsAre(Alloc(11)));
    Value longer = GetValue(pObject);
    EXPECT_STREQ(longer.pszText, "xy");
    EXPECT_EQ(longer.nLength, 2);

    // An empty text is not an empty buffer: nothing is loaded.
    EXPECT_EQ(pObject->SetAttrib("value", "xy", 0), 0);
    Value empty = GetValue(pObject);
    // The pointer is what marks a buffer as filled. A length of zero leaves a block holding just
    // the NUL, so GetValue returns "" and does not load "abc" over it.
    ASSERT_NE(empty.pszText, nullptr);
    EXPECT_STREQ(empty.pszText, "");
    EXPECT_EQ(empty.nLength, 0);
}

// The length is checked before the old buffer is released, so a refused call leaves "kept" in
// place. The smallest 32-bit number is tried because it cannot be negated without overflow.
TEST_F(ValueTest, ANegativeLengthIsRefusedAndChangesNothing) {
    CParamExt *pObject = CreateWith(kCachedAttribs);
    ASSERT_EQ(pObject->SetAttrib("value", "kept", 4), 0);
    m_log.Clear();
    EXPECT_EQ(pObject->SetAttrib("value", "lost", -1), -1);
    EXPECT_EQ(pObject->SetAttrib("value", "lost", INT32_MIN), -1);
    EXPECT_THAT(m_log.Calls({"memhub", "settingsbook", "portkit_strncpy"}), IsEmpty());
    EXPECT_STREQ(PeekValue(pObject).pszText, "kept");
}

// The lowest bit of the flags forces a reload: 0 and 2 leave a filled buffer alone, while 1 and 3
// replace it. Setting CurrentValue changes the cached copy, and the value buffer follows at the
// next forced refresh.
TEST_F(ValueTest, TheBufferDoesNotFollowTheCurrentValueUntilAForcedRefresh) {
    CParamExt *pObject = CreateWith(kCachedAttribs);
    ASSERT_STREQ(GetValue(pObject).pszText, "abc");
    ASSERT_EQ(pObject->SetAttrib("CurrentValue", "new", 3), 0);
    EXPECT_STREQ(pObject->GetAttrib("CurrentValue", nullptr), "new");
    EXPECT_STREQ(GetValue(pObject).pszText, "abc");
    for (uint32_t flags : {0u, 2u}) {
        EXPECT_EQ(pObject->RefreshValue(flags), 0);
        EXPECT_STREQ(GetValue(pObject).pszText, "abc") << flags;
    }
    EXPECT_EQ(pObject->RefreshValue(1), 0);
    EXPECT_STREQ(GetValue(pObject).pszText, "new");
    ASSERT_EQ(pObject->SetAttrib("CurrentValue", "newer", 5), 0);
    EXPECT_EQ(pObject->RefreshValue(3), 0);
    EXPECT_STREQ(GetValue(pObject).pszText, "newer");
}

TEST_F(ValueTest, AForcedRefreshDiscardsWhatTheHostSet) {
    CParamExt *pObject = CreateWith(kCachedAttribs);
    ASSERT_EQ(pObject->SetAttrib("value", "host", 4), 0);
    m_log.Clear();
    EXPECT_EQ(pObject->RefreshValue(1), 0);
    // The 5 bytes of "host" are released and "abc" takes 4. No section call appears, because the
    // reload uses the cached current value.
    EXPECT_THAT(m_log.Calls(), ElementsAre(Free(5), Alloc(4), Strncpy("abc", 3, 0)));
    EXPECT_STREQ(PeekValue(pObject).pszText, "abc");
}

// Flag 2 does not force a reload, but an empty buffer is loaded regardless.
TEST_F(ValueTest, RefreshFillsAnEmptyBufferWhateverTheFlags) {
    CParamExt *pObject = CreateWith(kCachedAttribs);
    EXPECT_EQ(pObject->RefreshValue(2), 0);
    EXPECT_STREQ(PeekValue(pObject).pszText, "abc");
}

// The second round shows that a fruitless load leaves no state behind, and the log shows that it
// requests no memory.
TEST_F(ValueTest, WithoutACurrentValueTheBufferStaysEmpty) {
    CParamExt *pObject = CreateWith({{"Prompt", "p"}});
    for (int i = 0; i < 2; ++i) {
        Value value = GetValue(pObject);
        EXPECT_EQ(value.pszText, nullptr);
        EXPECT_EQ(value.nLength, 0);
        int32_t nLength = -7;
        EXPECT_EQ(pObject->GetAttrib("value", &nLength), nullptr);
        // The length is written even when there is no value, so the caller gets 0 and not its own
        // start value.
        EXPECT_EQ(nLength, 0);
    }
    EXPECT_THAT(m_log.Calls({"memhub"}), IsEmpty());
    // Once a current value exists, the next read finds the buffer still empty and loads it,
    // without a forced refresh.
    ASSERT_EQ(pObject->SetAttrib("CurrentValue", "later", 5), 0);
    Value value = GetValue(pObject);
    EXPECT_STREQ(value.pszText, "later");
    EXPECT_EQ(value.nLength, 5);
}

// A read needs the whole word in any case, unlike a write, and "value" is the key that also
// reports a length.
TEST_F(ValueTest, ReadingTheValueAsAnAttribute) {
    CParamExt *pObject = CreateWith(kCachedAttribs);
    for (const char *key : {"value", "VALUE", "Value"}) {
        int32_t nLength = -7;
        EXPECT_STREQ(pObject->GetAttrib(key, &nLength), "abc") << key;
        EXPECT_EQ(nLength, 3);
    }
    EXPECT_STREQ(pObject->GetAttrib("value", nullptr), "abc");
    // The buffer itself, not a copy, and the same one every time.
    EXPECT_EQ(pObject->GetAttrib("value", nullptr), PeekValue(pObject).pszText);
}

// Either output pointer may be null; loading the buffer does not depend on them.
TEST_F(ValueTest, GetValueWithoutPointersStillLoads) {
    CParamExt *pObject = CreateWith(kCachedAttribs);
    EXPECT_EQ(pObject->GetValue(nullptr, nullptr), 0);
    EXPECT_STREQ(PeekValue(pObject).pszText, "abc");
}

TEST_F(ValueTest, PeekNeverLoadsAndWritesOnlyThroughGivenPointers) {
    CParamExt *pObject = CreateWith(kCachedAttribs);
    int32_t nLength = -7;
    EXPECT_EQ(pObject->PeekValue(nullptr, &nLength), 0);
    EXPECT_EQ(nLength, 0);
    // The pointer starts out as some address other than null, so that the null written by the call
    // can be seen. The int's address serves only as a marker and is not read as text.
    char *pszText = reinterpret_cast<char *>(&nLength);
    EXPECT_EQ(pObject->PeekValue(&pszText, nullptr), 0);
    EXPECT_EQ(pszText, nullptr);
    EXPECT_THAT(m_log.Calls(), IsEmpty());
}

// Different arguments, including zeros and a full 32-bit word, all give -1. The final peek shows
// that none of the calls loaded the value.
TEST_F(ValueTest, ReservedOperationsRefuseAndChangeNothing) {
    CParamExt *pObject = CreateWith(kCachedAttribs);
    EXPECT_EQ(pObject->Reserved1(1, 2), -1);
    EXPECT_EQ(pObject->Reserved2(0xFFFFFFFFu), -1);
    EXPECT_EQ(pObject->Reserved3(0, 0), -1);
    EXPECT_EQ(pObject->Reserved4(1, 2, 3), -1);
    EXPECT_EQ(pObject->Reserved5(9), -1);
    EXPECT_EQ(pObject->Reserved6(), -1);
    EXPECT_THAT(m_log.Calls(), IsEmpty());
    EXPECT_EQ(PeekValue(pObject).pszText, nullptr);
}

// A failed load is not remembered: the failure applies to one allocation, and the next GetValue
// tries again and succeeds.
TEST_F(ValueTest, AFailedBufferLeavesItEmptyAndTheNextReadLoads) {
    CParamExt *pObject = CreateWith(kCachedAttribs);
    memhub_fail_nth(1);
    Value failed = GetValue(pObject);
    EXPECT_EQ(failed.pszText, nullptr);
    EXPECT_EQ(failed.nLength, 0);
    EXPECT_STREQ(GetValue(pObject).pszText, "abc");

    memhub_fail_nth(1);
    // The old buffer is released before the new one is requested, so this failure loses "abc" as
    // well and leaves the buffer empty. The following read recovers it from the current value.
    EXPECT_EQ(pObject->SetAttrib("value", "host", 4), -1);
    EXPECT_EQ(PeekValue(pObject).pszText, nullptr);
    EXPECT_STREQ(GetValue(pObject).pszText, "abc");
}

} // namespace
} // namespace attrplug_test
