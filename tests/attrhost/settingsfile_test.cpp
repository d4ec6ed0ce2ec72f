// attrhost/settingsfile_test.cpp - settings files: parsing, saving back, and failing safely.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_files.h"
#include "settingsfile/settingsfile.h"

namespace {

using attrhost_test::FolderEntries;
using attrhost_test::ReadAll;
using attrhost_test::RemoveTree;
using attrhost_test::WriteAll;

const std::string kHeader = "[P]\n@id = 1\n@type = Text\n"; // lines 1 to 3

// A parsed file, closed (its sections removed) at the end of the test.
struct Parsed {
    explicit Parsed(const std::string &text, const std::string &path = "test.ini") {
        status = settingsfile_parse(text.data(), text.size(), path.c_str(), &pFile, &error);
    }
    ~Parsed() { settingsfile_close(pFile); }
    Parsed(const Parsed &) = delete;
    Parsed &operator=(const Parsed &) = delete;

    settingsfile_param Param(uint32_t index) const {
        settingsfile_param param{};
        EXPECT_EQ(settingsfile_at(pFile, index, &param), SETTINGSFILE_OK);
        return param;
    }
    // The attribute of the first parameter's section, or "(absent)".
    std::string Attrib(const char *pszKey, uint32_t index = 0) const {
        const char *pszValue = settingsbook_get_attrib(Param(index).hSection, pszKey);
        return pszValue != nullptr ? pszValue : "(absent)";
    }
    void Set(const char *pszKey, const char *pszValue, uint32_t index = 0) const {
        ASSERT_EQ(settingsbook_set_attrib(Param(index).hSection, pszKey, pszValue), 0);
    }
    std::string Render() const {
        size_t nBytes = 0;
        EXPECT_EQ(settingsfile_render(pFile, nullptr, 0, &nBytes, nullptr),
                  SETTINGSFILE_OK);
        std::string text(nBytes, '\0');
        EXPECT_EQ(settingsfile_render(pFile, text.data(), text.size(), &nBytes, nullptr),
                  SETTINGSFILE_OK);
        return text;
    }

    int32_t status;
    settingsfile *pFile = nullptr;
    settingsfile_error error{};
};

// A fresh folder for the test's files, removed with them afterwards.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = attrhost_test::MakeScratchFolder("settingsfile_test");
        ASSERT_FALSE(m_dir.empty());
        m_path = m_dir + "/params.ini";
    }
    void TearDown() override { RemoveTree(m_dir); }
    std::string m_dir, m_path;
};

struct ValueCase {
    std::string line;
    std::string value;
};

TEST(SettingsFileParse, ValuesAreTheRestOfTheLineOrWhatTheQuotesHold) {
    const ValueCase cases[] = {
        {"k = plain", "plain"},
        {"k=tight", "tight"},
        {"  k \t=   spaced out \t ", "spaced out"},
        {"k =", ""},
        {"k = \"  kept  \"", "  kept  "},
        {"k = \"\"", ""},
        {"k = \"a \"quoted\" word\"", "a \"quoted\" word"},
        {"k = a # no comment ; nor this", "a # no comment ; nor this"},
        {"k = x=y [z]", "x=y [z]"},
        {"k = tab\tinside", "tab\tinside"},
        {"k = ends in \"", "ends in \""},
        {"k = Gr\xc3\xbc\xc3\x9f"
         "e",
         "Gr\xc3\xbc\xc3\x9f"
         "e"},
        {"k = \"x\" ", "x"},
    };
    for (const ValueCase &c : cases) {
        Parsed parsed(kHeader + c.line + "\n");
        ASSERT_EQ(parsed.status, SETTINGSFILE_OK) << c.line << ": " << parsed.error.szMessage;
        EXPECT_EQ(parsed.Attrib("k"), c.value) << c.line;
        EXPECT_EQ(parsed.Render(), kHeader + c.line + "\n") << "an unchanged file renders as read";
    }
}

TEST(SettingsFileParse, DescriptorFieldsAreNoAttributes) {
    Parsed parsed("# parameters\n"
                  "[Orders]\n@ID = -2147483648\n@type = \" Table\"\nCurrentValue = 5\n"
                  "\n[notes-2.b]\n@mode=2\n@id=7\n@Type=\n");
    ASSERT_EQ(parsed.status, SETTINGSFILE_OK) << parsed.error.szMessage;
    ASSERT_EQ(settingsfile_count(parsed.pFile), 2u);
    settingsfile_param orders = parsed.Param(0);
    EXPECT_STREQ(orders.pszName, "Orders");
    EXPECT_EQ(orders.nId, INT32_MIN);
    EXPECT_STREQ(orders.pszType, " Table");
    EXPECT_EQ(orders.nMode, 0) << "no @mode";
    EXPECT_EQ(orders.nLine, 2u);
    EXPECT_EQ(settingsbook_attrib_count(orders.hSection), 1u) << "only CurrentValue";
    EXPECT_EQ(parsed.Attrib("@id"), "(absent)");
    settingsfile_param notes = parsed.Param(1);
    EXPECT_EQ(notes.nId, 7);
    EXPECT_EQ(notes.nMode, 2);
    EXPECT_STREQ(notes.pszType, "");
    EXPECT_EQ(settingsbook_attrib_count(notes.hSection), 0u);
    uint32_t index = 99;
    EXPECT_EQ(settingsfile_find(parsed.pFile, "NOTES-2.B", &index), SETTINGSFILE_OK);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(settingsfile_find(parsed.pFile, "notes", &index), SETTINGSFILE_E_NOT_FOUND);
}

struct BadCase {
    std::string text;
    int32_t status;
    uint32_t nLine;
    std::string fragment;
};

TEST(SettingsFileParse, MalformedFilesAreRefusedWithTheirLine) {
    const int32_t kSyntax = SETTINGSFILE_E_SYNTAX;
    const int32_t kDuplicate = SETTINGSFILE_E_DUPLICATE;
    const int32_t kMissing = SETTINGSFILE_E_MISSING;
    const BadCase cases[] = {
        {"k = v\n", kSyntax, 1, "before any [section]"},
        {"# fine\n@id = 1\n", kSyntax, 2, "before any [section]"},
        {"[P\n", kSyntax, 1, "no ']'"},
        {"[P] x\n", kSyntax, 1, "after the section header"},
        {"[]\n", kSyntax, 1, "section name \"\""},
        {"[a b]\n", kSyntax, 1, "section name \"a b\""},
        {kHeader + "k v\n", kSyntax, 4, "expected '=' after \"k\""},
        {kHeader + "a b = v\n", kSyntax, 4, "expected '=' after \"a\""},
        {kHeader + "k: v\n", kSyntax, 4, "\":\" cannot be part of a key"},
        {kHeader + "= v\n", kSyntax, 4, "expected a key"},
        {kHeader + "k = \"open\n", kSyntax, 4, "does not end with"},
        {kHeader + "k = \"\n", kSyntax, 4, "does not end with"},
        {kHeader + "@name = x\n", kSyntax, 4, "unknown field @name"},
        {kHeader + "@id = 2\n", kDuplicate, 4, "@id given twice in [P] (first at line 2)"},
        {kHeader + "@TYPE = x\n", kDuplicate, 4, "first at line 3"},
        {kHeader + "k = 1\n\nK = 2\n", kDuplicate, 6, "duplicate key K in [P] (first at line 4)"},
        {"[P]\n@type = T\n", kMissing, 1, "[P] has no @id"},
        {"[P]\n@id = 1\n[Q]\n@id = 2\n@type = T\n", kMissing, 1, "[P] has no @type"},
        {"[P]\n@id = x\n@type = T\n", kSyntax, 2, "decimal 32-bit integer, not \"x\""},
        {"[P]\n@id = 2147483648\n@type = T\n", kSyntax, 2, "decimal 32-bit integer"},
        {"[P]\n@id = \n@type = T\n", kSyntax, 2, "decimal 32-bit integer"},
        {kHeader + "@mode = 1.5\n", kSyntax, 4, "decimal 32-bit integer"},
        {kHeader + "[p]\n@id = 2\n@type = T\n", kDuplicate, 4, "duplicate section [p]"},
        {kHeader + "[Q]\n@type = T\n@id = 1\n", kDuplicate, 6, "already the id of [P] (line 2)"},
        {kHeader + "k = a" + std::string(1, '\0') + "b\n", kSyntax, 4, "NUL byte"},
        {kHeader + "k = a\rb\n", kSyntax, 4, "a CR inside the line"},
    };
    for (const BadCase &c : cases) {
        Parsed parsed(c.text, "bad.ini");
        EXPECT_EQ(parsed.status, c.status) << c.text;
        EXPECT_EQ(parsed.pFile, nullptr);
        EXPECT_EQ(parsed.error.status, c.status);
        EXPECT_EQ(parsed.error.nLine, c.nLine) << c.text;
        std::string message = parsed.error.szMessage;
        EXPECT_EQ(message.rfind("bad.ini:" + std::to_string(c.nLine) + ": ", 0), 0u) << message;
        EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << "one line";
    }
}

TEST(SettingsFileRender, AnUnchangedFileIsWrittenBackByteForByte) {
    const std::string text = "# comment first\r\n"
                             "\n"
                             "  ; indented comment\n"
                             "[ Orders ]   \r\n"
                             "\t@id\t=\t1\n"
                             "@type = Table\n"
                             "CurrentValue   =   SKU-1  \n"
                             "Prompt=\"  ask  \"\r\n"
                             "\n"
                             "# trailing comment, no newline at the end";
    Parsed parsed(text);
    ASSERT_EQ(parsed.status, SETTINGSFILE_OK) << parsed.error.szMessage;
    EXPECT_EQ(parsed.Render(), text);
}

TEST(SettingsFileRender, OnlyChangedValuesAreRewrittenAndQuotedWhereNeeded) {
    Parsed parsed("[P]\r\n@id = 1\r\n@type = T\r\n"
                  "Plain = old   \r\n"
                  "Tight=old\r\n"
                  "Quoted = \"old\"\r\n"
                  "Empty =\r\n"
                  "Lead = old\r\n"
                  "Quote = old\r\n"
                  "Same = same\r\n");
    ASSERT_EQ(parsed.status, SETTINGSFILE_OK) << parsed.error.szMessage;
    parsed.Set("plain", "new one");
    parsed.Set("Tight", "new");
    parsed.Set("Quoted", "new");
    parsed.Set("Empty", "filled");
    parsed.Set("Lead", " lead");
    parsed.Set("Quote", "\"q\"");
    parsed.Set("Same", "same");
    EXPECT_EQ(parsed.Render(), "[P]\r\n@id = 1\r\n@type = T\r\n"
                               "Plain = new one\r\n"
                               "Tight=new\r\n"
                               "Quoted = \"new\"\r\n"
                               "Empty = filled\r\n"
                               "Lead = \" lead\"\r\n"
                               "Quote = \"\"q\"\"\r\n"
                               "Same = same\r\n");
}

TEST(SettingsFileRender, NewAttributesFollowTheSectionsLastLine) {
    Parsed parsed("[P]\n@id = 1\n@type = T\nA = 1\n\n# about Q\n[Q]\n@id = 2\n@type = T");
    ASSERT_EQ(parsed.status, SETTINGSFILE_OK) << parsed.error.szMessage;
    parsed.Set("Added", "x", 0);
    parsed.Set("Blank", " y", 0);
    parsed.Set("Last", "z", 1);
    EXPECT_EQ(parsed.Render(), "[P]\n@id = 1\n@type = T\nA = 1\nAdded = x\nBlank = \" y\"\n\n"
                               "# about Q\n[Q]\n@id = 2\n@type = T\nLast = z");
    // Saved and read again, the new attributes are what the sections hold.
    std::string text = parsed.Render();
    Parsed again(text);
    ASSERT_EQ(again.status, SETTINGSFILE_OK) << again.error.szMessage;
    EXPECT_EQ(again.Attrib("Blank", 0), " y");
    EXPECT_EQ(again.Attrib("Last", 1), "z");
}

TEST_F(FileTest, SavingReplacesTheFileAndKeepsItsMode) {
    WriteAll(m_path, kHeader + "k = old\n");
    ASSERT_EQ(chmod(m_path.c_str(), 0640), 0);
    settingsfile *pFile = nullptr;
    settingsfile_error error;
    ASSERT_EQ(settingsfile_load(m_path.c_str(), &pFile, &error), SETTINGSFILE_OK)
        << error.szMessage;
    settingsfile_param param;
    settingsfile_at(pFile, 0, &param);
    settingsbook_set_attrib(param.hSection, "k", "new");
    ASSERT_EQ(settingsfile_save(pFile, &error), SETTINGSFILE_OK)
        << error.szMessage;
    EXPECT_EQ(ReadAll(m_path), kHeader + "k = new\n");
    struct stat st;
    ASSERT_EQ(stat(m_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"params.ini"}) << "no temporary file";

    // Through a symbolic link the file it names is replaced; the link stays.
    std::string link = m_dir + "/link.ini";
    ASSERT_EQ(symlink(m_path.c_str(), link.c_str()), 0);
    settingsbook_set_attrib(param.hSection, "k", "newer");
    ASSERT_EQ(settingsfile_save(pFile, link.c_str(), &error), SETTINGSFILE_OK)
        << error.szMessage;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadAll(m_path), kHeader + "k = newer\n");
    settingsfile_close(pFile);
}

TEST_F(FileTest, ValuesAndKeysTheFormatCannotHoldAreRefused) {
    const std::string text = kHeader + "k = old\n";
    struct Case {
        const char *pszKey;
        const char *pszValue;
        const char *pszFragment;
    };
    const Case cases[] = {
        {"k", "two\nlines", "[P] k: a value with a line break (9 bytes) cannot be held"},
        {"k", "cr\r", "line break"},
        {"New", "a\nb", "[P] New: a value with a line break"},
        {"a key", "v", "the key \"a key\" cannot be held"},
        {"@id", "v", "the key \"@id\" cannot be held"},
    };
    for (const Case &c : cases) {
        WriteAll(m_path, text);
        settingsfile *pFile = nullptr;
        settingsfile_error error;
        ASSERT_EQ(settingsfile_load(m_path.c_str(), &pFile, &error), SETTINGSFILE_OK);
        settingsfile_param param;
        settingsfile_at(pFile, 0, &param);
        settingsbook_set_attrib(param.hSection, c.pszKey, c.pszValue);
        EXPECT_EQ(settingsfile_save(pFile, &error), SETTINGSFILE_E_UNFIT);
        std::string message = error.szMessage;
        EXPECT_NE(message.find(c.pszFragment), std::string::npos) << message;
        EXPECT_NE(message.find("not saved"), std::string::npos) << message;
        EXPECT_NE(message.find("the file is unchanged"), std::string::npos) << message;
        EXPECT_EQ(ReadAll(m_path), text);
        settingsfile_close(pFile);
    }
}

TEST_F(FileTest, ASaveThatFailsAtAnyStepLeavesTheFileAsItWas) {
    const std::string text = kHeader + "k = old\n";
    const std::pair<int32_t, const char *> steps[] = {
        {SETTINGSFILE_STEP_CREATE, "cannot create a temporary file in "},
        {SETTINGSFILE_STEP_WRITE, "cannot write the temporary file "},
        {SETTINGSFILE_STEP_FLUSH, "cannot flush the temporary file "},
        {SETTINGSFILE_STEP_RENAME, "cannot rename "},
    };
    WriteAll(m_path, text);
    settingsfile *pFile = nullptr;
    settingsfile_error error;
    ASSERT_EQ(settingsfile_load(m_path.c_str(), &pFile, &error), SETTINGSFILE_OK);
    settingsfile_param param;
    settingsfile_at(pFile, 0, &param);
    settingsbook_set_attrib(param.hSection, "k", "new");
    for (const auto &[step, pszFragment] : steps) {
        settingsfile_fail_next_save(step);
        EXPECT_EQ(settingsfile_save(pFile, &error), SETTINGSFILE_E_WRITE);
        std::string message = error.szMessage;
        EXPECT_NE(message.find(pszFragment), std::string::npos) << message;
        EXPECT_NE(message.find("the file is unchanged"), std::string::npos) << message;
        EXPECT_EQ(ReadAll(m_path), text) << message;
        EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"params.ini"}) << message;
    }
    // The failure was for one save only.
    EXPECT_EQ(settingsfile_save(pFile, &error), SETTINGSFILE_OK);
    EXPECT_EQ(ReadAll(m_path), kHeader + "k = new\n");
    settingsfile_close(pFile);
}

TEST_F(FileTest, AFileThatCannotBeReadIsRefused) {
    for (const std::string &path : {m_dir + "/missing.ini", m_dir}) {
        settingsfile *pFile = reinterpret_cast<settingsfile *>(&pFile);
        settingsfile_error error;
        EXPECT_EQ(settingsfile_load(path.c_str(), &pFile, &error), SETTINGSFILE_E_READ);
        EXPECT_EQ(pFile, nullptr);
        EXPECT_EQ(std::string(error.szMessage).rfind(path + ": cannot read: ", 0), 0u)
            << error.szMessage;
    }
}

// Random damage to a real file: every result is either a clean parse that
// renders back byte for byte, or a refusal that names a line of the text.
TEST(SettingsFileFuzz, DamagedFilesParseCleanlyOrFailClearly) {
    const std::string example = ReadAll(ATTRHOST_EXAMPLE);
    ASSERT_FALSE(example.empty());
    const std::string alphabet = std::string("[]@=\"#; \t\r\n\x01\x80", 14) + std::string(1, '\0');
    std::mt19937 random(20261218);
    int nParsed = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string text = example;
        int nDamage = 1 + static_cast<int>(random() % 4);
        for (int d = 0; d < nDamage && !text.empty(); ++d) {
            size_t at = random() % text.size();
            switch (random() % 4) {
            case 0:
                text[at] = alphabet[random() % alphabet.size()];
                break;
            case 1:
                text.insert(at, 1, alphabet[random() % alphabet.size()]);
                break;
            case 2:
                text.erase(at, 1 + random() % 40);
                break;
            default: {
                size_t start = text.rfind('\n', at);
                start = start == std::string::npos ? 0 : start + 1;
                size_t end = text.find('\n', at);
                end = end == std::string::npos ? text.size() : end + 1;
                text.insert(end, text.substr(start, end - start));
            }
            }
        }
        Parsed parsed(text, "fuzz.ini");
        if (parsed.status == SETTINGSFILE_OK) {
            ++nParsed;
            ASSERT_EQ(parsed.Render(), text) << "parsed but not rendered back";
            continue;
        }
        size_t nLines = 1;
        for (char c : text)
            nLines += c == '\n';
        std::string message = parsed.error.szMessage;
        ASSERT_EQ(parsed.pFile, nullptr);
        ASSERT_LE(parsed.error.nLine, nLines) << message;
        ASSERT_EQ(message.rfind("fuzz.ini:", 0), 0u) << message;
        ASSERT_GT(message.size(), 12u) << message;
    }
    EXPECT_GT(nParsed, 0) << "some damage leaves a valid file";
}

} // namespace
