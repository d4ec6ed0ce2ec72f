// settingsfile/settingsfile_test.cpp - settings files: parsing, saving back, and failing safely.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "save_spy.h"
#include "settingsbook/settingsbook_control.h"
#include "settingsfile/settingsfile.h"
#include "support/scratch_files.h"

namespace {

using attrhost_test::FolderEntries;
using attrhost_test::ReadAll;
using attrhost_test::RemoveTree;
using attrhost_test::Replaced;
using attrhost_test::WriteAll;
using settingsfile_test::AllowUnnamedFiles;
using settingsfile_test::FailNext;
using settingsfile_test::RaiseAt;
using settingsfile_test::ResetSpy;
using settingsfile_test::SaveCall;

const std::string kHeader = "[P]\n@id = 1\n@type = Text\n"; // lines 1 to 3

std::string Rendered(const settingsfile *pFile) {
    size_t nBytes = 0;
    EXPECT_EQ(settingsfile_render(pFile, nullptr, 0, &nBytes, nullptr), SETTINGSFILE_OK);
    std::string text(nBytes, '\0');
    EXPECT_EQ(settingsfile_render(pFile, text.data(), text.size(), &nBytes, nullptr),
              SETTINGSFILE_OK);
    return text;
}

// A parsed file, closed (its sections removed) at the end of the test.
struct Parsed {
    // The status is kept and not asserted here, because the tests of refused text want to look at
    // it. After a refusal pFile is null, and the destructor passes that null to
    // settingsfile_close.
    explicit Parsed(const std::string &text, const std::string &path = "test.ini") {
        status = settingsfile_parse(text.data(), text.size(), path.c_str(), &pFile, &error);
    }
    ~Parsed() { settingsfile_close(pFile); }
    // One owner for each pFile: a copy would close it a second time.
    Parsed(const Parsed &) = delete;
    Parsed &operator=(const Parsed &) = delete;

    settingsfile_param Param(uint32_t index) const {
        settingsfile_param param{};
        EXPECT_EQ(settingsfile_at(pFile, index, &param), SETTINGSFILE_OK);
        return param;
    }
    // The attribute of the index-th parameter's section (the first unless told), or "(absent)".
    std::string Attrib(const char *pszKey, uint32_t index = 0) const {
        const char *pszValue = settingsbook_get_attrib(Param(index).hSection, pszKey);
        return pszValue != nullptr ? pszValue : "(absent)";
    }
    void Set(const char *pszKey, const char *pszValue, uint32_t index = 0) const {
        ASSERT_EQ(settingsbook_set_attrib(Param(index).hSection, pszKey, pszValue), 0);
    }
    std::string Render() const { return Rendered(pFile); }

    int32_t status;
    settingsfile *pFile = nullptr;
    settingsfile_error error{};
};

// A fresh folder for the test's files, removed with them afterwards.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = attrhost_test::MakeScratchFolder("settingsfile_test");
        // Without this stop an empty folder name would make the path "/params.ini", outside any
        // scratch folder.
        ASSERT_FALSE(m_dir.empty());
        m_path = m_dir + "/params.ini";
    }
    void TearDown() override {
        // The spy's state belongs to the whole process, so an error or a ban on unnamed files left
        // by one test would otherwise strike in the next.
        ResetSpy();
        RemoveTree(m_dir);
    }
    // As user 4322 in group 4323, loads the file, sets k to "new" and saves: the new file is
    // the writer's, in the group that shares it, and nothing is left beside it.
    void SaveAsGroupMember();
    std::string m_dir, m_path;
};

struct ValueCase {
    std::string line;
    std::string value;
};

TEST(SettingsFileParse, ValuesAreTheRestOfTheLineOrWhatTheQuotesHold) {
    // Blanks and tabs around a value are dropped. One pair of quotes is taken off only if the
    // value begins with a quote: "a "quoted" word" loses the outer two, while a value that merely
    // ends in a quote keeps it. The characters # ; = and [ have no meaning inside a value. The
    // literal with the umlaut is split because the letter e would otherwise be read as a further
    // hex digit of \x9f.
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
    // Each line gets a file of its own, so they can all use the key k without being duplicates.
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
    // The lowest value a 32-bit id can have; a parser that read the digits first and negated
    // afterwards could overflow on it.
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
    // Starts at a value no lookup here can give, so the check below proves that the find wrote it.
    uint32_t index = 99;
    EXPECT_EQ(settingsfile_find(parsed.pFile, "NOTES-2.B", &index), SETTINGSFILE_OK);
    EXPECT_EQ(index, 1u);
    // The whole name has to match: "notes" is only the beginning of "notes-2.b".
    EXPECT_EQ(settingsfile_find(parsed.pFile, "notes", &index), SETTINGSFILE_E_NOT_FOUND);
}

struct BadCase {
    std::string text;
    int32_t status;
    // Lines count from 1, and the number must appear both in the error's nLine and in the prefix
    // of its message.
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
        {"[a b]\n", kSyntax, 1, "section name cannot hold a blank: \"a b\""},
        {"[a:b]\n", kSyntax, 1, "section name \"a:b\" is not"},
        {kHeader + "k v\n", kSyntax, 4, "expected '=' after \"k\""},
        {kHeader + "a b = v\n", kSyntax, 4, "a key cannot hold a blank: \"a b\""},
        {kHeader + "k: v\n", kSyntax, 4, "':' does not separate a key from its value"},
        {kHeader + "k/x = v\n", kSyntax, 4, "\"/\" cannot be part of a key"},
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
        {"[P]\n@type = T\nk = v\n\t@ID = 7\n[Q]\n@id = 7\n@type = T\n", kDuplicate, 6,
         "@id 7 of [Q] is already the id of [P] (line 4)"},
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

// A section's name and id are held against the earlier ones some sections after it is read:
// whatever lies between, a duplicate is still told before a fault of any line after it, and a
// fault before it is told first, as when each was held against the others at once.
TEST(SettingsFileParse, ADuplicateIsToldInTheOrderOfTheLinesWhereverItFalls) {
    struct Case {
        size_t nFirst, nSecond; // the section and the later one that takes its name or id
        bool bId;
        size_t nBroken; // the section whose last line is broken; SIZE_MAX: none
    };
    std::vector<Case> cases;
    for (size_t nSecond : {1, 2, 7, 8, 9, 10, 17, 29}) {
        for (size_t nFirst : {size_t{0}, nSecond - 1}) {
            for (bool bId : {false, true}) {
                for (size_t nBroken : {nSecond - 1, nSecond, nSecond + 1, nSecond + 9, SIZE_MAX})
                    cases.push_back(Case{nFirst, nSecond, bId, nBroken});
            }
        }
    }
    const size_t kSections = 30;
    for (const Case &c : cases) {
        std::string text;
        size_t nTakerAt = 0; // where the later section's header starts
        for (size_t i = 0; i < kSections; ++i) {
            bool bTaker = i == c.nSecond;
            nTakerAt = bTaker ? text.size() : nTakerAt;
            text += "[P" + std::to_string(bTaker && !c.bId ? c.nFirst : i) +
                    "]\n@id = " + std::to_string((bTaker && c.bId ? c.nFirst : i) + 1) +
                    "\n@type = T\nk = v\n";
            if (i == c.nBroken)
                text += "broken\n";
        }
        // A name is held against the others once its header is read, an id once its section
        // ends.
        bool bDuplicateFirst = c.nBroken > c.nSecond || (c.nBroken == c.nSecond && !c.bId);
        size_t nAt = !bDuplicateFirst ? text.find("broken") : text.find('\n', nTakerAt) + 1;
        nAt = bDuplicateFirst && !c.bId ? nTakerAt : nAt;
        uint32_t nLine =
            static_cast<uint32_t>(std::count(text.begin(), text.begin() + nAt, '\n')) + 1;
        std::string fragment = !bDuplicateFirst ? "expected '=' after \"broken\""
                               : c.bId ? "is already the id of [P" + std::to_string(c.nFirst) + "]"
                                       : "duplicate section [P" + std::to_string(c.nFirst) + "]";
        Parsed parsed(text);
        std::string where = std::to_string(c.nFirst) + " " + std::to_string(c.nSecond) + " " +
                            std::to_string(c.bId) + " " + std::to_string(c.nBroken);
        EXPECT_NE(parsed.status, SETTINGSFILE_OK) << where;
        EXPECT_EQ(parsed.error.nLine, nLine) << where << ": " << parsed.error.szMessage;
        EXPECT_NE(std::string(parsed.error.szMessage).find(fragment), std::string::npos)
            << where << ": " << parsed.error.szMessage;
    }
}

// The text is looked through in blocks before its lines are read: a CR or a NUL byte is told
// wherever it falls, and a CR before a line feed is a line's ending even across the blocks.
TEST(SettingsFileParse, OddBytesAndHeadersAreFoundWhereverTheyFall) {
    struct Case {
        std::string tail;        // after "k = " and the padding
        const char *pszFragment; // nullptr: the file is read
    };
    const Case cases[] = {
        {"\r\n", nullptr},
        {"\r\n[Q]\r\n@id = 2\r\n@type = T\r\n", nullptr},
        {"\r", "a CR inside the line"},
        {"\ry\n", "a CR inside the line"},
        {"\r\r\n", "a CR inside the line"},
        {std::string(1, '\0') + "\n", "a NUL byte inside the line"},
    };
    for (size_t nPad = 0; nPad < 40; ++nPad) {
        for (const Case &c : cases) {
            std::string text = kHeader + "k = " + std::string(nPad, 'x') + c.tail;
            Parsed parsed(text);
            if (c.pszFragment == nullptr) {
                EXPECT_EQ(parsed.status, SETTINGSFILE_OK) << nPad << ": " << parsed.error.szMessage;
                if (parsed.pFile != nullptr) {
                    EXPECT_EQ(parsed.Render(), text) << nPad;
                }
                continue;
            }
            EXPECT_NE(parsed.status, SETTINGSFILE_OK) << nPad << ": " << c.pszFragment;
            EXPECT_EQ(parsed.error.nLine, 4u) << nPad << ": " << parsed.error.szMessage;
            EXPECT_NE(std::string(parsed.error.szMessage).find(c.pszFragment), std::string::npos)
                << nPad << ": " << parsed.error.szMessage;
        }
    }
}

// A section of many attributes finds its keys through a table rather than by reading its lines:
// the same answers either way.
TEST(SettingsFileParse, ALargeSectionKnowsItsKeysAsASmallOneDoes) {
    std::string text = kHeader;
    for (int i = 0; i < 40; ++i)
        text += "K" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    Parsed duplicate(text + "k25 = again\n", "big.ini");
    EXPECT_EQ(duplicate.status, SETTINGSFILE_E_DUPLICATE);
    EXPECT_NE(std::string(duplicate.error.szMessage)
                  .find("duplicate key k25 in [P] (first at line " + std::to_string(4 + 25) + ")"),
              std::string::npos)
        << duplicate.error.szMessage;

    // [Q] has a K25 too. It is no duplicate, since keys are unique within a section only, and a
    // lookup must not return the one from [P].
    Parsed parsed(text + "[Q]\n@id = 2\n@type = T\nK25 = q\n");
    ASSERT_EQ(parsed.status, SETTINGSFILE_OK) << parsed.error.szMessage;
    EXPECT_EQ(parsed.Attrib("k39"), "39");
    EXPECT_EQ(parsed.Attrib("K25", 1), "q") << "the other section's own key";
    // An existing key keeps the spelling it has in the file, so k30 rewrites the line of K30. New
    // is not there yet and is added after the last line of [P], ahead of [Q].
    parsed.Set("k30", "thirty");
    parsed.Set("New", "n");
    std::string expected = Replaced(text, "K30 = 30\n", "K30 = thirty\n") +
                           "New = n\n[Q]\n@id = 2\n@type = T\nK25 = q\n";
    EXPECT_EQ(parsed.Render(), expected);
    // K2 has to go without touching K20 to K29, which begin with the same characters.
    ASSERT_EQ(settingsfile_unset(parsed.pFile, 0, "K2", nullptr), SETTINGSFILE_OK);
    EXPECT_EQ(parsed.Render(), Replaced(expected, "K2 = 2\n", ""));
    // Once [P] is gone, [Q] moves down to index 0. The edit after it checks that key lookups
    // follow the move and no longer find the forty keys of [P].
    ASSERT_EQ(settingsfile_remove(parsed.pFile, 0, nullptr), SETTINGSFILE_OK);
    EXPECT_EQ(parsed.Render(), "[Q]\n@id = 2\n@type = T\nK25 = q\n");
    parsed.Set("k25", "changed", 0);
    EXPECT_EQ(parsed.Render(), "[Q]\n@id = 2\n@type = T\nK25 = changed\n");
}

TEST(SettingsFileRender, AnUnchangedFileIsWrittenBackByteForByte) {
    // The lines differ in all that a parser might be tempted to tidy: CRLF and LF mixed, blanks
    // within the brackets, tabs around the equals sign, blanks after a value, quotes, and a last
    // line with no ending. Any such tidying shows up as a difference.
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

// The text is measured before any of it is copied: a buffer one byte short gets nothing, one
// of room enough gets the text and no byte past it.
TEST(SettingsFileRender, ABufferTooSmallGetsNothingAndTheSizeStill) {
    Parsed parsed(kHeader + "k = v\n");
    ASSERT_EQ(parsed.status, SETTINGSFILE_OK);
    parsed.Set("k", "changed");
    parsed.Set("added", "new");
    const std::string expected = kHeader + "k = changed\nadded = new\n";
    // The expected text has 49 bytes: 25 of header and 12 for each of the two lines. The first
    // round offers room for 48 and must leave the buffer alone, the second offers exactly 49.
    for (size_t nExtra : {0u, 1u}) {
        // One byte longer than the text and filled with a character the text does not contain, so
        // a single byte written too far is seen.
        std::string buffer(expected.size() + 1, '#');
        size_t nBytes = 0;
        size_t nRoom = expected.size() - 1 + nExtra;
        ASSERT_EQ(settingsfile_render(parsed.pFile, buffer.data(), nRoom, &nBytes, nullptr),
                  SETTINGSFILE_OK);
        // The status is OK in both rounds. A caller learns that its buffer was too small only by
        // comparing this size with the room it gave.
        EXPECT_EQ(nBytes, expected.size());
        EXPECT_EQ(buffer, nExtra == 0 ? std::string(expected.size() + 1, '#') : expected + "#");
    }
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
    // A rewritten value keeps the line's own style, that is the spelling of the key, the spacing
    // around the equals sign and the CRLF. The blanks that followed the old value go with it.
    parsed.Set("plain", "new one");
    parsed.Set("Tight", "new");
    // A line that had quotes keeps them, though "new" could do without.
    parsed.Set("Quoted", "new");
    // There was nothing after the equals sign to copy the spacing from, so the blank in front of
    // it is repeated behind it.
    parsed.Set("Empty", "filled");
    // Without quotes the leading blank would be dropped at the next read.
    parsed.Set("Lead", " lead");
    // The value begins with a quote, and reading takes one pair off, so a second pair has to go
    // around it: ""q"" reads back as "q" with its quotes.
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
    // The blank line and the comment about Q stand between the two sections, and the text ends
    // without a line ending. Both matter for where an added line goes.
    Parsed parsed("[P]\n@id = 1\n@type = T\nA = 1\n\n# about Q\n[Q]\n@id = 2\n@type = T");
    ASSERT_EQ(parsed.status, SETTINGSFILE_OK) << parsed.error.szMessage;
    parsed.Set("Added", "x", 0);
    parsed.Set("Blank", " y", 0);
    parsed.Set("Last", "z", 1);
    // Additions go right after A = 1, before the blank line, so the comment stays next to [Q]. In
    // [Q] the old last line gains an ending and the added one has none, which leaves the file
    // unended as before.
    EXPECT_EQ(parsed.Render(), "[P]\n@id = 1\n@type = T\nA = 1\nAdded = x\nBlank = \" y\"\n\n"
                               "# about Q\n[Q]\n@id = 2\n@type = T\nLast = z");
    // Saved and read again, the new attributes are what the sections hold.
    std::string text = parsed.Render();
    // A second parse shows that the quotes put around " y" are read back as the same value.
    Parsed again(text);
    ASSERT_EQ(again.status, SETTINGSFILE_OK) << again.error.szMessage;
    EXPECT_EQ(again.Attrib("Blank", 0), " y");
    EXPECT_EQ(again.Attrib("Last", 1), "z");
}

// A file loaded for update, closed (its lock released) at the end of the test.
struct Held {
    // The lock is taken by the load and not by the save, so from here until the destructor other
    // writers using the library are kept out.
    explicit Held(const std::string &path, uint32_t nWaitMilliseconds = 0) {
        status = settingsfile_load_for_update(path.c_str(), nWaitMilliseconds, &pFile, &error);
    }
    // Closing removes the lock file as well. Tests that list the folder afterwards therefore keep
    // their Held in an inner block.
    ~Held() { settingsfile_close(pFile); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;

    void Set(const char *pszKey, const char *pszValue) const {
        // Not initialised: the assertion leaves the helper before a failed lookup's handle could
        // be used.
        settingsfile_param param;
        ASSERT_EQ(settingsfile_at(pFile, 0, &param), SETTINGSFILE_OK);
        ASSERT_EQ(settingsbook_set_attrib(param.hSection, pszKey, pszValue), 0);
    }
    // The load and each save share one error, so Message() tells of the latest step that wrote it.
    int32_t Save() { return settingsfile_save(pFile, &error); }
    std::string Message() const { return error.szMessage; }

    int32_t status;
    settingsfile *pFile = nullptr;
    settingsfile_error error{};
};

TEST_F(FileTest, SavingReplacesTheFileAndKeepsItsModeAndOwner) {
    WriteAll(m_path, kHeader + "k = old\n");
    // Set explicitly, as the mode a new file gets depends on the umask of whoever runs the tests.
    ASSERT_EQ(chmod(m_path.c_str(), 0640), 0);
    // As root, a file of another user's: it must stay theirs.
    bool bRoot = geteuid() == 0;
    // Only root may give a file away. Other users run the rest of the test without the ownership
    // checks.
    if (bRoot) {
        ASSERT_EQ(chown(m_path.c_str(), 4321, 4322), 0);
    }
    {
        Held held(m_path);
        ASSERT_EQ(held.status, SETTINGSFILE_OK) << held.Message();
        std::vector<std::string> entries = FolderEntries(m_dir);
        // A folder lists its names in no particular order, so they are sorted before the
        // comparison.
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, (std::vector<std::string>{"params.ini", "params.ini.lock"}))
            << "the lock is held from the load on";
        held.Set("k", "new");
        ASSERT_EQ(held.Save(), SETTINGSFILE_OK) << held.Message();
        // This holds after a save that succeeded. One that failed may be tried again on the same
        // object, as a later test does five times over.
        EXPECT_EQ(held.Save(), SETTINGSFILE_E_ARGUMENT) << "one save per load";
    }
    EXPECT_EQ(ReadAll(m_path), kHeader + "k = new\n");
    struct stat st;
    ASSERT_EQ(stat(m_path.c_str(), &st), 0);
    // The saved text is in a new file put in the old one's place, so its mode and owner are right
    // only if the save gives them to it. The mask includes the set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (bRoot) {
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
    }
    EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"params.ini"}) << "nothing left";

    // Through a symbolic link the file it names is replaced; the link stays.
    std::string link = m_dir + "/link.ini";
    ASSERT_EQ(symlink(m_path.c_str(), link.c_str()), 0);
    {
        Held held(link);
        ASSERT_EQ(held.status, SETTINGSFILE_OK) << held.Message();
        held.Set("k", "newer");
        ASSERT_EQ(held.Save(), SETTINGSFILE_OK) << held.Message();
    }
    // lstat looks at the link itself. With stat the check would see the file behind it and could
    // not tell whether the link had been replaced.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadAll(m_path), kHeader + "k = newer\n");

    // A file loaded only to be read cannot be saved.
    settingsfile *pFile = nullptr;
    settingsfile_error error;
    // This load takes no lock and promises no update, so saving from it could overwrite another
    // writer's change.
    ASSERT_EQ(settingsfile_load(m_path.c_str(), &pFile, &error), SETTINGSFILE_OK);
    EXPECT_EQ(settingsfile_save(pFile, &error), SETTINGSFILE_E_ARGUMENT);
    settingsfile_close(pFile);
}

// A user who may write another user's file through its group saves it: the new file is the
// writer's, as an editor's would be, but stays in the group that shares it. A lock file the
// other user left behind, which this one may not open for writing, does not stop the save.
TEST_F(FileTest, AFileSharedThroughItsGroupStaysInTheGroup) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to play two users";
    for (bool bOthersLockLeft : {false, true}) {
        SCOPED_TRACE(bOthersLockLeft ? "the other user's lock file left" : "no lock file");
        WriteAll(m_path, kHeader + "k = old\n");
        // Ownership and mode are set anew in each round, because the save of the round before made
        // the file the writer's.
        ASSERT_EQ(chown(m_path.c_str(), 4321, 4323), 0);
        ASSERT_EQ(chmod(m_path.c_str(), 0664), 0);
        // Making the lock file and putting a new file in place both need write permission on the
        // folder. Permission on the file alone would not be enough for the other user.
        ASSERT_EQ(chmod(m_dir.c_str(), 0777), 0);
        if (bOthersLockLeft) {
            const std::string lock = m_path + ".lock";
            WriteAll(lock, "half a text");
            ASSERT_EQ(chown(lock.c_str(), 4321, 4323), 0);
            // The group may read this lock file but not write it, so the user 4322, who has only
            // the group's rights, cannot open it for writing.
            ASSERT_EQ(chmod(lock.c_str(), 0640), 0); // as the other user's umask left it
        }
        SaveAsGroupMember();
    }
}

void FileTest::SaveAsGroupMember() {
    // The change of user cannot be undone, so it happens in a child. The child ends through _exit
    // on every path, which keeps it from running the test's clean-up and removing the folder under
    // its parent.
    pid_t pid = fork();
    if (pid == 0) {
        gid_t shared = 4323;
        // The order matters: once the user id is no longer root's, the process may not change its
        // groups any more. The shared group is only a supplementary one, so a new file would by
        // default get group 4324, and the save has to put it into 4323.
        if (setgroups(1, &shared) != 0 || setgid(4324) != 0 || setuid(4322) != 0)
            _exit(10);
        settingsfile *pFile = nullptr;
        if (settingsfile_load_for_update(m_path.c_str(), 0, &pFile, nullptr) != SETTINGSFILE_OK)
            _exit(11);
        settingsfile_param param;
        settingsfile_at(pFile, 0, &param);
        settingsbook_set_attrib(param.hSection, "k", "new");
        int32_t status = settingsfile_save(pFile, nullptr);
        settingsfile_close(pFile);
        _exit(status == SETTINGSFILE_OK ? 0 : 12);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    ASSERT_TRUE(WIFEXITED(wstatus));
    // The exit status tells the step that failed: 10 the change of user, 11 the load, 12 the save.
    ASSERT_EQ(WEXITSTATUS(wstatus), 0);
    EXPECT_EQ(ReadAll(m_path), kHeader + "k = new\n");
    struct stat st;
    ASSERT_EQ(stat(m_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4322u) << "the writer's";
    EXPECT_EQ(st.st_gid, 4323u) << "the group that shares it";
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"params.ini"}) << "nothing left";
}

// Starts fn in a child process as user uid of primary group gid, in groups besides (real,
// effective and saved ids all set); the child exits with fn's result.
pid_t Spawn(uid_t uid, gid_t gid, std::vector<gid_t> groups, const std::function<int()> &fn) {
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(groups.size(), groups.data()) != 0 || setresgid(gid, gid, gid) != 0 ||
            setresuid(uid, uid, uid) != 0)
            _exit(100);
        _exit(fn());
    }
    return pid;
}

// The exit status of the child pid, or 128 and the signal that ended it.
int Reap(pid_t pid) {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// Runs fn in a child process as Spawn does and waits for it: Reap's answer.
int AsUser(uid_t uid, gid_t gid, std::vector<gid_t> groups, const std::function<int()> &fn) {
    return Reap(Spawn(uid, gid, std::move(groups), fn));
}

// Waits until the child pid has stopped; false when it ended instead.
bool Stopped(pid_t pid) {
    int wstatus = 0;
    return waitpid(pid, &wstatus, WUNTRACED) == pid && WIFSTOPPED(wstatus);
}

// Loads the file for update (waiting up to nWait for the lock), sets key to value in its first
// section and saves: the status of the first step that failed, else of the save.
int32_t SetKeyAndSave(const std::string &path, const std::string &key, const char *pszValue,
                      uint32_t nWait = 0, std::string *pMessage = nullptr) {
    settingsfile *pFile = nullptr;
    settingsfile_error error{};
    int32_t status = settingsfile_load_for_update(path.c_str(), nWait, &pFile, &error);
    if (status == SETTINGSFILE_OK) {
        settingsfile_param param;
        settingsfile_at(pFile, 0, &param);
        settingsbook_set_attrib(param.hSection, key.c_str(), pszValue);
        status = settingsfile_save(pFile, &error);
    }
    settingsfile_close(pFile);
    if (pMessage != nullptr)
        *pMessage = error.szMessage;
    return status;
}

// The same for the key k.
int32_t SetAndSave(const std::string &path, const char *pszValue, uint32_t nWait = 0,
                   std::string *pMessage = nullptr) {
    return SetKeyAndSave(path, "k", pszValue, nWait, pMessage);
}

// Whether a file that holds the new text lets anyone but its writer do what the file itself
// does not let them.
bool GrantsMore(const struct stat &holder, const struct stat &file, uid_t writer) {
    // The three classes of the mode are compared one by one. Bits in h that are missing in f are
    // what the holder would give away beyond the file itself.
    mode_t h = holder.st_mode & 0777;
    mode_t f = file.st_mode & 0777;
    // An owner other than the writer is acceptable only if it is the file's own owner, and then
    // with no owner bits the file lacks. The writer's own bits are not compared, since the writer
    // knows the text anyway.
    if (holder.st_uid != writer && (holder.st_uid != file.st_uid || (h & 0700 & ~f) != 0))
        return true;
    // In the same group the group bits may not exceed the file's: a holder of 0640 beside a file
    // of 0604 leaves 040 and fails. In another group any group bit at all is too much.
    if ((holder.st_gid == file.st_gid ? h & 070 & ~f : h & 070) != 0)
        return true;
    // The last class has no id to compare, so only its bits count.
    return (h & 07 & ~f) != 0;
}

// Every write of the new text, the lock file it holds meanwhile, and the file saved: the text
// is only ever in a file that lets no one else at it, whoever writes and whatever the umask.
TEST_F(FileTest, TheNewTextIsOnlyEverInAFileNoOneElseMayOpen) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to play other users";
    struct Case {
        const char *pszWhat;
        uid_t writer;
        gid_t writersGroup;
        uid_t owner;
        gid_t group;
        mode_t mode;
        mode_t umask;
        // What the lock file must look like while it is held. In the cases below its read bits go
        // to the classes that may write the file: a file of 0664 gives 0440, while one of 0604,
        // which others may only read, gives 0400.
        mode_t lockMode;
        gid_t lockGroup;
    };
    const Case cases[] = {
        {"root, another user's file", 0, 0, 4321, 4322, 0640, 022, 0400, 4322},
        {"root, a file others may read", 0, 0, 4321, 4322, 0604, 0, 0400, 4322},
        {"a member of its group", 4322, 4324, 4321, 4323, 0664, 002, 0440, 4323},
        {"its owner, a file of its own", 4322, 4324, 4322, 4323, 0600, 002, 0400, 4323},
        // Not in the file's group: the writer's own, which gets no bits.
        {"anyone, a file everyone may write", 4322, 4324, 4321, 4321, 0666, 0, 0404, 4324},
    };
    // The writers other than root need to make files in this folder.
    ASSERT_EQ(chmod(m_dir.c_str(), 0777), 0);
    for (const Case &c : cases) {
        // Both ways of making the new file are tried: without a name, and with a temporary name
        // after the spy has refused the unnamed open.
        for (bool bUnnamed : {true, false}) {
            SCOPED_TRACE(std::string(c.pszWhat) + (bUnnamed ? ", unnamed" : ", named"));
            WriteAll(m_path, kHeader + "k = old\n");
            ASSERT_EQ(chown(m_path.c_str(), c.owner, c.group), 0);
            ASSERT_EQ(chmod(m_path.c_str(), c.mode), 0);
            // Taken before the save, because the save replaces the file and may change its owner.
            // It is the measure for every file seen later.
            struct stat file;
            ASSERT_EQ(stat(m_path.c_str(), &file), 0);
            std::string lock = m_path + ".lock";
            // All writers are also in group 4323. That makes 4322 a member in the cases whose file
            // has this group, and a stranger in the last one, whose file belongs to group 4321.
            int status = AsUser(c.writer, c.writersGroup, {c.writersGroup, 4323}, [&] {
                // The umask and the spy's settings are changed in the child and end with it. A
                // umask of 0 takes no bits away, so a file made with too wide a mode is seen as
                // such.
                umask(c.umask);
                AllowUnnamedFiles(bUnnamed);
                settingsfile *pFile = nullptr;
                if (settingsfile_load_for_update(m_path.c_str(), 0, &pFile, nullptr) != 0)
                    return 11;
                settingsfile_param param;
                settingsfile_at(pFile, 0, &param);
                settingsbook_set_attrib(param.hSection, "k", "secret");
                // Switched on after the load, so that only writes made by the save are recorded.
                settingsfile_test::WatchWrites();
                if (settingsfile_save(pFile, nullptr) != SETTINGSFILE_OK)
                    return 12;
                std::vector<struct stat> seen = settingsfile_test::WritesSeen();
                // An empty record would let the loop below pass without having checked anything.
                if (seen.empty())
                    return 13;
                for (const struct stat &holder : seen)
                    if (GrantsMore(holder, file, c.writer)) {
                        std::fprintf(stderr, "held by %u:%u mode %o\n", holder.st_uid,
                                     holder.st_gid, holder.st_mode & 07777);
                        return 14;
                    }
                struct stat held;
                // Looked at between the save and the close, as the lock file is still there then
                // and the close removes it.
                if (stat(lock.c_str(), &held) != 0 || held.st_size != 0)
                    return 15; // the lock file holds no text
                if ((held.st_mode & 07777) != c.lockMode || held.st_gid != c.lockGroup) {
                    std::fprintf(stderr, "lock %u:%u mode %o\n", held.st_uid, held.st_gid,
                                 held.st_mode & 07777);
                    return 16;
                }
                settingsfile_close(pFile);
                return 0;
            });
            // The numbers 11 to 16 tell which check in the child failed, and 100 that it could not
            // become the user.
            ASSERT_EQ(status, 0);
            EXPECT_EQ(ReadAll(m_path), kHeader + "k = secret\n");
            EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"params.ini"});
        }
    }
}

// Killed as its temporary is made, at its first write or at the rename, a save leaves the file
// as it was and no copy of the new text that anyone may read who may not read the file;
// stopped by a signal that can be caught, none at all. What a killed one left, the next save
// removes.
TEST_F(FileTest, AKilledSaveLeavesNoCopyOthersMayRead) {
    const std::string text = kHeader + "k = old\n";
    const std::pair<SaveCall, const char *> calls[] = {
        {SaveCall::kCreate, " as its temporary is made"},
        {SaveCall::kWrite, " at the write"},
        {SaveCall::kRename, " at the rename"},
    };
    for (int nSignal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        for (const auto &step : calls) {
            const SaveCall call = step.first; // named, for the lambda below
            const char *pszWhen = step.second;
            for (bool bUnnamed : {true, false}) {
                if (call == SaveCall::kCreate && bUnnamed)
                    continue; // an unnamed file is made without a name to remove
                SCOPED_TRACE(std::string(strsignal(nSignal)) + pszWhen +
                             (bUnnamed ? ", unnamed" : ", named"));
                WriteAll(m_path, text);
                ASSERT_EQ(chmod(m_path.c_str(), 0640), 0);
                if (call == SaveCall::kCreate)
                    WriteAll(m_path + ".lock", ""); // so that the first file made is the text's
                struct stat file;
                ASSERT_EQ(stat(m_path.c_str(), &file), 0);
                int status = AsUser(0, 0, {0}, [&] {
                    AllowUnnamedFiles(bUnnamed);
                    RaiseAt(call, nSignal);
                    return SetAndSave(m_path, "secret") == SETTINGSFILE_OK ? 0 : 1;
                });
                EXPECT_EQ(status, 128 + nSignal);
                EXPECT_EQ(ReadAll(m_path), text);
                for (const std::string &name : FolderEntries(m_dir)) {
                    if (name == "params.ini")
                        continue;
                    struct stat left;
                    ASSERT_EQ(lstat((m_dir + "/" + name).c_str(), &left), 0);
                    if (name == "params.ini.lock") {
                        EXPECT_EQ(left.st_size, 0) << "the lock file holds no text";
                    } else {
                        EXPECT_EQ(nSignal, SIGKILL) << name << " left";
                        EXPECT_FALSE(GrantsMore(left, file, 0))
                            << name << " mode " << std::oct << (left.st_mode & 07777);
                    }
                }
                std::string message;
                EXPECT_EQ(SetAndSave(m_path, "next", 0, &message), SETTINGSFILE_OK) << message;
                EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"params.ini"});
            }
        }
    }
}

// The access list and the other extended attributes are the new file's too, and it gains
// none it did not have (such as its folder's default access list); one that cannot be given
// fails the save.
TEST_F(FileTest, ASaveKeepsTheAccessListAndTheExtendedAttributes) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to name other users in an access list";
    auto run = [](const std::string &command) { return std::system(command.c_str()) == 0; };
    // Everything that decides who may do what with the file, as the tools show it.
    auto access = [&] {
        // The owner's names are left out of the first command by -c, and -m - makes the second
        // list attributes of every namespace, not just user ones. Error output is captured too, so
        // a tool that fails only after the save makes the two texts differ.
        std::string out;
        std::string command = "getfacl -cp '" + m_path + "' 2>&1; getfattr -d -m - '" + m_path +
                              "' 2>&1; stat -c '%u:%g %a' '" + m_path + "'";
        FILE *pipe = popen(command.c_str(), "r");
        char buffer[256];
        while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        if (pipe != nullptr)
            pclose(pipe);
        return out;
    };
    WriteAll(m_path, kHeader);
    // A trial on the real file: it fails where the tools are not installed as well as where the
    // file system lacks the feature.
    if (!run("setfacl -m u:4325:rw '" + m_path + "' && setfattr -n user.note -v kept '" + m_path +
             "'"))
        GTEST_SKIP() << "the file system keeps no access lists or extended attributes";
    // Commands with {F} for the file and {D} for its folder.
    auto filled = [&](std::string command) {
        // Repeated until no marker is left, since a command may name the file twice. The paths are
        // quoted for the shell.
        for (size_t at; (at = command.find("{F}")) != std::string::npos;)
            command.replace(at, 3, "'" + m_path + "'");
        for (size_t at; (at = command.find("{D}")) != std::string::npos;)
            command.replace(at, 3, "'" + m_dir + "'");
        return command;
    };
    // In the last two cases the folder has a default list, which every file made in it inherits.
    // The settings file was made before that list was set, so the new file must lose what it
    // inherited to come out the same.
    const std::pair<const char *, const char *> cases[] = {
        {"an access list naming a user, and an attribute",
         "setfacl -m u:4325:rw,g::r,m::rw,o::- {F} && setfattr -n user.note -v kept {F}"},
        {"no list, in a folder with a default one", "setfacl -d -m u:4325:rwx {D}"},
        {"a list for a group, in a folder with a default one",
         "setfacl -d -m u:4325:rwx {D} && setfacl -m g:4326:r {F}"},
    };
    for (const auto &[pszWhat, pszSetUp] : cases) {
        SCOPED_TRACE(pszWhat);
        // Clears the folder's own list and its default list, so the file made next inherits
        // nothing from the case before.
        ASSERT_TRUE(run(filled("setfacl -b -k {D}")));
        // Written under another name and moved over the old one, which gives a file without
        // history. Text written into the existing file would leave the last case's list and
        // attribute on it.
        WriteAll(m_path + ".new", kHeader + "k = old\n");
        ASSERT_EQ(rename((m_path + ".new").c_str(), m_path.c_str()), 0);
        ASSERT_TRUE(run(filled(pszSetUp)));
        std::string before = access();
        std::string message;
        ASSERT_EQ(SetAndSave(m_path, "new", 0, &message), SETTINGSFILE_OK) << message;
        EXPECT_EQ(ReadAll(m_path), kHeader + "k = new\n");
        // One comparison of text covers the list, the attributes, the owner and the mode together.
        EXPECT_EQ(access(), before);
    }

    // Access lists are themselves kept as extended attributes, so they are removed first. The
    // refused call should then be the one for user.note, which the message has to name.
    ASSERT_TRUE(
        run(filled("setfacl -b -k {D} && setfacl -b {F} && setfattr -n user.note -v kept {F}")));
    const std::string text = ReadAll(m_path);
    // Armed in the test's own process, which is where this save runs; no child is involved here.
    FailNext(SaveCall::kSetAttribute, EPERM);
    std::string message;
    EXPECT_EQ(SetAndSave(m_path, "newer", 0, &message), SETTINGSFILE_E_WRITE);
    EXPECT_NE(message.find(": cannot give the new file its extended attribute user.note: "
                           "Operation not permitted"),
              std::string::npos)
        << message;
    EXPECT_EQ(ReadAll(m_path), text);
    EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"params.ini"});
}

// Who may save a file and what the saved file then is: set-id bits go with a change of
// hands, as chown(2) does, and stay with root's edits; a file whose access list would pass to
// another user with it is refused, untouched.
TEST_F(FileTest, SetIdBitsGoWithAChangeOfHandsAndAnAccessListIsNotHandedOver) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to play other users";
    struct Case {
        const char *pszWhat;
        uid_t writer;
        mode_t mode;
        const char *pszAccessList; // for setfacl -m, or null
        int32_t status;
        uid_t owner; // afterwards
        mode_t after;
    };
    // All files start as owner 4321 and group 4323. For root 06775 stays; for a member the owner
    // becomes 4322 and the set-id bits go, which leaves 0775. With an access list the group bits
    // of the mode show the list's mask: a mode of 0640 with rw for one user has r and rw to cover,
    // so the mask is rw and the mode reads 0660, whether or not the save is allowed.
    const Case cases[] = {
        {"root", 0, 06775, nullptr, SETTINGSFILE_OK, 4321, 06775},
        {"a member of its group", 4322, 06775, nullptr, SETTINGSFILE_OK, 4322, 0775},
        {"a member of its group, set-user-id alone", 4322, 04764, nullptr, SETTINGSFILE_OK, 4322,
         0764},
        {"root, an access list", 0, 0640, "u:4322:rw", SETTINGSFILE_OK, 4321, 0660},
        {"the user the list names", 4322, 0640, "u:4322:rw", SETTINGSFILE_E_READ_ONLY, 4321, 0660},
    };
    ASSERT_EQ(chmod(m_dir.c_str(), 0777), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszWhat);
        WriteAll(m_path, kHeader + "k = old\n");
        ASSERT_EQ(chown(m_path.c_str(), 4321, 4323), 0);
        // After the chown, not before it, since a change of owner can clear the set-id bits this
        // test is about.
        ASSERT_EQ(chmod(m_path.c_str(), c.mode), 0);
        if (c.pszAccessList != nullptr &&
            std::system(("setfacl -m " + std::string(c.pszAccessList) + " " + m_path).c_str()) != 0)
            GTEST_SKIP() << "the file system keeps no access lists";
        std::string before = ReadAll(m_path);
        // Writers other than root have 4324 as their primary group and reach the file through
        // 4323. The result of the save travels back as the exit status.
        int status = AsUser(c.writer, c.writer == 0 ? 0 : 4324, {c.writer == 0 ? 0u : 4323u}, [&] {
            std::string message;
            int32_t saved = SetAndSave(m_path, "new", 0, &message);
            if (saved == SETTINGSFILE_E_READ_ONLY &&
                message != m_path + " has an access list, which would pass to this user with "
                                    "the file: not changed; its owner or root may change it")
                std::fprintf(stderr, "%s\n", message.c_str());
            return saved;
        });
        EXPECT_EQ(status, c.status);
        struct stat st;
        ASSERT_EQ(stat(m_path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.owner);
        EXPECT_EQ(st.st_mode & 07777, c.after);
        // The text is the old one exactly when the save was refused; either mismatch fails.
        EXPECT_EQ(ReadAll(m_path) == before, c.status != SETTINGSFILE_OK);
        EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"params.ini"});
    }
}

// Users who share a file through its group, outside a setgid folder, wait for one another's
// lock; a lock file no writer could have left that way (another user's of mode 000, one's own
// of 0400 or 000) is replaced.
TEST_F(FileTest, UsersSharingAFileThroughItsGroupWaitForOneAnother) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to play other users";
    ASSERT_EQ(chmod(m_dir.c_str(), 0777), 0);
    WriteAll(m_path, kHeader + "k = old\n");
    ASSERT_EQ(chown(m_path.c_str(), 4321, 4323), 0);
    ASSERT_EQ(chmod(m_path.c_str(), 0664), 0);
    // The first writer reports through this pipe that it has the lock. The second is started only
    // after that, so it is sure to find the lock taken.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The first holds the lock a while, then saves; the second, of another primary group,
    // waits for it and then saves over the first one's text.
    pid_t first = fork();
    if (first == 0) {
        // A child that makes a child: AsUser waits for its own, and that wait must not hold up the
        // test, which has to start the second writer meanwhile.
        _exit(AsUser(4322, 4324, {4323}, [&] {
            settingsfile *pFile = nullptr;
            if (settingsfile_load_for_update(m_path.c_str(), 0, &pFile, nullptr) != 0)
                return 11;
            // The spied write lets this pass untouched, because a pipe is not a regular file.
            ssize_t nWritten = write(ready[1], "r", 1);
            // Long enough for the second writer to run into the lock, and far below the 10000 ms
            // it is ready to wait.
            usleep(200000);
            settingsfile_param param;
            settingsfile_at(pFile, 0, &param);
            // A key of its own. Had both writers set k, the result could not show whether the
            // first one's change survived.
            settingsbook_set_attrib(param.hSection, "j", "first");
            int32_t status = settingsfile_save(pFile, nullptr);
            settingsfile_close(pFile);
            return nWritten == 1 && status == SETTINGSFILE_OK ? 0 : 12;
        }));
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    std::string message;
    // The message is printed within the child, as the text it stores in the captured variable does
    // not reach the test.
    int second = AsUser(4326, 4327, {4323}, [&] {
        int32_t status = SetAndSave(m_path, "second", 10000, &message);
        if (status != SETTINGSFILE_OK)
            std::fprintf(stderr, "%s\n", message.c_str());
        return status;
    });
    int wstatus = 0;
    waitpid(first, &wstatus, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    EXPECT_EQ(second, 0);
    // Both changes are there only because the second writer read the file after it got the lock.
    // If it had read first and waited then, its save would have dropped j.
    EXPECT_EQ(ReadAll(m_path), kHeader + "k = second\nj = first\n");

    // Lock files left in a state in which the writer 4322 cannot simply open them for reading and
    // writing.
    struct Left {
        const char *pszWhat;
        uid_t owner;
        mode_t mode;
    };
    const Left lefts[] = {
        {"another user's, mode 000", 4321, 0},
        {"one's own, mode 0400", 4322, 0400},
        {"one's own, mode 000", 4322, 0},
    };
    for (const Left &left : lefts) {
        SCOPED_TRACE(left.pszWhat);
        const std::string lock = m_path + ".lock";
        WriteAll(lock, "");
        ASSERT_EQ(chown(lock.c_str(), left.owner, left.owner), 0);
        ASSERT_EQ(chmod(lock.c_str(), left.mode), 0);
        EXPECT_EQ(AsUser(4322, 4324, {4323},
                         [&] {
                             // The value is the case's own name, so finding it in the file proves
                             // that this round's save arrived and not an earlier one's.
                             int32_t status = SetAndSave(m_path, left.pszWhat, 0, &message);
                             if (status != SETTINGSFILE_OK)
                                 std::fprintf(stderr, "%s\n", message.c_str());
                             return status;
                         }),
                  0);
        EXPECT_NE(ReadAll(m_path).find(left.pszWhat), std::string::npos);
        EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"params.ini"});
    }
}

// What stops a save before it starts is said as it is: the folder's own refusal, and what
// stands at the lock file's place when it is no file at all, refused at once.
TEST_F(FileTest, ALockThatCannotBeTakenIsRefusedAtOnceForWhatItIs) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make a device and to play another user";
    WriteAll(m_path, kHeader + "k = old\n");
    const std::string lock = m_path + ".lock";
    // Each entry makes one kind of object at the lock's path. The assertions in these functions
    // leave only the function, so the loop goes on to its own checks.
    const std::pair<const char *, std::function<void()>> kinds[] = {
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0666), 0); }},
        {"a device", [&] { ASSERT_EQ(mknod(lock.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); }},
        {"a socket",
         [&] {
             int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             struct sockaddr_un address {};
             address.sun_family = AF_UNIX;
             // The path must fit with its closing NUL: being strictly shorter than the array
             // leaves that one byte, and the copy below takes size() + 1 bytes.
             ASSERT_LT(lock.size(), sizeof address.sun_path);
             std::memcpy(address.sun_path, lock.c_str(), lock.size() + 1);
             ASSERT_EQ(bind(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof address), 0);
             // Closing the socket does not remove its name from the folder, and the name is all
             // this case needs.
             close(fd);
         }},
    };
    for (const auto &[pszKind, make] : kinds) {
        make();
        std::string message;
        // A wait that would outlast the test's time were it taken.
        EXPECT_EQ(SetAndSave(m_path, "new", 600000, &message), SETTINGSFILE_E_WRITE) << pszKind;
        // The message has to name the kind of object, so that a reader knows what to remove.
        EXPECT_EQ(message, m_path + ": cannot lock it: " + lock + " is " + pszKind +
                               ", not a lock file; remove it to change the file");
        EXPECT_EQ(ReadAll(m_path), kHeader + "k = old\n");
        // The next kind could not be made while the name is still in use.
        ASSERT_EQ(unlink(lock.c_str()), 0);
    }

    // A folder the writer may not write, holding a file it may.
    ASSERT_EQ(chown(m_path.c_str(), 4322, 4322), 0);
    ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
    EXPECT_EQ(AsUser(4322, 4322, {4322},
                     [&] {
                         std::string message;
                         int32_t status = SetAndSave(m_path, "new", 0, &message);
                         // The texts are compared in the child, which turns the result into 0 or
                         // 1. On a mismatch the message goes to stderr, as it could not be handed
                         // back.
                         if (status == SETTINGSFILE_E_WRITE &&
                             message == m_path + ": cannot make the lock file " + lock +
                                            ": Permission denied")
                             return 0;
                         std::fprintf(stderr, "%s\n", message.c_str());
                         return 1;
                     }),
              0);
    EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"params.ini"});
}

// Eight writers at once, with unnamed new files and with named temporaries (where lock files
// too are made under another name and linked in): every update that answered is in the file.
TEST_F(FileTest, WritersAtOnceLoseNoUpdate) {
    // Together 80 updates in each of the two rounds, each adding a key of its own.
    const int kWriters = 8;
    const int kSaves = 10;
    for (bool bUnnamed : {true, false}) {
        SCOPED_TRACE(bUnnamed ? "unnamed" : "named");
        WriteAll(m_path, kHeader);
        std::vector<pid_t> writers;
        for (int w = 0; w < kWriters; ++w) {
            pid_t pid = fork();
            if (pid == 0) {
                // Set in the child, so it governs that writer alone.
                AllowUnnamedFiles(bUnnamed);
                for (int i = 0; i < kSaves; ++i) {
                    settingsfile *pFile = nullptr;
                    // The load is inside the loop: every update has to read afresh under the lock,
                    // or it would write back a text that lacks what others added since. The long
                    // wait lets seven other writers have their turns.
                    if (settingsfile_load_for_update(m_path.c_str(), 20000, &pFile, nullptr) != 0)
                        _exit(11);
                    settingsfile_param param;
                    settingsfile_at(pFile, 0, &param);
                    // Writer 3 in its save 7 adds w3_7. No two updates share a key, so a lost one
                    // shows as a missing line and cannot be hidden by another.
                    std::string key = "w" + std::to_string(w) + "_" + std::to_string(i);
                    settingsbook_set_attrib(param.hSection, key.c_str(), "v");
                    int32_t status = settingsfile_save(pFile, nullptr);
                    settingsfile_close(pFile);
                    if (status != SETTINGSFILE_OK)
                        _exit(12);
                }
                _exit(0);
            }
            writers.push_back(pid);
        }
        // All writers have to end before the file is read, for an update still to come would look
        // like a lost one.
        for (pid_t pid : writers) {
            int wstatus = 0;
            waitpid(pid, &wstatus, 0);
            EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << wstatus;
        }
        std::string text = ReadAll(m_path);
        for (int w = 0; w < kWriters; ++w)
            for (int i = 0; i < kSaves; ++i) {
                std::string line = "w" + std::to_string(w) + "_" + std::to_string(i) + " = v\n";
                EXPECT_NE(text.find(line), std::string::npos) << line;
            }
        EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"params.ini"});
    }
}

// One writer held at a step of its save (stopped at its write or at its rename) while another
// user saves: the other waits for it, or, kept from waiting long, gives up saying so, and no
// edit is lost. The file's owner is in no group but its own, so the lock files it and a member
// of the file's group make are ones the other cannot open: each waits for the other's all the
// same, until it goes; and once one has saved the file, which the other may then no longer
// write, the other is told so.
TEST_F(FileTest, AWriterHeldMidSaveKeepsEveryOtherUserWaiting) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to play other users";
    struct User {
        const char *pszName;
        uid_t uid;
        gid_t gid;
        std::vector<gid_t> groups;
    };
    const User root{"root", 0, 0, {0}};
    const User owner{"its owner", 4321, 4321, {4321}};
    const User member{"a member of its group", 4322, 4324, {4323}};
    struct Case {
        const User &holder;
        const User &waiter;
        mode_t mode;
        SaveCall heldAt;
        const char *pszHurried = "is being changed by another process"; // told at once
        int32_t waited = SETTINGSFILE_OK;
    };
    const Case cases[] = {
        {root, owner, 0640, SaveCall::kRename},
        {root, owner, 0640, SaveCall::kWrite},
        {owner, root, 0640, SaveCall::kRename},
        {root, member, 0664, SaveCall::kRename},
        {member, root, 0664, SaveCall::kRename},
        {member, owner, 0664, SaveCall::kRename, "'s, and this user may not open it to wait for it",
         SETTINGSFILE_E_READ_ONLY},
        // The owner, in no group but its own, cannot keep the file in the member's.
        {owner, member, 0664, SaveCall::kRename, "'s, and this user may not open it to wait for it",
         SETTINGSFILE_E_READ_ONLY},
    };
    ASSERT_EQ(chmod(m_dir.c_str(), 0777), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.holder.pszName) + " held at its " +
                     (c.heldAt == SaveCall::kWrite ? "write" : "rename") + ", then " +
                     c.waiter.pszName);
        WriteAll(m_path, kHeader + "k = old\n");
        ASSERT_EQ(chown(m_path.c_str(), 4321, 4323), 0);
        ASSERT_EQ(chmod(m_path.c_str(), c.mode), 0);
        auto save = [&](const User &user, const char *pszKey, uint32_t nWait) {
            return Spawn(user.uid, user.gid, user.groups, [&, pszKey, nWait] {
                if (&user == &c.holder)
                    RaiseAt(c.heldAt, SIGSTOP);
                std::string message;
                int32_t status = SetKeyAndSave(m_path, pszKey, "v", nWait, &message);
                if (status != SETTINGSFILE_OK)
                    std::fprintf(stderr, "%s\n", message.c_str());
                return status;
            });
        };
        pid_t holder = save(c.holder, "held", 0);
        ASSERT_TRUE(Stopped(holder));
        int busy = AsUser(c.waiter.uid, c.waiter.gid, c.waiter.groups, [&] {
            std::string message;
            int32_t status = SetKeyAndSave(m_path, "hurried", "v", 0, &message);
            if (message.find(c.pszHurried) != std::string::npos)
                return status;
            std::fprintf(stderr, "%s\n", message.c_str());
            return 1;
        });
        EXPECT_EQ(busy, SETTINGSFILE_E_BUSY);
        EXPECT_EQ(ReadAll(m_path), kHeader + "k = old\n");
        pid_t waiter = save(c.waiter, "waited", 20000);
        usleep(100000);
        kill(holder, SIGCONT);
        EXPECT_EQ(Reap(holder), 0);
        EXPECT_EQ(Reap(waiter), c.waited);
        EXPECT_EQ(ReadAll(m_path), kHeader + "k = old\nheld = v\n" +
                                       (c.waited == SETTINGSFILE_OK ? "waited = v\n" : ""));
        EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"params.ini"});
    }
}

// Root and the file's owner (and a member of its group, where the group may write it) add at
// once, each its own keys: every add is in the file. Also while a user who may not write the
// file plants lock files, each held, in the owner's sticky folder all the while, so that the
// writers keep taking the lock's place over, at once too.
TEST_F(FileTest, RootAndTheOwnerAtOnceLoseNoEdit) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to play other users";
    struct Writer {
        uid_t uid;
        gid_t gid;
        std::vector<gid_t> groups;
    };
    struct Case {
        const char *pszWhat;
        mode_t mode;
        std::vector<Writer> writers;
        bool bPlanter;
    };
    const Case cases[] = {
        {"root and the owner", 0640, {{0, 0, {0}}, {4321, 4321, {4321}}}, false},
        {"root, the owner and a member",
         0664,
         {{0, 0, {0}}, {4321, 4321, {4323}}, {4322, 4324, {4323}}},
         false},
        {"root and the owner, lock files planted", 0640, {{0, 0, {0}}, {4321, 4321, {4321}}}, true},
    };
    const int kAdds = 20;
    const std::string lock = m_path + ".lock";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszWhat);
        ASSERT_EQ(chown(m_dir.c_str(), 4321, 4321), 0);
        ASSERT_EQ(chmod(m_dir.c_str(), c.bPlanter ? 01777 : 0777), 0);
        WriteAll(m_path, kHeader);
        ASSERT_EQ(chown(m_path.c_str(), 4321, 4323), 0);
        ASSERT_EQ(chmod(m_path.c_str(), c.mode), 0);
        pid_t planter = !c.bPlanter ? -1 : Spawn(4330, 4330, {4330}, [&] {
            for (;;) {
                int fd = open(lock.c_str(), O_RDONLY | O_CREAT | O_EXCL, 0444);
                if (fd >= 0)
                    flock(fd, LOCK_EX); // kept open: held until the planter ends
                usleep(500);
            }
            return 0;
        });
        std::vector<pid_t> pids;
        for (const Writer &w : c.writers)
            pids.push_back(Spawn(w.uid, w.gid, w.groups, [&] {
                for (int i = 0; i < kAdds; ++i) {
                    std::string message;
                    std::string key = "u" + std::to_string(w.uid) + "_" + std::to_string(i);
                    if (SetKeyAndSave(m_path, key, "v", 20000, &message) != SETTINGSFILE_OK) {
                        std::fprintf(stderr, "%s\n", message.c_str());
                        return 1;
                    }
                }
                return 0;
            }));
        for (pid_t pid : pids)
            EXPECT_EQ(Reap(pid), 0);
        if (planter > 0) {
            kill(planter, SIGKILL);
            Reap(planter);
            unlink(lock.c_str());
        }
        std::string text = ReadAll(m_path);
        for (const Writer &w : c.writers)
            for (int i = 0; i < kAdds; ++i) {
                std::string line = "u" + std::to_string(w.uid) + "_" + std::to_string(i) + " = v\n";
                EXPECT_NE(text.find(line), std::string::npos) << line;
            }
        EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"params.ini"});
    }
}

// A lock file made by a user who may not write the file, held by that user meanwhile, holds
// up neither root nor the file's owner: they put their own in its place where the folder lets
// them (a sticky folder only its owner and root), and where it does not the save is refused at
// once, naming the lock file's owner.
TEST_F(FileTest, ALockFileOfAUserWhoMayNotWriteTheFileHoldsNoOneUp) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to play other users";
    struct Case {
        const char *pszWhat;
        uid_t writer;
        uid_t folderOwner;
        mode_t folderMode;
        mode_t lockMode;
        int32_t status;
    };
    const Case cases[] = {
        {"root, in a sticky folder", 0, 0, 01777, 0444, SETTINGSFILE_OK},
        {"root, a lock of mode 000", 0, 0, 01777, 0, SETTINGSFILE_OK},
        {"its owner, in its own sticky folder", 4321, 4321, 01777, 0444, SETTINGSFILE_OK},
        {"its owner, a lock of mode 000", 4321, 4321, 01777, 0, SETTINGSFILE_OK},
        {"its owner, in a folder without the sticky bit", 4321, 0, 0777, 0444, SETTINGSFILE_OK},
        {"its owner, in root's sticky folder", 4321, 0, 01777, 0444, SETTINGSFILE_E_WRITE},
    };
    const std::string lock = m_path + ".lock";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszWhat);
        ASSERT_EQ(chown(m_dir.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(chmod(m_dir.c_str(), c.folderMode), 0);
        WriteAll(m_path, kHeader + "k = old\n");
        ASSERT_EQ(chown(m_path.c_str(), 4321, 4323), 0);
        ASSERT_EQ(chmod(m_path.c_str(), 0644), 0);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t squatter = Spawn(4330, 4330, {4330}, [&] {
            int fd = open(lock.c_str(), O_RDONLY | O_CREAT | O_EXCL, 0444);
            if (fd < 0 || flock(fd, LOCK_EX) != 0 || fchmod(fd, c.lockMode) != 0 ||
                write(ready[1], "r", 1) != 1)
                return 1;
            pause();
            return 0;
        });
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        close(ready[1]);
        std::string message;
        int status = AsUser(c.writer, c.writer == 0 ? 0 : 4321, {c.writer == 0 ? 0u : 4321u},
                            [&] { return SetAndSave(m_path, "new", 5000, &message); });
        kill(squatter, SIGKILL);
        Reap(squatter);
        EXPECT_EQ(status, c.status);
        if (c.status == SETTINGSFILE_OK) {
            EXPECT_EQ(ReadAll(m_path), kHeader + "k = new\n");
            EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"params.ini"});
        } else {
            EXPECT_EQ(ReadAll(m_path), kHeader + "k = old\n");
            std::vector<std::string> entries = FolderEntries(m_dir);
            std::sort(entries.begin(), entries.end());
            EXPECT_EQ(entries, (std::vector<std::string>{"params.ini", "params.ini.lock"}));
            ASSERT_EQ(unlink(lock.c_str()), 0);
        }
    }
    // What the refused owner was told, seen again without a child in the way.
    ASSERT_EQ(chmod(m_dir.c_str(), 01777), 0);
    WriteAll(lock, "");
    ASSERT_EQ(chown(lock.c_str(), 4330, 4330), 0);
    std::string message;
    EXPECT_EQ(AsUser(4321, 4321, {4321},
                     [&] {
                         int32_t status = SetAndSave(m_path, "new", 0, &message);
                         return message == m_path + ": cannot lock it: " + lock +
                                               " is user 4330's, who may not write the file, "
                                               "and this user may not replace it in this folder; "
                                               "remove it (its owner, the folder's owner or root "
                                               "may) to change the file"
                                    ? status
                                    : 1;
                     }),
              SETTINGSFILE_E_WRITE);
}

// A folder on the path swapped for a symbolic link while a save is held at a step: the save
// goes on in the folder it opened (now under another name), never to the one the link names.
TEST_F(FileTest, AFolderSwappedForALinkMidSaveSendsNothingElsewhere) {
    const std::string mine = m_dir + "/mine";
    const std::string moved = m_dir + "/moved";
    const std::string theirs = m_dir + "/theirs";
    for (SaveCall heldAt : {SaveCall::kWrite, SaveCall::kRename}) {
        SCOPED_TRACE(heldAt == SaveCall::kWrite ? "held at its write" : "held at its rename");
        ASSERT_EQ(mkdir(mine.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
        WriteAll(mine + "/params.ini", kHeader + "k = old\n");
        WriteAll(theirs + "/params.ini", kHeader + "k = theirs\n");
        pid_t writer = fork();
        if (writer == 0) {
            RaiseAt(heldAt, SIGSTOP);
            _exit(SetAndSave(mine + "/params.ini", "new"));
        }
        ASSERT_TRUE(Stopped(writer));
        ASSERT_EQ(rename(mine.c_str(), moved.c_str()), 0);
        ASSERT_EQ(symlink("theirs", mine.c_str()), 0);
        kill(writer, SIGCONT);
        EXPECT_EQ(Reap(writer), 0);
        EXPECT_EQ(ReadAll(moved + "/params.ini"), kHeader + "k = new\n");
        EXPECT_EQ(ReadAll(theirs + "/params.ini"), kHeader + "k = theirs\n");
        EXPECT_EQ(FolderEntries(moved), std::vector<std::string>{"params.ini"});
        EXPECT_EQ(FolderEntries(theirs), std::vector<std::string>{"params.ini"});
        RemoveTree(moved);
        RemoveTree(theirs);
        ASSERT_EQ(unlink(mine.c_str()), 0);
    }
}

// A save that would make the file larger than a load accepts is refused before anything is
// written, with the limit in the message.
TEST_F(FileTest, ASaveNoLoadCouldReadBackIsRefused) {
    const std::string text = kHeader + "k = old\n";
    WriteAll(m_path, text);
    Held held(m_path);
    ASSERT_EQ(held.status, SETTINGSFILE_OK);
    // "k = " and the line's end around it: one byte over.
    held.Set("k", std::string(SETTINGSFILE_MAX_BYTES - kHeader.size() - 4, 'x').c_str());
    EXPECT_EQ(held.Save(), SETTINGSFILE_E_UNFIT);
    EXPECT_EQ(held.Message(), m_path +
                                  ": not saved: the new text would be larger than a settings "
                                  "file may be (" +
                                  std::to_string(SETTINGSFILE_MAX_BYTES / (1024 * 1024)) +
                                  " MiB); the file is unchanged");
    EXPECT_EQ(ReadAll(m_path), text);
    // Written as a new file, the same text is refused the same way, before any lock is taken.
    const std::string copy = m_dir + "/copy.ini";
    settingsfile_error error{};
    EXPECT_EQ(settingsfile_save_as(held.pFile, copy.c_str(), 0, 0, &error), SETTINGSFILE_E_UNFIT);
    EXPECT_EQ(std::string(error.szMessage),
              copy + ": not saved: the new text would be larger than a settings file may be (" +
                  std::to_string(SETTINGSFILE_MAX_BYTES / (1024 * 1024)) + " MiB)");
    std::vector<std::string> entries = FolderEntries(m_dir);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"params.ini", "params.ini.lock"}));
}

// What writers no longer running left (temporaries of the new text and of lock files) goes
// with the next save; nothing it cannot prove is such a leftover.
TEST_F(FileTest, TheNextSaveRemovesOnlyWhatDeadWritersLeft) {
    pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    Reap(dead);
    const std::string d = std::to_string(dead);
    enum Kind { kFile, kLink, kFolder, kTwoNames, kOthers };
    struct Case {
        std::string name;
        Kind kind;
        bool bRemoved;
    };
    const Case cases[] = {
        {".params.ini." + d + ".0.tmp", kFile, true},
        {".params.ini.lock." + d + ".3.tmp", kFile, true},
        {".params.ini.1.0.tmp", kFile, false}, // pid 1 runs
        {".params.ini." + d + ".0.tmp.keep", kFile, false},
        {".params.ini." + d + ".x.tmp", kFile, false},
        {".other.ini." + d + ".0.tmp", kFile, false},
        {".params.ini." + d + ".1.tmp", kLink, false},
        {".params.ini." + d + ".2.tmp", kFolder, false},
        {".params.ini." + d + ".4.tmp", kTwoNames, false},
        {".params.ini." + d + ".5.tmp", kOthers, false},
    };
    WriteAll(m_path, kHeader + "k = old\n");
    std::vector<std::string> kept = {"params.ini"};
    for (const Case &c : cases) {
        std::string path = m_dir + "/" + c.name;
        if (c.kind == kLink) {
            ASSERT_EQ(symlink("params.ini", path.c_str()), 0);
        } else if (c.kind == kFolder) {
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        } else {
            WriteAll(path, "left");
        }
        if (c.kind == kTwoNames) {
            ASSERT_EQ(link(path.c_str(), (m_dir + "/second").c_str()), 0);
            kept.push_back("second");
        }
        if (c.kind == kOthers && (geteuid() != 0 || chown(path.c_str(), 4330, 4330) != 0)) {
            ASSERT_EQ(unlink(path.c_str()), 0); // no other user to play
            continue;
        }
        if (!c.bRemoved)
            kept.push_back(c.name);
    }
    std::string message;
    ASSERT_EQ(SetAndSave(m_path, "new", 0, &message), SETTINGSFILE_OK) << message;
    std::vector<std::string> entries = FolderEntries(m_dir);
    std::sort(entries.begin(), entries.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(entries, kept);
}

// Names up to the longest a folder holds, and a folder whose path is longer than a path may be:
// a file that can be read can be saved, its lock file and temporaries named to fit.
TEST_F(FileTest, ANameOfAnyLengthAndAFolderPastPathMaxCanBeSaved) {
    std::string twoBytes;
    for (int i = 0; i < 127; ++i)
        twoBytes += "\xc3\xa9"; // 254 bytes of two-byte characters
    const std::string names[] = {
        std::string(200, 'n') + ".ini",
        std::string(246, 'n') + ".ini",
        std::string(251, 'n') + ".ini",
        std::string(NAME_MAX, 'n'),
        twoBytes + "x",
    };
    for (const std::string &name : names) {
        for (bool bUnnamed : {true, false}) {
            SCOPED_TRACE(std::to_string(name.size()) + (bUnnamed ? " bytes, unnamed" : " bytes"));
            AllowUnnamedFiles(bUnnamed);
            const std::string path = m_dir + "/" + name;
            WriteAll(path, kHeader + "k = old\n");
            {
                Held held(path);
                ASSERT_EQ(held.status, SETTINGSFILE_OK) << held.Message();
                std::vector<std::string> entries = FolderEntries(m_dir);
                EXPECT_EQ(entries.size(), 2u) << "the file and its lock file";
                held.Set("k", "new");
                ASSERT_EQ(held.Save(), SETTINGSFILE_OK) << held.Message();
            }
            EXPECT_EQ(ReadAll(path), kHeader + "k = new\n");
            EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{name});
            ASSERT_EQ(unlink(path.c_str()), 0);
        }
    }

    // Folders within folders, each entered in turn, past PATH_MAX from the root.
    pid_t child = fork();
    if (child == 0) {
        const std::string step(200, 'd');
        if (chdir(m_dir.c_str()) != 0)
            _exit(10);
        int nDepth = PATH_MAX / 200 + 2;
        for (int i = 0; i < nDepth; ++i)
            if (mkdir(step.c_str(), 0700) != 0 || chdir(step.c_str()) != 0)
                _exit(11);
        WriteAll("params.ini", kHeader + "k = old\n");
        if (mkdir("sub", 0700) != 0)
            _exit(12);
        WriteAll("sub/params.ini", kHeader + "k = old\n");
        int32_t status = SetAndSave("params.ini", "new");
        int32_t below = SetAndSave("sub/params.ini", "new");
        bool bSaved = ReadAll("params.ini") == kHeader + "k = new\n" &&
                      ReadAll("sub/params.ini") == kHeader + "k = new\n";
        // Removed from the inside out, since no path reaches the innermost.
        bool bRemoved =
            unlink("sub/params.ini") == 0 && rmdir("sub") == 0 && unlink("params.ini") == 0;
        for (int i = 0; i < nDepth; ++i)
            bRemoved = bRemoved && chdir("..") == 0 && rmdir(step.c_str()) == 0;
        if (status != SETTINGSFILE_OK || below != SETTINGSFILE_OK)
            _exit(13);
        _exit(bSaved && bRemoved ? 0 : 14);
    }
    EXPECT_EQ(Reap(child), 0);
}

// A folder that cannot be flushed after the rename: the save says the file holds the new text,
// and that it may not survive a crash.
TEST_F(FileTest, AFolderThatCannotBeFlushedIsReportedAfterTheRename) {
    WriteAll(m_path, kHeader + "k = old\n");
    Held held(m_path);
    ASSERT_EQ(held.status, SETTINGSFILE_OK);
    held.Set("k", "new");
    FailNext(SaveCall::kFlushFolder, EIO);
    EXPECT_EQ(held.Save(), SETTINGSFILE_E_WRITE);
    EXPECT_EQ(held.Message(), m_path + " holds the new text (renamed into its place), but its "
                                       "folder could not be flushed: Input/output error; the "
                                       "save may not survive a crash");
    EXPECT_EQ(ReadAll(m_path), kHeader + "k = new\n");
    EXPECT_EQ(held.Save(), SETTINGSFILE_E_ARGUMENT) << "saved once";
}

// A file of several names is not split: the save is refused and every name keeps the text.
TEST_F(FileTest, AFileOfSeveralNamesIsRefusedNotSplit) {
    const std::string text = kHeader + "k = old\n";
    const std::string other = m_dir + "/other.ini";
    WriteAll(m_path, text);
    // Both names now stand for the same file. Putting a new file at one of them would leave the
    // other on the old text.
    ASSERT_EQ(link(m_path.c_str(), other.c_str()), 0);
    Held held(m_path);
    // Refused when loading, before the caller has spent work on changes that could not be saved.
    EXPECT_EQ(held.status, SETTINGSFILE_E_READ_ONLY);
    EXPECT_EQ(held.Message(),
              m_path + " has 2 names (hard links), and a save would leave the others with the "
                       "old text: not changed; to change this name alone, copy the file and "
                       "move the copy over it first");
    EXPECT_EQ(ReadAll(other), text);
    std::vector<std::string> entries = FolderEntries(m_dir);
    std::sort(entries.begin(), entries.end());
    // The Held is still alive here, so the missing lock file shows that a refused load keeps no
    // lock.
    EXPECT_EQ(entries, (std::vector<std::string>{"other.ini", "params.ini"}));
}

TEST_F(FileTest, ValuesAndKeysTheFormatCannotHoldAreRefused) {
    const std::string text = kHeader + "k = old\n";
    struct Case {
        const char *pszKey;
        const char *pszValue;
        const char *pszFragment;
    };
    // The line break is found anywhere in a value, at its end too, and as CR as well as LF. The
    // size in the first message counts it: 3 + 1 + 5 = 9 bytes. A key with a blank could not be
    // read back, and @id would be read back as the section's field and not as an attribute.
    const Case cases[] = {
        {"k", "two\nlines", "[P] k: a value with a line break (9 bytes) cannot be held"},
        {"k", "cr\r", "line break"},
        {"New", "a\nb", "[P] New: a value with a line break"},
        {"a key", "v", "the key \"a key\" cannot be held"},
        {"@id", "v", "the key \"@id\" cannot be held"},
    };
    for (const Case &c : cases) {
        WriteAll(m_path, text);
        Held held(m_path);
        ASSERT_EQ(held.status, SETTINGSFILE_OK);
        // Setting the attribute works, since settingsbook is not bound by the file format. The
        // limits are checked when the file is saved.
        held.Set(c.pszKey, c.pszValue);
        EXPECT_EQ(held.Save(), SETTINGSFILE_E_UNFIT);
        std::string message = held.Message();
        EXPECT_NE(message.find(c.pszFragment), std::string::npos) << message;
        EXPECT_NE(message.find("not saved"), std::string::npos) << message;
        EXPECT_NE(message.find("the file is unchanged"), std::string::npos) << message;
        EXPECT_EQ(ReadAll(m_path), text);
    }
}

TEST_F(FileTest, ASaveThatFailsAtAnyStepLeavesTheFileAsItWas) {
    const std::string text = kHeader + "k = old\n";
    struct Case {
        SaveCall call;
        int nError;
        const char *pszFragment;
    };
    // In the order of the steps of a save. Each entry fails one step, and the message has to name
    // that step together with the system's reason.
    const Case cases[] = {
        {SaveCall::kWrite, EIO, "cannot write the new text: Input/output error"},
        {SaveCall::kWrite, ENOSPC, "cannot write the new text: No space left on device"},
        {SaveCall::kWrite, EFBIG, "cannot write the new text: File too large"},
        {SaveCall::kFlush, EIO, "cannot flush the new text: Input/output error"},
        {SaveCall::kRename, EIO, "cannot put the new text in its place: Input/output error"},
    };
    for (bool bUnnamed : {true, false}) {
        SCOPED_TRACE(bUnnamed ? "an unnamed new file" : "a named temporary");
        WriteAll(m_path, text);
        AllowUnnamedFiles(bUnnamed);
        {
            // One loaded file serves all five failures and the success after them. A failed save
            // must therefore keep the changes, the lock and the object in a state to try again.
            Held held(m_path);
            ASSERT_EQ(held.status, SETTINGSFILE_OK);
            held.Set("k", "new");
            for (const Case &c : cases) {
                // Good for one call only, so nothing needs to be disarmed before the next attempt.
                FailNext(c.call, c.nError);
                EXPECT_EQ(held.Save(), SETTINGSFILE_E_WRITE);
                std::string message = held.Message();
                EXPECT_NE(message.find(c.pszFragment), std::string::npos) << message;
                EXPECT_NE(message.find("the file is unchanged"), std::string::npos) << message;
                EXPECT_EQ(ReadAll(m_path), text) << message;
                std::vector<std::string> entries = FolderEntries(m_dir);
                std::sort(entries.begin(), entries.end());
                // The lock file is expected, as the lock is still held between attempts; a
                // temporary would be a third name.
                EXPECT_EQ(entries, (std::vector<std::string>{"params.ini", "params.ini.lock"}))
                    << message << ": no temporary left";
            }
            // Each failure was for its save only.
            EXPECT_EQ(held.Save(), SETTINGSFILE_OK) << held.Message();
        }
        ResetSpy();
        EXPECT_EQ(ReadAll(m_path), kHeader + "k = new\n");
        EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"params.ini"});
    }
}

// A file of many sections, larger than what a save gathers before it writes: each section's
// header and fields, a value "value-<n>", a comment and a blank line.
std::string ManySections(uint32_t nSections, const std::string &eol) {
    std::string text;
    for (uint32_t n = 1; n <= nSections; ++n) {
        std::string id = std::to_string(n);
        text += "[P" + id + "]" + eol + "@id = " + id + eol + "@type = Text" + eol + "k = value-" +
                id + eol + "# about P" + id + eol + eol;
    }
    return text;
}

void SetValue(settingsfile *pFile, uint32_t index, const std::string &value) {
    settingsfile_param param;
    ASSERT_EQ(settingsfile_at(pFile, index, &param), SETTINGSFILE_OK);
    ASSERT_EQ(settingsbook_set_attrib(param.hSection, "k", value.c_str()), 0);
}

// A save writes the unchanged stretches of a large file straight from the text read and the
// rest from what it rendered: wherever the edits fall, and whatever the file's line endings,
// the file then holds exactly the rendered text.
TEST_F(FileTest, ASaveOfALargeFileWritesTheRenderedTextWhateverTheEdits) {
    constexpr uint32_t kSections = 3000;
    struct Shape {
        const char *pszWhat;
        const char *pszEol;
        const char *pszStart;
        bool bUnended;
    };
    const Shape shapes[] = {
        {"LF", "\n", "", false},
        {"CRLF", "\r\n", "", false},
        {"a byte order mark and no last line ending", "\n", "\xEF\xBB\xBF", true},
    };
    struct Edit {
        const char *pszWhat;
        void (*apply)(settingsfile *pFile);
    };
    const Edit edits[] = {
        {"none", [](settingsfile *) {}},
        {"the first value", [](settingsfile *pFile) { SetValue(pFile, 0, "first"); }},
        {"a value in the middle",
         [](settingsfile *pFile) { SetValue(pFile, kSections / 2, "middle"); }},
        {"the last value", [](settingsfile *pFile) { SetValue(pFile, kSections - 1, "last"); }},
        {"every value",
         [](settingsfile *pFile) {
             for (uint32_t i = 0; i < kSections; ++i)
                 SetValue(pFile, i, "every-" + std::to_string(i));
         }},
        {"every seventh value",
         [](settingsfile *pFile) {
             for (uint32_t i = 0; i < kSections; i += 7)
                 SetValue(pFile, i, "seventh");
         }},
        {"a value longer than the rest of the file",
         [](settingsfile *pFile) { SetValue(pFile, 5, std::string(300000, 'x')); }},
        {"an attribute added, another unset and a parameter removed",
         [](settingsfile *pFile) {
             settingsfile_param param;
             ASSERT_EQ(settingsfile_at(pFile, 10, &param), SETTINGSFILE_OK);
             ASSERT_EQ(settingsbook_set_attrib(param.hSection, "added", "yes"), 0);
             ASSERT_EQ(settingsfile_unset(pFile, 15, "k", nullptr), SETTINGSFILE_OK);
             ASSERT_EQ(settingsfile_remove(pFile, 20, nullptr), SETTINGSFILE_OK);
         }},
    };
    for (const Shape &shape : shapes) {
        std::string text = shape.pszStart + ManySections(kSections, shape.pszEol);
        if (shape.bUnended)
            text.resize(text.size() - std::strlen(shape.pszEol));
        for (const Edit &edit : edits) {
            SCOPED_TRACE(std::string(shape.pszWhat) + ", edited: " + edit.pszWhat);
            WriteAll(m_path, text);
            std::string expected;
            {
                Held held(m_path);
                ASSERT_EQ(held.status, SETTINGSFILE_OK) << held.Message();
                edit.apply(held.pFile);
                expected = Rendered(held.pFile);
                ASSERT_EQ(held.Save(), SETTINGSFILE_OK) << held.Message();
            }
            EXPECT_TRUE(ReadAll(m_path) == expected);
            if (&edit == &edits[0]) {
                EXPECT_TRUE(expected == text) << "an unchanged file is saved as it was read";
            }
        }
    }
}

// A save whose text takes several writes and fails at a later one leaves the file as it was,
// and nothing beside it.
TEST_F(FileTest, ASaveCutShortPartWayThroughItsTextLeavesTheFileAsItWas) {
    const std::string text = ManySections(3000, "\n");
    WriteAll(m_path, text);
    Held held(m_path);
    ASSERT_EQ(held.status, SETTINGSFILE_OK) << held.Message();
    for (uint32_t i = 0; i < 3000; i += 2)
        SetValue(held.pFile, i, "changed");
    FailNext(SaveCall::kWrite, ENOSPC, 1);
    EXPECT_EQ(held.Save(), SETTINGSFILE_E_WRITE);
    EXPECT_NE(held.Message().find("cannot write the new text: No space left on device"),
              std::string::npos)
        << held.Message();
    EXPECT_TRUE(ReadAll(m_path) == text);
    std::vector<std::string> entries = FolderEntries(m_dir);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"params.ini", "params.ini.lock"}));
    const std::string expected = Rendered(held.pFile);
    ASSERT_EQ(held.Save(), SETTINGSFILE_OK) << held.Message();
    EXPECT_TRUE(ReadAll(m_path) == expected);
}

// What a writer killed part-way leaves (a lock file with half a text in it), and what another
// user could put in its place, never reaches the file or the files it names.
TEST_F(FileTest, ALeftOverLockFileIsReusedOrReplacedNeverFollowed) {
    const std::string text = kHeader + "k = old\n";
    const std::string other = m_dir + "/other";
    struct Case {
        const char *pszWhat;
        // A plain function pointer is enough because the functions capture nothing. They get both
        // paths, though the first case has no use for the second.
        void (*make)(const std::string &lock, const std::string &other);
    };
    // In the last two cases the lock's name leads to another file. Opening it and emptying or
    // writing it would destroy that file's text, which is why its contents are checked after the
    // save.
    const Case cases[] = {
        {"half a text",
         [](const std::string &lock, const std::string &) { WriteAll(lock, "[P]\n@id = 1\n@ty"); }},
        {"a link to another file",
         [](const std::string &lock, const std::string &target) {
             ASSERT_EQ(symlink(target.c_str(), lock.c_str()), 0);
         }},
        {"a second name of another file",
         [](const std::string &lock, const std::string &target) {
             ASSERT_EQ(link(target.c_str(), lock.c_str()), 0);
         }},
    };
    for (const Case &c : cases) {
        WriteAll(m_path, text);
        WriteAll(other, "not to be touched\n");
        c.make(m_path + ".lock", other);
        {
            Held held(m_path);
            ASSERT_EQ(held.status, SETTINGSFILE_OK) << c.pszWhat << ": " << held.Message();
            held.Set("k", "new");
            ASSERT_EQ(held.Save(), SETTINGSFILE_OK) << c.pszWhat << ": " << held.Message();
        }
        EXPECT_EQ(ReadAll(m_path), kHeader + "k = new\n") << c.pszWhat;
        EXPECT_EQ(ReadAll(other), "not to be touched\n") << c.pszWhat;
        // Removed so that the listing shows only what the save itself might have left, and so that
        // the next case starts afresh.
        unlink(other.c_str());
        EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"params.ini"}) << c.pszWhat;
    }
}

TEST_F(FileTest, AWriterWaitsForTheLockThenGivesUp) {
    WriteAll(m_path, kHeader + "k = old\n");
    // Holds the lock through the whole inner block, so the second load cannot succeed however the
    // timing falls.
    Held first(m_path);
    ASSERT_EQ(first.status, SETTINGSFILE_OK);
    {
        // Another open of the lock file is another holder, as another process would be.
        Held second(m_path, 50);
        EXPECT_EQ(second.status, SETTINGSFILE_E_BUSY);
        EXPECT_EQ(second.Message(), m_path + " is being changed by another process (" + m_path +
                                        ".lock stayed locked for 50 ms)");
    }
    first.Set("k", "first");
    ASSERT_EQ(first.Save(), SETTINGSFILE_OK);
    // Closed by hand, because the lock lasts until the close and not just until the save. The
    // pointer is cleared so that the destructor does not close the file again.
    settingsfile_close(first.pFile);
    first.pFile = nullptr;
    // The next writer reads what the first one saved.
    Held third(m_path, 50);
    ASSERT_EQ(third.status, SETTINGSFILE_OK) << third.Message();
    settingsfile_param param;
    settingsfile_at(third.pFile, 0, &param);
    EXPECT_STREQ(settingsbook_get_attrib(param.hSection, "k"), "first");
}

// Between the load and the save the name comes to stand for another file: the save refuses,
// and neither that file nor the one read is written.
TEST_F(FileTest, ASaveGoesOnlyToTheFileThatWasRead) {
    const std::string text = kHeader + "k = old\n";
    const std::string elsewhere = m_dir + "/elsewhere";
    // Two ways for a name to change its meaning: another file moved over it, and a link put in its
    // place. In both, writing by name alone would hit a file that was never read.
    const std::pair<const char *, void (*)(const std::string &, const std::string &)> swaps[] = {
        {"renamed over",
         [](const std::string &path, const std::string &) {
             // Written beside the target and then moved, which makes it a different file. Writing
             // into the old one is what the next test covers.
             WriteAll(path + ".new", "[P]\n@id = 1\n@type = T\nk = theirs\n");
             ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
         }},
        {"a link now",
         [](const std::string &path, const std::string &target) {
             ASSERT_EQ(unlink(path.c_str()), 0);
             ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
         }},
    };
    for (const auto &[pszWhat, swap] : swaps) {
        WriteAll(m_path, text);
        WriteAll(elsewhere, "a file only its owner may write\n");
        std::string before;
        {
            Held held(m_path);
            ASSERT_EQ(held.status, SETTINGSFILE_OK);
            held.Set("k", "new");
            // Done while the lock is held. The lock binds only those who ask for it, and this
            // change does not.
            swap(m_path, elsewhere);
            // Read through the name after the swap, so in the second round it is the text of the
            // file the link leads to.
            before = ReadAll(m_path);
            // The check is made on which file the name stands for now, so it refuses although the
            // file first read was never changed.
            EXPECT_EQ(held.Save(), SETTINGSFILE_E_CHANGED) << pszWhat;
            EXPECT_EQ(held.Message(), m_path + " was replaced by another file since it was "
                                               "read: not saved")
                << pszWhat;
        }
        EXPECT_EQ(ReadAll(m_path), before) << pszWhat;
        EXPECT_EQ(ReadAll(elsewhere), "a file only its owner may write\n") << pszWhat;
        // After the second swap the name is a link. Written to as it is, it would pass the text on
        // to the other file.
        unlink(m_path.c_str());
    }
}

// A program that takes no lock writes into the file between the load and the save: the save
// refuses rather than drop what it wrote.
TEST_F(FileTest, ASaveKeepsWhatAProgramWithoutTheLockWroteMeanwhile) {
    const std::string text = kHeader + "k = old\n";
    // An appended line changes the size. The second text differs from the old one only in "new"
    // for "old", so the size tells nothing and the time must. In the third the time looks
    // untouched too, and neither size nor modification time is enough to notice it.
    const std::pair<const char *, std::string> writes[] = {
        {"appended", text + "j = theirs\n"},
        {"rewritten at the same size", kHeader + "k = new\n"},
        {"rewritten at the same size, its time put back", kHeader + "k = mod\n"},
    };
    for (const auto &[pszWhat, theirs] : writes) {
        WriteAll(m_path, text);
        // An hour old, so that their write moves the time even where file times are coarse.
        const struct timespec anHourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, m_path.c_str(), anHourAgo, 0), 0);
        {
            Held held(m_path);
            ASSERT_EQ(held.status, SETTINGSFILE_OK);
            held.Set("k", "mine");
            // Opened for reading and writing, which does not empty the file and keeps it the same
            // file. Each new text is at least as long as the old one, so nothing of the old is
            // left at its end.
            std::fstream in(m_path, std::ios::in | std::ios::out | std::ios::binary);
            in << theirs; // the same file, written where it stands
            in.close();
            // The case is chosen by its description, so rewording "put back" there would turn this
            // step off.
            if (std::string(pszWhat).find("put back") != std::string::npos) {
                // This sets the access and modification times only. The time of the last status
                // change cannot be set this way and moves on with the call.
                ASSERT_EQ(utimensat(AT_FDCWD, m_path.c_str(), anHourAgo, 0), 0);
            }
            EXPECT_EQ(held.Save(), SETTINGSFILE_E_CHANGED) << pszWhat;
            EXPECT_EQ(held.Message(),
                      m_path + " was changed by another program since it was read: not saved")
                << pszWhat;
        }
        EXPECT_EQ(ReadAll(m_path), theirs) << pszWhat;
    }
}

TEST_F(FileTest, OnlyARegularFileOfSensibleSizeIsRead) {
    std::string fifo = m_dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string big = m_dir + "/big.ini";
    WriteAll(big, "");
    ASSERT_EQ(truncate(big.c_str(), SETTINGSFILE_MAX_BYTES + 1), 0) << "a sparse file";
    struct Case {
        std::string path;
        std::string fragment;
    };
    const Case cases[] = {
        {m_dir + "/missing.ini", ": cannot read: No such file or directory"},
        {m_dir, " is a folder, not a settings file"},
        {fifo, " is a FIFO, not a settings file"},
        {"/dev/zero", " is a device, not a settings file"},
        {big, " is larger than a settings file may be (" +
                  std::to_string(SETTINGSFILE_MAX_BYTES / (1024 * 1024)) + " MiB)"},
    };
    for (const Case &c : cases) {
        for (bool bUpdate : {false, true}) {
            settingsfile *pFile = reinterpret_cast<settingsfile *>(&pFile);
            settingsfile_error error;
            int32_t status = bUpdate
                                 ? settingsfile_load_for_update(c.path.c_str(), 0, &pFile, &error)
                                 : settingsfile_load(c.path.c_str(), &pFile, &error);
            EXPECT_EQ(status, SETTINGSFILE_E_READ) << c.path;
            EXPECT_EQ(pFile, nullptr);
            EXPECT_EQ(std::string(error.szMessage), c.path + c.fragment) << bUpdate;
        }
    }
    std::vector<std::string> entries = FolderEntries(m_dir);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"big.ini", "fifo"}))
        << "no lock file for a file that was never read";
}

// A file made from text in memory, as an import makes one: where there is none it is linked
// in with a new file's mode; what is there stays unless it may be replaced, and then it is
// replaced as any save does.
TEST_F(FileTest, SaveAsMakesANewFileAndReplacesOneOnlyWhenAsked) {
    const std::string text = kHeader + "k = v\n";
    Parsed parsed(text, "memory");
    ASSERT_EQ(parsed.status, SETTINGSFILE_OK);
    settingsfile_error error{};
    mode_t old = umask(027);
    int32_t status = settingsfile_save_as(parsed.pFile, m_path.c_str(), 0, 0, &error);
    umask(old);
    ASSERT_EQ(status, SETTINGSFILE_OK) << error.szMessage;
    EXPECT_EQ(ReadAll(m_path), text);
    struct stat st;
    ASSERT_EQ(stat(m_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "0666 less the umask";
    EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"params.ini"})
        << "no lock, no temporary";

    // There now: refused, untouched, unless it may be replaced; then its mode is kept.
    WriteAll(m_path, "theirs");
    ASSERT_EQ(chmod(m_path.c_str(), 0604), 0);
    EXPECT_EQ(settingsfile_save_as(parsed.pFile, m_path.c_str(), 0, 0, &error),
              SETTINGSFILE_E_EXISTS);
    EXPECT_EQ(std::string(error.szMessage), m_path + " is there already: not replaced");
    EXPECT_EQ(ReadAll(m_path), "theirs");
    EXPECT_EQ(settingsfile_save_as(parsed.pFile, m_path.c_str(), SETTINGSFILE_REPLACE, 0, &error),
              SETTINGSFILE_OK)
        << error.szMessage;
    EXPECT_EQ(ReadAll(m_path), text);
    ASSERT_EQ(stat(m_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);

    // A link in the name's place is something there too, even one that leads nowhere; a
    // folder that is not there says so.
    std::string link = m_dir + "/link.ini";
    ASSERT_EQ(symlink("nowhere.ini", link.c_str()), 0);
    EXPECT_EQ(settingsfile_save_as(parsed.pFile, link.c_str(), 0, 0, &error),
              SETTINGSFILE_E_EXISTS);
    std::string lost = m_dir + "/no/such.ini";
    EXPECT_EQ(settingsfile_save_as(parsed.pFile, lost.c_str(), 0, 0, &error), SETTINGSFILE_E_WRITE);
    EXPECT_NE(std::string(error.szMessage).find("cannot open its folder"), std::string::npos)
        << error.szMessage;
    std::vector<std::string> entries = FolderEntries(m_dir);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"link.ini", "params.ini"}));
}

// A new file cut short leaves nothing: no file of the name, no temporary, no lock.
TEST_F(FileTest, ANewFileThatFailsAtAnyStepLeavesNothing) {
    Parsed parsed(kHeader, "memory");
    ASSERT_EQ(parsed.status, SETTINGSFILE_OK);
    for (bool bUnnamed : {true, false}) {
        SCOPED_TRACE(bUnnamed ? "an unnamed new file" : "a named temporary");
        AllowUnnamedFiles(bUnnamed);
        for (SaveCall call : {SaveCall::kWrite, SaveCall::kFlush}) {
            FailNext(call, EIO);
            settingsfile_error error{};
            EXPECT_EQ(settingsfile_save_as(parsed.pFile, m_path.c_str(), 0, 0, &error),
                      SETTINGSFILE_E_WRITE);
            EXPECT_NE(std::string(error.szMessage).find("Input/output error"), std::string::npos)
                << error.szMessage;
            EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{});
        }
        // Linked in but not flushed with its folder: the file is there, and the message
        // says so.
        FailNext(SaveCall::kFlushFolder, EIO);
        settingsfile_error error{};
        EXPECT_EQ(settingsfile_save_as(parsed.pFile, m_path.c_str(), 0, 0, &error),
                  SETTINGSFILE_E_WRITE);
        EXPECT_NE(std::string(error.szMessage).find("holds the new text (linked into its place)"),
                  std::string::npos)
            << error.szMessage;
        EXPECT_EQ(ReadAll(m_path), kHeader);
        EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"params.ini"});
        ASSERT_EQ(unlink(m_path.c_str()), 0);
        ResetSpy();
    }
}

TEST_F(FileTest, AFileTheCallerMayNotWriteIsRefusedForUpdate) {
    WriteAll(m_path, kHeader);
    // No write bit for anyone. The save would replace the file through its folder, where the
    // file's own mode does not stop it, so the load has to look at the mode.
    ASSERT_EQ(chmod(m_path.c_str(), 0444), 0);
    Held held(m_path);
    EXPECT_EQ(held.status, SETTINGSFILE_E_READ_ONLY);
    EXPECT_EQ(held.Message(), m_path + " is read-only");
    // Listed while the Held is still alive: the refusal took no lock, or has given it back
    // already.
    EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"params.ini"});
    settingsfile *pFile = nullptr;
    settingsfile_error error;
    EXPECT_EQ(settingsfile_load(m_path.c_str(), &pFile, &error), SETTINGSFILE_OK) << "reading is";
    settingsfile_close(pFile);
}

TEST(SettingsFileRender, AByteOrderMarkIsAcceptedAndKept) {
    const std::string text = "\xEF\xBB\xBF" + kHeader + "k = v\n";
    Parsed parsed(text);
    ASSERT_EQ(parsed.status, SETTINGSFILE_OK) << parsed.error.szMessage;
    EXPECT_EQ(parsed.Attrib("k"), "v");
    EXPECT_EQ(parsed.Render(), text);
    // The mark has to survive an edit as well, not only the rendering of an unchanged file.
    parsed.Set("k", "w");
    EXPECT_EQ(parsed.Render(), "\xEF\xBB\xBF" + kHeader + "k = w\n");
}

// Host-side edits of the example: what each leaves of the file.
TEST(SettingsFileEdit, AddRemoveAndUnsetChangeOnlyTheirLines) {
    const std::string example = ReadAll(ATTRHOST_EXAMPLE);
    ASSERT_FALSE(example.empty());
    Parsed parsed(example);
    ASSERT_EQ(parsed.status, SETTINGSFILE_OK);
    uint32_t nCount = settingsfile_count(parsed.pFile);

    uint32_t index = 0;
    // The leading blank of the type makes the quotes necessary, and the mode 2 gets a line. The
    // later add with mode 0 writes no @mode, since that is what its absence means.
    ASSERT_EQ(settingsfile_add(parsed.pFile, "Added", 99, " Table", 2, &index, nullptr),
              SETTINGSFILE_OK);
    // A new parameter goes to the end, so its index is the count from before and the other indexes
    // stay valid.
    EXPECT_EQ(index, nCount);
    // A blank line is put in front of the new section. It belongs to the add, and the remove below
    // has to take it away again.
    EXPECT_EQ(parsed.Render(), example + "\n[Added]\n@id = 99\n@type = \" Table\"\n@mode = 2\n");
    settingsfile_param added = parsed.Param(index);
    EXPECT_STREQ(added.pszType, " Table");
    EXPECT_EQ(added.nMode, 2);
    parsed.Set("Prompt", "asked", index);
    EXPECT_EQ(parsed.Render(),
              example + "\n[Added]\n@id = 99\n@type = \" Table\"\n@mode = 2\nPrompt = asked\n");
    ASSERT_EQ(settingsfile_remove(parsed.pFile, index, nullptr), SETTINGSFILE_OK);
    EXPECT_EQ(parsed.Render(), example) << "add then remove gives the file back";

    // So it does for a file whose last line has no ending: the added lines end as it did.
    const std::string unended = example.substr(0, example.size() - 1);
    Parsed cut(unended);
    ASSERT_EQ(cut.status, SETTINGSFILE_OK);
    ASSERT_EQ(settingsfile_add(cut.pFile, "Added", 99, "Text", 0, &index, nullptr),
              SETTINGSFILE_OK);
    // The old last line gets the ending it lacked, and the new last line goes without. After the
    // removal that ending has to disappear again.
    EXPECT_EQ(cut.Render(), example + "\n[Added]\n@id = 99\n@type = Text");
    ASSERT_EQ(settingsfile_remove(cut.pFile, index, nullptr), SETTINGSFILE_OK);
    EXPECT_EQ(cut.Render(), unended);

    // Refused: a name or id the file has, a name no header can hold.
    settingsfile_error error;
    // Only the name clashes, and only when case is ignored; the id 77 is free. The next call is
    // the reverse, with a free name and a used id.
    EXPECT_EQ(settingsfile_add(parsed.pFile, "region", 77, "Text", 0, nullptr, &error),
              SETTINGSFILE_E_DUPLICATE);
    EXPECT_NE(std::string(error.szMessage).find("[region] is already a parameter of the file"),
              std::string::npos)
        << error.szMessage;
    EXPECT_EQ(settingsfile_add(parsed.pFile, "Other", 1, "Text", 0, nullptr, &error),
              SETTINGSFILE_E_DUPLICATE);
    EXPECT_NE(std::string(error.szMessage).find("@id 1 is already the id of [OrderLines]"),
              std::string::npos);
    EXPECT_EQ(settingsfile_add(parsed.pFile, "a b", 77, "Text", 0, nullptr, &error),
              SETTINGSFILE_E_UNFIT);
    // A type is held to the same limit as a value: no line breaks.
    EXPECT_EQ(settingsfile_add(parsed.pFile, "Other", 77, "a\nb", 0, nullptr, &error),
              SETTINGSFILE_E_UNFIT);
    // None of the four refused calls has left anything in the text.
    EXPECT_EQ(parsed.Render(), example);

    // A removed parameter takes the comment above it and the blank line before that.
    uint32_t nPriceGrid = 0;
    ASSERT_EQ(settingsfile_find(parsed.pFile, "PriceGrid", &nPriceGrid), SETTINGSFILE_OK);
    // The search finds the newline of the blank line above the comment, at from - 1. Cutting there
    // drops that blank line, while the text from "to" on begins with the one below the section.
    // One blank line thus remains between the neighbours.
    size_t from = example.find("\n; A spreadsheet") + 1;
    size_t to = example.find("\n; Plain text");
    ASSERT_EQ(settingsfile_remove(parsed.pFile, nPriceGrid, nullptr), SETTINGSFILE_OK);
    std::string withoutGrid = example.substr(0, from - 1) + example.substr(to);
    EXPECT_EQ(parsed.Render(), withoutGrid);
    EXPECT_EQ(settingsfile_count(parsed.pFile), nCount - 1);
    EXPECT_EQ(settingsfile_find(parsed.pFile, "PriceGrid", &index), SETTINGSFILE_E_NOT_FOUND);
    // Looked up again, because removing a parameter shifts the indexes of those behind it.
    ASSERT_EQ(settingsfile_find(parsed.pFile, "Region", &index), SETTINGSFILE_OK);
    EXPECT_STREQ(parsed.Param(index).pszName, "Region") << "the ones after it moved down";
    EXPECT_EQ(settingsfile_add(parsed.pFile, "PriceGrid", 2, "Text", 0, nullptr, nullptr),
              SETTINGSFILE_OK)
        << "its name and id are free again";
    // The parameter just added is the last one, so removing it leaves the index of Region as it
    // was.
    ASSERT_EQ(settingsfile_remove(parsed.pFile, settingsfile_count(parsed.pFile) - 1, nullptr),
              SETTINGSFILE_OK);

    // An unset attribute's line goes; the section keeps the others in their order.
    uint32_t hBefore = parsed.Param(index).hSection;
    ASSERT_EQ(settingsfile_unset(parsed.pFile, index, "direction", nullptr), SETTINGSFILE_OK);
    // A section handle obtained before an unset is not the parameter's section afterwards. Callers
    // have to ask for the parameter again before they read or set anything.
    EXPECT_NE(parsed.Param(index).hSection, hBefore) << "a new section";
    EXPECT_EQ(parsed.Render(), [&] {
        std::string text = withoutGrid;
        text.erase(text.find("Direction = Output\n"), std::string("Direction = Output\n").size());
        return text;
    }());
    // The new section has to carry over the attributes that were not unset.
    EXPECT_EQ(parsed.Attrib("ComponentRuntimeValue", index), "EMEA");
    EXPECT_EQ(parsed.Attrib("Direction", index), "(absent)");
    // Unsetting an absent key is reported and not passed over in silence.
    EXPECT_EQ(settingsfile_unset(parsed.pFile, index, "Direction", &error),
              SETTINGSFILE_E_NOT_FOUND);
    EXPECT_NE(std::string(error.szMessage).find("[Region] has no attribute \"Direction\""),
              std::string::npos);
    // Set again, it comes back on its own line.
    parsed.Set("Direction", "Input", index);
    EXPECT_NE(parsed.Render().find("ParamName = Sales region\nDirection = Input\n"),
              std::string::npos);
}

// A host that runs once per edit saves the add and reads the file again to remove it; the
// file must still come back byte for byte, however its last line ends.
TEST(SettingsFileEdit, AddThenRemoveGivesTheTextBackAcrossASave) {
    const std::string kSection = "[P]\n@id = 1\n@type = Text\n";
    // The texts differ in how they end: nothing at all, only a blank line, only a byte order mark,
    // an attribute or a comment with and without its line ending, and a line of blanks.
    const std::string cases[] = {
        "",
        "\n",
        "\xEF\xBB\xBF",
        kSection + "k = v\n",
        kSection + "k = v",
        "[P]\r\n@id = 1\r\n@type = Text\r\nk = v",
        "[P]\r\n@id = 1\r\n@type = Text\r\n; closing remark",
        kSection + "# last line a comment",
        kSection + "# last line a comment\n",
        kSection + "  \t",
        "# only a comment",
        "\xEF\xBB\xBF; only a comment",
    };
    for (const std::string &text : cases) {
        Parsed original(text);
        ASSERT_EQ(original.status, SETTINGSFILE_OK) << text << ": " << original.error.szMessage;
        uint32_t index = 0;
        ASSERT_EQ(settingsfile_add(original.pFile, "Added", 9, "Text", 2, &index, nullptr),
                  SETTINGSFILE_OK);
        original.Set("Prompt", "asked", index);
        std::string saved = original.Render();
        // Three bytes of byte order mark are not a line, so a file holding just the mark counts
        // like an empty one, which has no unended line. The size is tested first, as an empty
        // string has no last character.
        bool bUnended =
            text.size() > (text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3u : 0u) && text.back() != '\n';
        EXPECT_EQ(saved.back() != '\n', bUnended)
            << saved << ": the added lines end as the file's last line did";

        // This object knows nothing of the add. Whatever the removal has to undo, such as the
        // blank line put in front or an ending given to the old last line, it must work out from
        // the text alone.
        Parsed reread(saved);
        ASSERT_EQ(reread.status, SETTINGSFILE_OK) << saved << ": " << reread.error.szMessage;
        // The index is still right, since the order of the sections in the text is that of the
        // parameters.
        ASSERT_EQ(settingsfile_remove(reread.pFile, index, nullptr), SETTINGSFILE_OK);
        EXPECT_EQ(reread.Render(), text) << "saved, read again and removed";
        // The same removal where the object itself made the addition; the two ways must not
        // differ.
        ASSERT_EQ(settingsfile_remove(original.pFile, index, nullptr), SETTINGSFILE_OK);
        EXPECT_EQ(original.Render(), text) << "removed in the same process";
    }
}

// The last line of a file without a final line ending may go; the new last line has none.
TEST(SettingsFileEdit, AFileWithoutAFinalLineEndingKeepsNone) {
    // The last line has no ending, and the one before it ends in CRLF although the header uses LF.
    Parsed parsed(kHeader + "k = v\r\nm = w");
    ASSERT_EQ(parsed.status, SETTINGSFILE_OK) << parsed.error.szMessage;
    ASSERT_EQ(settingsfile_unset(parsed.pFile, 0, "m", nullptr), SETTINGSFILE_OK);
    // Not only the line of m goes but also the CRLF before it, which would otherwise leave the
    // file with a final ending it did not have.
    EXPECT_EQ(parsed.Render(), kHeader + "k = v");
    parsed.Set("n", "x");
    // The CRLF comes back between the two lines, and not the LF used elsewhere in the file.
    EXPECT_EQ(parsed.Render(), kHeader + "k = v\r\nn = x");
}

// A host that works on one parameter of a large file must not pay for copying every other
// into settingsbook: a section is made when its parameter is first asked for, and a
// parameter never asked for is written back, unset or removed from its lines alone.
TEST(SettingsFileEdit, ASectionIsMadeOnlyForAParameterAskedFor) {
    const std::string text = "[A]\n@id = 1\n@type = Text\nk = a\n"
                             "\n[B]\n@id = 2\n@type = Text\nk = b\nj = \"  b  \"\n"
                             "\n# C\n[C]\n@id = 3\n@type = Text\nk = c\nj = c\n";
    // A section made and removed at once shows which handle comes next. Handles go up by one, so
    // if the same is done after the parse and gives the very next number, the parse made none.
    uint32_t hProbe = settingsbook_create_section();
    settingsbook_remove_section(hProbe);
    Parsed parsed(text);
    ASSERT_EQ(parsed.status, SETTINGSFILE_OK) << parsed.error.szMessage;
    uint32_t hNext = settingsbook_create_section();
    settingsbook_remove_section(hNext);
    EXPECT_EQ(hNext, hProbe + 1) << "parsing made no section";
    EXPECT_EQ(parsed.Render(), text);

    // The first request for B, which is what makes its section.
    settingsfile_param b = parsed.Param(1);
    EXPECT_NE(b.hSection, 0u);
    // A second request must give the same section, or changes made through the first handle would
    // be lost.
    EXPECT_EQ(parsed.Param(1).hSection, b.hSection) << "made once";
    EXPECT_EQ(parsed.Attrib("J", 1), "  b  ");
    parsed.Set("k", "B", 1);
    std::string expected = text;
    expected.replace(expected.find("k = b"), 5, "k = B");
    EXPECT_EQ(parsed.Render(), expected);

    // Nobody has asked for C so far, so this has to work on its lines alone. The request after it
    // then makes a section without k.
    ASSERT_EQ(settingsfile_unset(parsed.pFile, 2, "k", nullptr), SETTINGSFILE_OK);
    expected.erase(expected.find("k = c\n"), 6);
    EXPECT_EQ(parsed.Render(), expected);
    EXPECT_EQ(parsed.Attrib("j", 2), "c");
    ASSERT_EQ(settingsfile_remove(parsed.pFile, 0, nullptr), SETTINGSFILE_OK);
    // The comparison text is cut up to the newline before [B], so the blank line between the two
    // sections is expected to stay.
    expected.erase(0, expected.find("\n[B]"));
    EXPECT_EQ(parsed.Render(), expected);
    // The value set earlier is found under the new index: the section moves with its parameter.
    EXPECT_EQ(parsed.Attrib("k", 0), "B") << "B, now the first, kept its section";
}

// The attributes of a section in their order, as "key=value" lines.
std::string AttribsOf(uint32_t hSection) {
    std::string out;
    for (uint32_t i = 0; i < settingsbook_attrib_count(hSection); ++i) {
        const char *pszKey = nullptr;
        const char *pszValue = nullptr;
        EXPECT_EQ(settingsbook_attrib_at(hSection, i, &pszKey, &pszValue), SETTINGSBOOK_OK);
        out += std::string(pszKey) + "=" + pszValue + "\n";
    }
    return out;
}

// A parameter let go: a section that holds just what its lines say goes, and the next
// settingsfile_at makes it again from them with the same attributes; one the host changed stays
// with its handle, and the file is written with the change.
TEST(SettingsFileEdit, ALetGoSectionGoesBackToItsLinesUnlessItWasChanged) {
    std::string large = "[C]\n@id = 3\n@type = Text\n";
    for (int i = 0; i < 20; ++i)
        large += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    const std::string text = "[A]\n@id = 1\n@type = Text\nk = a\n"
                             "\n[B]\n@id = 2\n@type = Table\nk = \"  b  \"\nj = b\n\n" +
                             large;
    auto replaced = [&text](const std::string &from, const std::string &to) {
        std::string out = text;
        return out.replace(out.find(from), from.size(), to);
    };
    auto set = [](uint32_t index, const char *pszKey, const char *pszValue) {
        return [=](Parsed &p) { p.Set(pszKey, pszValue, index); };
    };
    auto unset = [](uint32_t index, const char *pszKey) {
        return [=](Parsed &p) {
            ASSERT_EQ(settingsfile_unset(p.pFile, index, pszKey, nullptr), SETTINGSFILE_OK);
        };
    };
    struct Case {
        const char *pszWhat;
        uint32_t index;
        std::function<void(Parsed &)> edit;
        bool bStays;
        std::string rendered;
    };
    const Case cases[] = {
        {"only read", 1, [](Parsed &) {}, false, text},
        {"set to the values it had", 1,
         [](Parsed &p) {
             p.Set("K", "  b  ", 1);
             p.Set("j", "b", 1);
         },
         false, text},
        {"set to another value", 1, set(1, "j", "c"), true, replaced("j = b", "j = c")},
        {"given a key", 1, set(1, "i", "new"), true, replaced("j = b\n", "j = b\ni = new\n")},
        {"unset, then made again", 1,
         [&](Parsed &p) {
             unset(1, "j")(p);
             p.Param(1);
         },
         false, replaced("j = b\n", "")},
        {"unset, then set again as it was", 1,
         [&](Parsed &p) {
             unset(1, "j")(p);
             set(1, "j", "b")(p);
         },
         true, text},
        {"of many keys, only read", 2, [](Parsed &) {}, false, text},
        {"of many keys, one set", 2, set(2, "k19", "x"), true, replaced("k19 = 19", "k19 = x")},
        {"added, with no attribute", 3,
         [](Parsed &p) {
             ASSERT_EQ(settingsfile_add(p.pFile, "D", 4, "Text", 0, nullptr, nullptr),
                       SETTINGSFILE_OK);
         },
         false, text + "\n[D]\n@id = 4\n@type = Text\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszWhat);
        Parsed parsed(text);
        ASSERT_EQ(parsed.status, SETTINGSFILE_OK) << parsed.error.szMessage;
        c.edit(parsed);
        settingsfile_param before = parsed.Param(c.index);
        const std::string name = before.pszName, type = before.pszType;
        const std::string attribs = AttribsOf(before.hSection);
        ASSERT_EQ(settingsfile_release(parsed.pFile, c.index), SETTINGSFILE_OK);
        EXPECT_EQ(AttribsOf(before.hSection), c.bStays ? attribs : "")
            << "the old handle names no section once it went";
        settingsfile_param after = parsed.Param(c.index);
        EXPECT_EQ(after.hSection == before.hSection, c.bStays);
        EXPECT_EQ(AttribsOf(after.hSection), attribs);
        EXPECT_EQ(std::string(after.pszName) + " " + after.pszType, name + " " + type);
        EXPECT_EQ(after.nLine, before.nLine);
        EXPECT_EQ(parsed.Render(), c.rendered);
    }
}

// A parameter can be told of, and let go, with no section made; the calls check their
// arguments.
TEST(SettingsFileEdit, DescribingOrLettingGoMakesNoSection) {
    Parsed parsed(kHeader + "k = v\n\n[Q]\n@id = 2\n@type = T\n@mode = 2\n");
    ASSERT_EQ(parsed.status, SETTINGSFILE_OK) << parsed.error.szMessage;
    uint32_t hProbe = settingsbook_create_section();
    settingsbook_remove_section(hProbe);
    settingsfile_param described{};
    ASSERT_EQ(settingsfile_describe(parsed.pFile, 1, &described), SETTINGSFILE_OK);
    EXPECT_EQ(described.hSection, 0u);
    EXPECT_EQ(settingsfile_release(parsed.pFile, 1), SETTINGSFILE_OK);
    EXPECT_EQ(settingsfile_release(parsed.pFile, 0), SETTINGSFILE_OK);
    uint32_t hNext = settingsbook_create_section();
    settingsbook_remove_section(hNext);
    EXPECT_EQ(hNext, hProbe + 1) << "no section was made";

    settingsfile_param given = parsed.Param(1);
    EXPECT_EQ(std::string(described.pszName) + " " + described.pszType, "Q T");
    EXPECT_EQ(std::vector<int64_t>({described.nId, described.nMode, described.nLine}),
              std::vector<int64_t>({given.nId, given.nMode, given.nLine}));
    ASSERT_EQ(settingsfile_describe(parsed.pFile, 1, &described), SETTINGSFILE_OK);
    EXPECT_EQ(described.hSection, given.hSection) << "a section made is told";

    struct Case {
        const settingsfile *pFile;
        uint32_t index;
        settingsfile_param *pParam;
        int32_t status;
    };
    const Case cases[] = {
        {nullptr, 0, &described, SETTINGSFILE_E_ARGUMENT},
        {parsed.pFile, 0, nullptr, SETTINGSFILE_E_ARGUMENT},
        {parsed.pFile, 2, &described, SETTINGSFILE_E_NOT_FOUND},
        {parsed.pFile, UINT32_MAX, &described, SETTINGSFILE_E_NOT_FOUND},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(settingsfile_describe(c.pFile, c.index, c.pParam), c.status) << c.index;
        if (c.pParam != nullptr) {
            EXPECT_EQ(settingsfile_release(c.pFile, c.index), c.status) << c.index;
        }
    }
    ASSERT_EQ(settingsfile_remove(parsed.pFile, 0, nullptr), SETTINGSFILE_OK);
    EXPECT_EQ(settingsfile_release(parsed.pFile, 1), SETTINGSFILE_E_NOT_FOUND)
        << "indices count the parameters left";
    EXPECT_EQ(settingsfile_release(parsed.pFile, 0), SETTINGSFILE_OK);
}

// The text read is handed out as it is, whatever the file's endings, and stays the text read
// whatever a host does to the file: a host diffs against it.
TEST(SettingsFileEdit, TheTextReadStaysTheTextParsedWhateverTheEdits) {
    const std::string texts[] = {
        kHeader + "k = v\n",
        "\xEF\xBB\xBF# first\r\n" + kHeader + "k = v\r\n\n",
        kHeader + "k = v",
        "",
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        Parsed parsed(text);
        ASSERT_EQ(parsed.status, SETTINGSFILE_OK) << parsed.error.szMessage;
        auto read = [&parsed] {
            const char *pText = nullptr;
            size_t nBytes = 0;
            EXPECT_EQ(settingsfile_text_read(parsed.pFile, &pText, &nBytes, nullptr),
                      SETTINGSFILE_OK);
            return std::string(pText, nBytes);
        };
        EXPECT_EQ(read(), text);
        EXPECT_EQ(parsed.Render(), text) << "unchanged, it is what the rendering gives";
        if (settingsfile_count(parsed.pFile) != 0) {
            parsed.Set("k", "changed");
            ASSERT_EQ(settingsfile_unset(parsed.pFile, 0, "k", nullptr), SETTINGSFILE_OK);
        }
        for (int i = 0; i < 50; ++i) {
            std::string name = "Added" + std::to_string(i);
            ASSERT_EQ(
                settingsfile_add(parsed.pFile, name.c_str(), 100 + i, "Text", 0, nullptr, nullptr),
                SETTINGSFILE_OK);
        }
        ASSERT_EQ(settingsfile_remove(parsed.pFile, 0, nullptr), SETTINGSFILE_OK);
        EXPECT_EQ(read(), text) << "after edits, the lines added among them";
    }
    const char *pText = nullptr;
    size_t nBytes = 0;
    EXPECT_EQ(settingsfile_text_read(nullptr, &pText, &nBytes, nullptr), SETTINGSFILE_E_ARGUMENT);
}

// Whether a save would change the file, as the file tells it without a copy of the text: for
// every edit, the same as comparing the rendered text with the text read.
TEST(SettingsFileEdit, ChangedTellsWhetherTheRenderedTextDiffersFromTheTextRead) {
    struct Case {
        const char *pszWhat;
        std::string text;
        std::function<void(Parsed &)> edit;
    };
    const std::string crlf = "\xEF\xBB\xBF[P]\r\n@id = 1\r\n@type = Text\r\nk = v";
    const Case cases[] = {
        {"nothing", kHeader + "k = v\n", [](Parsed &) {}},
        {"nothing, a file with a mark, CR LF and no last ending", crlf, [](Parsed &) {}},
        {"a section made", crlf, [](Parsed &parsed) { parsed.Param(0); }},
        {"the value it had", kHeader + "k = v\n", [](Parsed &p) { p.Set("K", "v"); }},
        {"another value", kHeader + "k = v\n", [](Parsed &p) { p.Set("k", "w"); }},
        {"a value of the same length at the end", crlf, [](Parsed &p) { p.Set("k", "w"); }},
        {"a new key", kHeader + "k = v\n", [](Parsed &p) { p.Set("j", "v"); }},
        {"unset", kHeader + "k = v\n",
         [](Parsed &p) { settingsfile_unset(p.pFile, 0, "k", nullptr); }},
        {"unset and set again as it was", kHeader + "k = v\n",
         [](Parsed &p) {
             settingsfile_unset(p.pFile, 0, "k", nullptr);
             p.Set("k", "v");
         }},
        {"added", kHeader,
         [](Parsed &p) { settingsfile_add(p.pFile, "Q", 2, "T", 0, nullptr, nullptr); }},
        {"added and removed", kHeader,
         [](Parsed &p) {
             settingsfile_add(p.pFile, "Q", 2, "T", 0, nullptr, nullptr);
             settingsfile_remove(p.pFile, 1, nullptr);
         }},
        {"removed", kHeader, [](Parsed &p) { settingsfile_remove(p.pFile, 0, nullptr); }},
        {"an empty file", "", [](Parsed &) {}},
    };
    for (const Case &c : cases) {
        Parsed parsed(c.text);
        ASSERT_EQ(parsed.status, SETTINGSFILE_OK) << c.pszWhat;
        c.edit(parsed);
        int32_t bChanged = -1;
        ASSERT_EQ(settingsfile_changed(parsed.pFile, &bChanged, nullptr), SETTINGSFILE_OK);
        EXPECT_EQ(bChanged, parsed.Render() != c.text ? 1 : 0) << c.pszWhat;
    }
    // What the rendering refuses, so does the comparison.
    Parsed parsed(kHeader);
    parsed.Set("k", "a\nb");
    int32_t bChanged = -1;
    settingsfile_error error;
    EXPECT_EQ(settingsfile_changed(parsed.pFile, &bChanged, &error), SETTINGSFILE_E_UNFIT);
    EXPECT_EQ(settingsfile_changed(parsed.pFile, nullptr, nullptr), SETTINGSFILE_E_ARGUMENT);
}

// Removed parameters only leave their places marked: whatever order a batch removes them in,
// each later parameter has the index, header line and neighbours the rendered text gives it
// when read afresh, and an add after the removes finds the names and ids free.
TEST(SettingsFileEdit, RemovesInAnyOrderNumberTheRestAsTheTextDoes) {
    std::string text = "; the file's own comment\n";
    for (int i = 0; i < 12; ++i) {
        std::string id = std::to_string(i);
        text += (i % 3 == 0   ? "\n# about P" + id + "\n"
                 : i % 3 == 1 ? "\n"
                              : "") +
                "[P" + id + "]\n@id = " + id + "\n@type = Text\nk = " + id + "\n" +
                (i % 4 == 0 ? "; after P" + id + "\n" : "");
    }
    // Indices at the time of each remove: from the front, the back, the middle, in turn.
    const std::vector<std::vector<uint32_t>> orders = {
        {0, 0, 0, 0, 0}, {11, 10, 9, 3, 2}, {5, 5, 5, 0, 4}, {1, 3, 5, 7}};
    for (const std::vector<uint32_t> &order : orders) {
        Parsed parsed(text);
        ASSERT_EQ(parsed.status, SETTINGSFILE_OK) << parsed.error.szMessage;
        for (uint32_t index : order) {
            ASSERT_EQ(settingsfile_remove(parsed.pFile, index, nullptr), SETTINGSFILE_OK);
            std::string rendered = parsed.Render();
            Parsed fresh(rendered);
            ASSERT_EQ(fresh.status, SETTINGSFILE_OK) << rendered;
            ASSERT_EQ(settingsfile_count(parsed.pFile), settingsfile_count(fresh.pFile));
            for (uint32_t i = 0; i < settingsfile_count(fresh.pFile); ++i) {
                settingsfile_param ours = parsed.Param(i), theirs = fresh.Param(i);
                EXPECT_STREQ(ours.pszName, theirs.pszName) << rendered;
                EXPECT_EQ(ours.nLine, theirs.nLine) << ours.pszName << " in\n" << rendered;
                uint32_t nFound = 0;
                ASSERT_EQ(settingsfile_find(parsed.pFile, theirs.pszName, &nFound),
                          SETTINGSFILE_OK);
                EXPECT_EQ(nFound, i);
            }
        }
        std::string before = parsed.Render();
        uint32_t nAdded = 0;
        ASSERT_EQ(settingsfile_add(parsed.pFile, ("P" + std::to_string(order[0])).c_str(),
                                   static_cast<int32_t>(order[0]), "Text", 0, &nAdded, nullptr),
                  SETTINGSFILE_OK)
            << "a removed parameter's name and id are free";
        EXPECT_EQ(nAdded, settingsfile_count(parsed.pFile) - 1);
        ASSERT_EQ(settingsfile_remove(parsed.pFile, nAdded, nullptr), SETTINGSFILE_OK);
        EXPECT_EQ(parsed.Render(), before) << "add then remove after removes";
    }
    // Every parameter removed: an add starts the file afresh, with no blank line before it.
    Parsed one(kHeader + "k = v\n");
    ASSERT_EQ(settingsfile_remove(one.pFile, 0, nullptr), SETTINGSFILE_OK);
    ASSERT_EQ(settingsfile_add(one.pFile, "Q", 2, "Text", 0, nullptr, nullptr), SETTINGSFILE_OK);
    EXPECT_EQ(one.Render(), "[Q]\n@id = 2\n@type = Text\n");
}

// An unset of a section that holds what its lines say marks the line and lets the section go,
// so that many unsets in one large section copy none of it; a section the host changed is made
// anew without the key. Either way the text and the attributes come out the same.
TEST(SettingsFileEdit, UnsetsOfALoadedOrAChangedSectionGiveTheSameText) {
    const std::string text = kHeader + "a = 1\nb = \"  2  \"\nc = 3\nd = 4\n";
    for (bool bChanged : {false, true}) {
        for (bool bAsked : {false, true}) {
            Parsed parsed(text);
            ASSERT_EQ(parsed.status, SETTINGSFILE_OK);
            std::string expected = text;
            if (bAsked) {
                EXPECT_EQ(parsed.Attrib("b"), "  2  ");
            }
            if (bChanged) {
                parsed.Set("d", "four");
                expected.replace(expected.find("d = 4"), 5, "d = four");
            }
            uint32_t hBefore = bAsked || bChanged ? parsed.Param(0).hSection : 0;
            ASSERT_EQ(settingsfile_unset(parsed.pFile, 0, "A", nullptr), SETTINGSFILE_OK);
            ASSERT_EQ(settingsfile_unset(parsed.pFile, 0, "c", nullptr), SETTINGSFILE_OK);
            EXPECT_EQ(settingsfile_unset(parsed.pFile, 0, "c", nullptr), SETTINGSFILE_E_NOT_FOUND)
                << "unset once";
            EXPECT_EQ(settingsfile_unset(parsed.pFile, 0, "x", nullptr), SETTINGSFILE_E_NOT_FOUND);
            expected.erase(expected.find("a = 1\n"), 6);
            expected.erase(expected.find("c = 3\n"), 6);
            EXPECT_EQ(parsed.Render(), expected) << bChanged << bAsked;
            settingsfile_param param = parsed.Param(0);
            EXPECT_NE(param.hSection, hBefore) << "a new section";
            EXPECT_EQ(settingsbook_attrib_count(param.hSection), 2u);
            EXPECT_EQ(parsed.Attrib("a"), "(absent)");
            EXPECT_EQ(parsed.Attrib("B"), "  2  ");
            EXPECT_EQ(parsed.Attrib("d"), bChanged ? "four" : "4");
            // Set again, a key unset comes back on its own line, with its spelling.
            parsed.Set("C", "three");
            expected.insert(expected.find("\nd = ") + 1, "c = three\n");
            EXPECT_EQ(parsed.Render(), expected);
        }
    }
}

// Random damage to a real file: every result is either a clean parse that
// renders back byte for byte, or a refusal that names a line of the text.
TEST(SettingsFileFuzz, DamagedFilesParseCleanlyOrFailClearly) {
    const std::string example = ReadAll(ATTRHOST_EXAMPLE);
    ASSERT_FALSE(example.empty());
    // Mostly characters that mean something in the format, so that damage strikes its structure
    // more often than random bytes would.
    const std::string alphabet = std::string("[]@=\"#; \t\r\n\x01\x80", 14) + std::string(1, '\0');
    // A constant seed, and plain remainders of the generator's numbers, give the same 3000 texts
    // on every run. A round that fails can therefore be repeated.
    std::mt19937 random(20261218);
    int nParsed = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string text = example;
        int nDamage = 1 + static_cast<int>(random() % 4);
        // An earlier step may have erased everything, and the remainder by a size of zero below
        // would be undefined.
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
                // Up to 40 bytes, enough to join lines or lose a header. Fewer are taken where the
                // text ends sooner.
                text.erase(at, 1 + random() % 40);
                break;
            // Doubles the line around the chosen place, which makes repeated keys, fields and
            // sections. In "a\nb\n" with at = 2 the line runs from 2 to 4, and "b\n" is inserted
            // at 4. If the place is a newline itself, start and end are equal and nothing is
            // inserted.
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
        // One more than the number of newlines, so the piece after the last newline counts as a
        // line too.
        size_t nLines = 1;
        for (char c : text)
            nLines += c == '\n';
        std::string message = parsed.error.szMessage;
        ASSERT_EQ(parsed.pFile, nullptr);
        // An error must point to a line that exists, even where the text was cut short.
        ASSERT_LE(parsed.error.nLine, nLines) << message;
        ASSERT_EQ(message.rfind("fuzz.ini:", 0), 0u) << message;
        // The shortest prefix, as in "fuzz.ini:7: ", already has 12 characters, so the message
        // must say something beyond it.
        ASSERT_GT(message.size(), 12u) << message;
    }
    // If every text were refused, the comparison of the rendered text would never have run and the
    // test would prove only half of what it claims.
    EXPECT_GT(nParsed, 0) << "some damage leaves a valid file";
}

} // namespace
