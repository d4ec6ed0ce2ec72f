// host_view/attrib_test.cpp - reading and writing attributes through the object.
#include <iterator>

#include "memhub/memhub_control.h"
#include "settingsbook/settingsbook_control.h"
#include "support/attrib_keys.h"
#include "support/plugin_fixture.h"

namespace attrplug_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A section holding every attribute the object reads, under keys spelled
// as the host's files spell them.
const Attribs kFullSection = {
    {"Scope", "global"},       {"ParamName", "Region"},       {"OriginalValue", "north"},
    {"CurrentValue", "abc"},   {"Prompt", "Enter"},           {"IsServer", "yes"},
    {"IsEncrypt", "no"},       {"Direction", "in"},           {"JXType", "string"},
    {"DefaultValue", "south"}, {"Description", "Sales area"}, {"ComponentRuntimeValue", "east"},
};

class AttribTest : public PluginTest {
protected:
    // Creating the object makes host calls of its own, so the log is cleared last and each test
    // starts with an empty one. The assertion stops a test whose object could not be built before
    // it uses the pointer.
    void SetUp() override {
        PluginTest::SetUp();
        m_hSection = MakeSection(kFullSection);
        m_pObject = Create(m_hSection, "Text");
        ASSERT_NE(m_pObject, nullptr);
        m_log.Clear();
    }

    uint32_t m_hSection = 0;
    CParamExt *m_pObject = nullptr;
};

// The log tells the three sources apart. CurrentValue, Prompt and the two flags come from copies
// cached at creation and Type from the object itself, so they cause no call. The other keys it
// answers cost one section read each. ParamName is asked for in the table's spelling even when the
// caller writes "paramname", while "direction" or "JXTYPE" reaches the section as the caller
// spelled it.
TEST_F(AttribTest, ReadsAnswerFromTheCacheTheObjectOrTheSection) {
    struct Case {
        const char *key;
        const char *pszExpected;
        const char *pszAskedKey; // what reaches the section, or null for no call
    } cases[] = {
        {"CurrentValue", "abc", nullptr},
        {"currentvalue", "abc", nullptr},
        {"PROMPT", "Enter", nullptr},
        {"IsServer", "YES", nullptr},
        {"isencrypt", "NO", nullptr},
        {"Type", "Text", nullptr},
        {"ParamName", "Region", "ParamName"},
        {"paramname", "Region", "ParamName"},
        {"OriginalValue", "north", "OriginalValue"},
        {"direction", "in", "direction"},
        {"JXTYPE", "string", "JXTYPE"},
        {"DefaultValue", "south", "DefaultValue"},
        {"Description", "Sales area", "Description"},
        {"componentRuntimeValue", "east", "componentRuntimeValue"},
        {"Scope", nullptr, nullptr}, // kept by the object but not a key it answers
        {"Val", nullptr, nullptr},   // reads need the whole word
        {"Unknown", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        m_log.Clear();
        // A start value that no length could equal shows whether the call wrote through the
        // pointer at all.
        int32_t nLength = -7;
        EXPECT_EQ(Text(m_pObject->GetAttrib(c.key, &nLength)), Text(c.pszExpected)) << c.key;
        EXPECT_EQ(nLength, -7) << c.key << ": only \"value\" reports a length";
        std::vector<std::string> expected;
        if (c.pszAskedKey != nullptr)
            expected.push_back(Get(m_hSection, c.pszAskedKey));
        // The comparison is exact, so an empty expected list also proves that a cached answer made
        // no memhub call, that is, no fresh copy.
        EXPECT_EQ(m_log.Calls({"settingsbook", "memhub"}), expected) << c.key;
    }
    EXPECT_EQ(m_pObject->GetAttrib(nullptr, nullptr), nullptr);
}

TEST_F(AttribTest, ReadsTryTheKeysInTableOrder) {
    m_pObject->GetAttrib("componentruntimevalue", nullptr);
    std::vector<std::string> expected;
    for (const char *key : kAllAttribKeys)
        expected.push_back(Stricmp("componentruntimevalue", key));
    expected.push_back(Get(m_hSection, "componentruntimevalue"));
    EXPECT_EQ(m_log.Calls(), expected);

    // Every key stops the comparisons where it matches; one no key matches tries them all.
    std::vector<std::string> keys(std::begin(kAllAttribKeys), std::end(kAllAttribKeys));
    keys.push_back("Scope");
    for (size_t i = 0; i < keys.size(); ++i) {
        m_log.Clear();
        m_pObject->GetAttrib(keys[i].c_str(), nullptr);
        std::vector<std::string> tried;
        for (size_t k = 0; k <= i && k < kAttribKeyCount; ++k)
            tried.push_back(Stricmp(keys[i], kAllAttribKeys[k]));
        EXPECT_EQ(m_log.Calls({"portkit_stri", "portkit_strni"}), tried) << keys[i];
    }
}

// The length given is 1 but the text has eight characters, and the section still receives "new
// text". Outside the value rule the length plays no part, and the key goes through in the caller's
// spelling.
TEST_F(AttribTest, WritesGoThroughWithTheCallersKeyAndWholeText) {
    struct Case {
        const char *key;
        const char *pszCached; // the key whose cached answer changes, or null
    } cases[] = {
        {"OriginalValue", nullptr}, {"currentvalue", "CurrentValue"},
        {"PROMPT", "Prompt"},       {"Direction", nullptr},
        {"jxtype", nullptr},        {"DefaultValue", nullptr},
        {"DESCRIPTION", nullptr},   {"ComponentRuntimeValue", nullptr},
    };
    for (const Case &c : cases) {
        m_log.Clear();
        EXPECT_EQ(m_pObject->SetAttrib(c.key, "new text", 1), SETTINGSBOOK_OK) << c.key;
        EXPECT_EQ(m_log.Calls({"settingsbook"}),
                  std::vector<std::string>{Set(m_hSection, c.key, "new text", 0)});
        // For a cached key the read-back proves that the object's own copy changed along with the
        // section; for the others the answer comes from the section, under the same spelling as
        // the write.
        if (c.pszCached != nullptr)
            EXPECT_STREQ(m_pObject->GetAttrib(c.pszCached, nullptr), "new text") << c.key;
        else
            EXPECT_STREQ(m_pObject->GetAttrib(c.key, nullptr), "new text") << c.key;
    }
}

TEST_F(AttribTest, WritesTryTheirKeysInTableOrder) {
    m_pObject->SetAttrib("ComponentRuntimeValue", "x", 0);
    const char *keys[] = {
        "OriginalValue", "CurrentValue", "Prompt",       "IsServer",    "IsEncrypt",
        "Direction",     "JXType",       "DefaultValue", "Description", "ComponentRuntimeValue"};
    std::vector<std::string> expected = {Strnicmp("ComponentRuntimeValue", "value", 21, 1)};
    for (const char *key : keys)
        expected.push_back(Stricmp("ComponentRuntimeValue", key));
    expected.push_back(Set(m_hSection, "ComponentRuntimeValue", "x", 0));
    EXPECT_EQ(m_log.Calls(), expected);

    // Every written key stops the comparisons where it matches; "ParamName" tries them all.
    std::vector<std::string> written(std::begin(keys), std::end(keys));
    written.push_back("ParamName");
    for (size_t i = 0; i < written.size(); ++i) {
        m_log.Clear();
        m_pObject->SetAttrib(written[i].c_str(), "1", 1);
        std::vector<std::string> tried = {
            Strnicmp(written[i], "value", static_cast<uint32_t>(written[i].size()), 1)};
        for (size_t k = 0; k <= i && k < std::size(keys); ++k)
            tried.push_back(Stricmp(written[i], keys[k]));
        EXPECT_EQ(m_log.Calls({"portkit_stri", "portkit_strni"}), tried) << written[i];
    }
}

TEST_F(AttribTest, CachedCopiesIgnoreTheLengthAndAreTheObjectsOwn) {
    std::string prompt = "abc";
    EXPECT_EQ(m_pObject->SetAttrib("Prompt", prompt.c_str(), 1), 0);
    // The old copy "Enter" gives back 5 + 1 = 6 bytes, then "abc" takes 3 + 1 = 4, although the
    // length passed was 1. The section is written last, after the new copy exists.
    EXPECT_THAT(m_log.Calls({"memhub", "settingsbook"}),
                ElementsAre(Free(6), Alloc(4), Set(m_hSection, "Prompt", "abc", 0)));
    // Changing the caller's buffer after the call would show through if the object or the section
    // had kept the pointer.
    prompt[0] = 'X';
    EXPECT_STREQ(m_pObject->GetAttrib("Prompt", nullptr), "abc");
    EXPECT_EQ(SectionValue(m_hSection, "Prompt"), "abc");
}

// Y, y or 1 as the first character means YES and the other cases mean NO. So "1 maybe" is YES,
// while " Y" fails on its leading space and "true" on its t. The empty text is NO as well.
TEST_F(AttribTest, FlagsFollowTheFirstCharacterAndTheSectionGetsTheText) {
    struct Case {
        const char *pszText;
        const char *pszAnswer;
    } cases[] = {
        {"Y", "YES"}, {"y", "YES"}, {"1", "YES"}, {"Yes", "YES"}, {"1 maybe", "YES"},
        {" Y", "NO"}, {"N", "NO"},  {"0", "NO"},  {"true", "NO"}, {"", "NO"},
    };
    for (const char *key : {"IsServer", "IsEncrypt"}) {
        for (const Case &c : cases) {
            EXPECT_EQ(m_pObject->SetAttrib(key, c.pszText, 0), 0);
            EXPECT_STREQ(m_pObject->GetAttrib(key, nullptr), c.pszAnswer) << key << c.pszText;
            // The section keeps the caller's exact text, not the YES or NO the object answers, so
            // the two can differ in spelling for the same flag.
            EXPECT_EQ(SectionValue(m_hSection, key), c.pszText);
        }
    }
}

// Such a write answers 0, the same as a successful one, so a caller cannot tell from the status
// that nothing was stored. "valuex" and "values" are longer than "value", so they are not leading
// parts of it and miss the value rule.
TEST_F(AttribTest, KeysThatCannotBeWrittenChangeNothing) {
    for (const char *key : {"ParamName", "Type", "Scope", "Unknown", "valuex", "values"}) {
        m_log.Clear();
        EXPECT_EQ(m_pObject->SetAttrib(key, "zzz", 3), 0) << key;
        EXPECT_THAT(m_log.Calls({"memhub", "settingsbook"}), IsEmpty()) << key;
    }
    EXPECT_STREQ(m_pObject->GetAttrib("Type", nullptr), "Text");
    EXPECT_STREQ(m_pObject->GetAttrib("ParamName", nullptr), "Region");
    // The object was not created with mode 2 and nothing has read the value, so a null here shows
    // that no key in the list slipped into the value buffer.
    EXPECT_EQ(PeekValue(m_pObject).pszText, nullptr);
}

// The arguments are checked before the first key comparison, which is itself a logged host call;
// hence the whole log, not a filtered one, has to be empty.
TEST_F(AttribTest, NullArgumentsAreRefusedWithoutAHostCall) {
    EXPECT_EQ(m_pObject->SetAttrib(nullptr, "x", 1), -1);
    EXPECT_EQ(m_pObject->SetAttrib("Prompt", nullptr, 1), -1);
    EXPECT_EQ(m_pObject->SetAttrib(nullptr, nullptr, 1), -1);
    EXPECT_THAT(m_log.Calls(), IsEmpty());
    EXPECT_STREQ(m_pObject->GetAttrib("Prompt", nullptr), "Enter");
}

// The cache is updated before the section is written and is not rolled back when that write fails.
// After status 7 the object answers "new" while the section still holds "abc". The status is
// passed on unchanged, whether positive or negative.
TEST_F(AttribTest, TheSectionsStatusIsTheAnswerAndTheCacheKeepsTheNewValue) {
    settingsbook_fail_next_set(7);
    EXPECT_EQ(m_pObject->SetAttrib("CurrentValue", "new", 3), 7);
    EXPECT_STREQ(m_pObject->GetAttrib("CurrentValue", nullptr), "new");
    EXPECT_EQ(SectionValue(m_hSection, "CurrentValue"), "abc");

    settingsbook_fail_next_set(-5);
    EXPECT_EQ(m_pObject->SetAttrib("IsEncrypt", "1", 1), -5);
    EXPECT_STREQ(m_pObject->GetAttrib("IsEncrypt", nullptr), "YES");
}

// Both attributes are changed behind the object's back. CurrentValue keeps answering from the copy
// made at creation, while Direction is read from the section on each call and shows the change.
TEST_F(AttribTest, CachedAttributesAreReadOnlyOnce) {
    settingsbook_set_attrib(m_hSection, "CurrentValue", "changed elsewhere");
    settingsbook_set_attrib(m_hSection, "Direction", "out");
    EXPECT_STREQ(m_pObject->GetAttrib("CurrentValue", nullptr), "abc");
    EXPECT_STREQ(m_pObject->GetAttrib("Direction", nullptr), "out");
}

// The old copy is released before the new one is requested, so a failed allocation leaves the
// attribute with no copy at all and it reads as null. The call ends with -1 before it reaches the
// section.
TEST_F(AttribTest, ACopyThatCannotBeMadeIsRefusedAndNotWritten) {
    for (const char *key : {"CurrentValue", "Prompt"}) {
        m_log.Clear();
        memhub_fail_nth(1);
        EXPECT_EQ(m_pObject->SetAttrib(key, "lost", 4), -1) << key;
        EXPECT_THAT(m_log.Calls({"settingsbook"}), IsEmpty()) << key;
        EXPECT_EQ(m_pObject->GetAttrib(key, nullptr), nullptr) << key << " reads as absent";
        // The failure set up above applies to one allocation, so this write succeeds and shows
        // that the object recovers from the missing copy.
        EXPECT_EQ(m_pObject->SetAttrib(key, "kept", 4), 0) << key;
        EXPECT_STREQ(m_pObject->GetAttrib(key, nullptr), "kept");
    }
}

using AttribWithoutSectionTest = PluginTest;

// A zero handle is not filtered out by the object: it goes to the section library, whose status
// becomes the answer. Prompt is cached before that call, so "p" can be read back although the
// write was refused.
TEST_F(AttribWithoutSectionTest, EveryCallPassesHandleZero) {
    CParamExt *pObject = Create(0, "Text");
    m_log.Clear();
    EXPECT_EQ(pObject->GetAttrib("Direction", nullptr), nullptr);
    EXPECT_EQ(pObject->SetAttrib("Direction", "x", 1), SETTINGSBOOK_E_NO_SECTION);
    EXPECT_EQ(pObject->SetAttrib("Prompt", "p", 1), SETTINGSBOOK_E_NO_SECTION);
    EXPECT_STREQ(pObject->GetAttrib("Prompt", nullptr), "p");
    EXPECT_THAT(m_log.Calls({"settingsbook"}),
                ElementsAre(Get(0, "Direction"),
                            Set(0, "Direction", "x", SETTINGSBOOK_E_NO_SECTION),
                            Set(0, "Prompt", "p", SETTINGSBOOK_E_NO_SECTION)));
}

} // namespace
} // namespace attrplug_test
