// attrhost/settingsfile_test.cpp - settings files: parsing, saving back, and failing safely.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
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
using attrhost_test::Replaced;
using attrhost_test::WriteAll;

const std::string kHeader = "[P]\n@id = 1\n@type = Text\n"; // lines 1 to 3

// A parsed file, closed (its sections removed) at the end of the test.
struct Parsed {
    // The text is parsed from memory. The path is only a name to put in front of messages, as in
    // "bad.ini:4: ", and no such file has to exist.
    explicit Parsed(const std::string &text, const std::string &path = "test.ini") {
        // Called in the body rather than in the initializer list: status is declared before pFile
        // and error, so their default initializers would run after the parse and wipe out what it
        // stored.
        status = settingsfile_parse(text.data(), text.size(), path.c_str(), &pFile, &error);
    }
    // Runs after a refused parse as well, when pFile is null.
    ~Parsed() { settingsfile_close(pFile); }
    // A copy would hold the same pFile, and both destructors would close it.
    Parsed(const Parsed &) = delete;
    Parsed &operator=(const Parsed &) = delete;

    // A function that returns a value cannot use ASSERT_, so a failed lookup is only recorded and
    // the caller gets the zeroed struct, with null strings and section 0.
    settingsfile_param Param(uint32_t index) const {
        settingsfile_param param{};
        EXPECT_EQ(settingsfile_at(pFile, index, &param), SETTINGSFILE_OK);
        return param;
    }
    // The attribute of the first parameter's section, or "(absent)".
    std::string Attrib(const char *pszKey, uint32_t index = 0) const {
        // The lookup answers null for a missing key, from which no std::string can be made. The
        // marker also keeps a missing attribute apart from one whose value is empty.
        const char *pszValue = settingsbook_get_attrib(Param(index).hSection, pszKey);
        return pszValue != nullptr ? pszValue : "(absent)";
    }
    // The edit goes to the parameter's settingsbook section through its handle, and the file
    // object is not told of it. Render finds the difference later, when it reads the section. A
    // failed ASSERT_ leaves only this helper, not the test that called it.
    void Set(const char *pszKey, const char *pszValue, uint32_t index = 0) const {
        ASSERT_EQ(settingsbook_set_attrib(Param(index).hSection, pszKey, pszValue), 0);
    }
    // Two calls: the first, with no buffer, only measures; the second fills a string of exactly
    // that size. The size counts no terminating NUL, so the result can be compared with the source
    // text directly.
    std::string Render() const {
        size_t nBytes = 0;
        EXPECT_EQ(settingsfile_render(pFile, nullptr, 0, &nBytes, nullptr), SETTINGSFILE_OK);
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
        // If no folder could be made, this stops the test body from running, but TearDown is still
        // called. RemoveTree then gets an empty path, on which lstat fails, and removes nothing.
        ASSERT_FALSE(m_dir.empty());
        // Only the name is set here; each test writes the file itself, with the content, mode and
        // owner it needs.
        m_path = m_dir + "/params.ini";
    }
    void TearDown() override { RemoveTree(m_dir); }
    // As user 4322 in group 4323, loads the file, sets k to "new" and saves: the new file is
    // the writer's, in the group that shares it, and nothing is left beside it.
    void SaveAsGroupMember();
    std::string m_dir, m_path;
};

// line is what follows kHeader, without its line ending; value is what key k must then hold.
struct ValueCase {
    std::string line;
    std::string value;
};

TEST(SettingsFileParse, ValuesAreTheRestOfTheLineOrWhatTheQuotesHold) {
    // Blanks around the value are cut first, then one pair of outer quotes if the value both
    // starts and ends with one. So "a "quoted" word" keeps its inner quotes with no escaping, and
    // a value that merely ends in a quote keeps it. The # and ; start a comment only at the start
    // of a line. The UTF-8 literal is split before its e because e is a hex digit and would be
    // taken into the \x9f escape.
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
        // Nothing was set, so even odd spacing and needless quotes must come back as they were.
        EXPECT_EQ(parsed.Render(), kHeader + c.line + "\n") << "an unchanged file renders as read";
    }
}

TEST(SettingsFileParse, DescriptorFieldsAreNoAttributes) {
    // The field names are matched without regard to case and may come in any order: @ID in the
    // first section, @mode ahead of @id in the second. The id is the lowest 32-bit value, and the
    // quotes keep the blank in front of Table.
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
    // Fields are reached through settingsfile_param alone; the section holds only keys without an
    // @.
    EXPECT_EQ(parsed.Attrib("@id"), "(absent)");
    settingsfile_param notes = parsed.Param(1);
    EXPECT_EQ(notes.nId, 7);
    EXPECT_EQ(notes.nMode, 2);
    EXPECT_STREQ(notes.pszType, "");
    EXPECT_EQ(settingsbook_attrib_count(notes.hSection), 0u);
    // No parameter has index 99, so the 1 expected below can only have been written by the lookup.
    uint32_t index = 99;
    EXPECT_EQ(settingsfile_find(parsed.pFile, "NOTES-2.B", &index), SETTINGSFILE_OK);
    EXPECT_EQ(index, 1u);
    // The start of a name is not enough: names match whole, though in either case.
    EXPECT_EQ(settingsfile_find(parsed.pFile, "notes", &index), SETTINGSFILE_E_NOT_FOUND);
}

// nLine counts from 1 and is the line the message must blame; fragment is a piece that must occur
// somewhere in the message.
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
        // A refusal hands out no file, so there is nothing for the caller to close, and
        // error.status repeats the returned status.
        EXPECT_EQ(parsed.pFile, nullptr);
        EXPECT_EQ(parsed.error.status, c.status);
        EXPECT_EQ(parsed.error.nLine, c.nLine) << c.text;
        std::string message = parsed.error.szMessage;
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means the message begins with the path and line.
        EXPECT_EQ(message.rfind("bad.ini:" + std::to_string(c.nLine) + ": ", 0), 0u) << message;
        EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << "one line";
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

    // Keys have to be unique within one section only, so [Q] may have a K25 of its own. The table
    // for [P] must neither report it as a duplicate nor answer for it.
    Parsed parsed(text + "[Q]\n@id = 2\n@type = T\nK25 = q\n");
    ASSERT_EQ(parsed.status, SETTINGSFILE_OK) << parsed.error.szMessage;
    EXPECT_EQ(parsed.Attrib("k39"), "39");
    EXPECT_EQ(parsed.Attrib("K25", 1), "q") << "the other section's own key";
    // The key is given in lower case, yet the line keeps its own spelling, K30; only the value is
    // rewritten.
    parsed.Set("k30", "thirty");
    parsed.Set("New", "n");
    // The new key goes after the last line of [P] and ahead of [Q], not at the end of the file.
    std::string expected = Replaced(text, "K30 = 30\n", "K30 = thirty\n") +
                           "New = n\n[Q]\n@id = 2\n@type = T\nK25 = q\n";
    EXPECT_EQ(parsed.Render(), expected);
    // Only the line of K2 goes; K20 to K29, which begin the same way, stay.
    ASSERT_EQ(settingsfile_unset(parsed.pFile, 0, "K2", nullptr), SETTINGSFILE_OK);
    EXPECT_EQ(parsed.Render(), Replaced(expected, "K2 = 2\n", ""));
    ASSERT_EQ(settingsfile_remove(parsed.pFile, 0, nullptr), SETTINGSFILE_OK);
    EXPECT_EQ(parsed.Render(), "[Q]\n@id = 2\n@type = T\nK25 = q\n");
    // With [P] removed, [Q] has moved from index 1 to 0, and its key must still be found there.
    parsed.Set("k25", "changed", 0);
    EXPECT_EQ(parsed.Render(), "[Q]\n@id = 2\n@type = T\nK25 = changed\n");
}

TEST(SettingsFileRender, AnUnchangedFileIsWrittenBackByteForByte) {
    // LF and CRLF endings are mixed on purpose and the last line has none: each line must keep its
    // own ending instead of being given one chosen for the whole file.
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
    // The text is 49 bytes: 25 of header and two lines of 12. The buffer holds 50, all '#', and is
    // offered first as 48 bytes and then as 49. The call succeeds both times, so a caller learns
    // that its buffer was short only by comparing nBytes with the room it gave.
    for (size_t nExtra : {0u, 1u}) {
        std::string buffer(expected.size() + 1, '#');
        size_t nBytes = 0;
        size_t nRoom = expected.size() - 1 + nExtra;
        ASSERT_EQ(settingsfile_render(parsed.pFile, buffer.data(), nRoom, &nBytes, nullptr),
                  SETTINGSFILE_OK);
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
    // Each line keeps its layout around the new value: Tight stays without blanks, Quoted keeps
    // its quotes though the value needs none, and Empty gains a blank after the equals sign.
    // Blanks after the old value of Plain go with it.
    parsed.Set("plain", "new one");
    parsed.Set("Tight", "new");
    parsed.Set("Quoted", "new");
    parsed.Set("Empty", "filled");
    // Unquoted, the leading blank would be trimmed when the file is read again. In the same way
    // the value "q" would lose its own quotes, so it gets a second pair around it.
    parsed.Set("Lead", " lead");
    parsed.Set("Quote", "\"q\"");
    // Setting the value a line already has counts as no change.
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
    // [P] is followed by a blank line and a comment that belongs to [Q], and the file ends without
    // a newline: the two places where a line added at the end of a section could go wrong.
    Parsed parsed("[P]\n@id = 1\n@type = T\nA = 1\n\n# about Q\n[Q]\n@id = 2\n@type = T");
    ASSERT_EQ(parsed.status, SETTINGSFILE_OK) << parsed.error.szMessage;
    parsed.Set("Added", "x", 0);
    parsed.Set("Blank", " y", 0);
    parsed.Set("Last", "z", 1);
    // The additions to [P] stay above the blank line, so the comment still stands directly over
    // [Q]. The old last line gains the newline it needs before another can follow, and the new
    // last line goes without one, as the old one did.
    EXPECT_EQ(parsed.Render(), "[P]\n@id = 1\n@type = T\nA = 1\nAdded = x\nBlank = \" y\"\n\n"
                               "# about Q\n[Q]\n@id = 2\n@type = T\nLast = z");
    // Saved and read again, the new attributes are what the sections hold.
    std::string text = parsed.Render();
    Parsed again(text);
    ASSERT_EQ(again.status, SETTINGSFILE_OK) << again.error.szMessage;
    EXPECT_EQ(again.Attrib("Blank", 0), " y");
    EXPECT_EQ(again.Attrib("Last", 1), "z");
}

// A file loaded for update, closed (its lock released) at the end of the test.
struct Held {
    // With the default of 0 the load is given no time to wait for a lock that someone else holds.
    // As in Parsed, the call is in the body so that the default initializers of pFile and error
    // come before it.
    explicit Held(const std::string &path, uint32_t nWaitMilliseconds = 0) {
        status = settingsfile_load_for_update(path.c_str(), nWaitMilliseconds, &pFile, &error);
    }
    ~Held() { settingsfile_close(pFile); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;

    void Set(const char *pszKey, const char *pszValue) const {
        // param starts out unset, so the lookup must be an ASSERT_: on failure it leaves before
        // hSection is read.
        settingsfile_param param;
        ASSERT_EQ(settingsfile_at(pFile, 0, &param), SETTINGSFILE_OK);
        ASSERT_EQ(settingsbook_set_attrib(param.hSection, pszKey, pszValue), 0);
    }
    // The load and every save report into the same error, so Message has to be read before the
    // next Save.
    int32_t Save() { return settingsfile_save(pFile, &error); }
    std::string Message() const { return error.szMessage; }

    int32_t status;
    settingsfile *pFile = nullptr;
    settingsfile_error error{};
};

TEST_F(FileTest, SavingReplacesTheFileAndKeepsItsModeAndOwner) {
    WriteAll(m_path, kHeader + "k = old\n");
    ASSERT_EQ(chmod(m_path.c_str(), 0640), 0);
    // As root, a file of another user's: it must stay theirs.
    bool bRoot = geteuid() == 0;
    // Only root can give a file away, so the owner is checked only then. The ids are bare numbers
    // and need no account on the machine.
    if (bRoot) {
        ASSERT_EQ(chown(m_path.c_str(), 4321, 4322), 0);
    }
    {
        // The block ends the hold before the folder is listed below: params.ini.lock exists while
        // held does and must be gone after it.
        Held held(m_path);
        ASSERT_EQ(held.status, SETTINGSFILE_OK) << held.Message();
        std::vector<std::string> entries = FolderEntries(m_dir);
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, (std::vector<std::string>{"params.ini", "params.ini.lock"}))
            << "the lock is held from the load on";
        held.Set("k", "new");
        ASSERT_EQ(held.Save(), SETTINGSFILE_OK) << held.Message();
        // The lock is still held here; it is the earlier success that makes a second save an
        // error.
        EXPECT_EQ(held.Save(), SETTINGSFILE_E_ARGUMENT) << "one save per load";
    }
    EXPECT_EQ(ReadAll(m_path), kHeader + "k = new\n");
    struct stat st;
    ASSERT_EQ(stat(m_path.c_str(), &st), 0);
    // The mask drops the file type from st_mode and leaves the permission, set-id and sticky bits.
    // The new file has to be given 0640 explicitly, whatever the umask would have made of it.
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
    // lstat looks at the link itself. stat would follow it and report a regular file, whether or
    // not the link had survived.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // Read through the real name, to show that the text arrived in the target.
    EXPECT_EQ(ReadAll(m_path), kHeader + "k = newer\n");

    // A file loaded only to be read cannot be saved.
    settingsfile *pFile = nullptr;
    settingsfile_error error;
    ASSERT_EQ(settingsfile_load(m_path.c_str(), &pFile, &error), SETTINGSFILE_OK);
    EXPECT_EQ(settingsfile_save(pFile, &error), SETTINGSFILE_E_ARGUMENT);
    settingsfile_close(pFile);
}

// A user who may write another user's file through its group saves it: the new file is the
// writer's, as an editor's would be, but stays in the group that shares it. A lock file the
// other user left behind, which this one may not open for writing, does not stop the save.
TEST_F(FileTest, AFileSharedThroughItsGroupStaysInTheGroup) {
    // Giving files to other users and then becoming one of them are both open to root only.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to play two users";
    // The first round leaves the file owned by user 4322, so owner, group and mode are set anew in
    // each round.
    for (bool bOthersLockLeft : {false, true}) {
        SCOPED_TRACE(bOthersLockLeft ? "the other user's lock file left" : "no lock file");
        WriteAll(m_path, kHeader + "k = old\n");
        ASSERT_EQ(chown(m_path.c_str(), 4321, 4323), 0);
        ASSERT_EQ(chmod(m_path.c_str(), 0664), 0);
        // mkdtemp makes the folder for its creator alone (0700). User 4322 needs to write in the
        // folder as well, since saving creates and renames files there.
        ASSERT_EQ(chmod(m_dir.c_str(), 0777), 0);
        if (bOthersLockLeft) {
            const std::string lock = m_path + ".lock";
            WriteAll(lock, "half a text");
            ASSERT_EQ(chown(lock.c_str(), 4321, 4323), 0);
            ASSERT_EQ(chmod(lock.c_str(), 0640), 0); // as the other user's umask left it
        }
        SaveAsGroupMember();
    }
}

void FileTest::SaveAsGroupMember() {
    // Root that has called setuid cannot come back, so the other user is played in a child
    // process. The parent stays root to check the result and clear the folder.
    pid_t pid = fork();
    if (pid == 0) {
        gid_t shared = 4323;
        // The groups must be set before setuid, which gives up the right to change them. The main
        // group is 4324 and the shared 4323 is only a supplementary one. A new file would normally
        // fall into the main group, so finding it in 4323 shows that the save put it there.
        if (setgroups(1, &shared) != 0 || setgid(4324) != 0 || setuid(4322) != 0)
            _exit(10);
        settingsfile *pFile = nullptr;
        // The child reports by exit code, since a gtest failure recorded here would be lost with
        // the process: 10 for the ids, 11 for the load, 12 for the save. _exit also keeps the
        // child from running the parent's exit handlers and from flushing its copied output a
        // second time.
        if (settingsfile_load_for_update(m_path.c_str(), 0, &pFile, nullptr) != SETTINGSFILE_OK)
            _exit(11);
        settingsfile_param param;
        settingsfile_at(pFile, 0, &param);
        settingsbook_set_attrib(param.hSection, "k", "new");
        int32_t status = settingsfile_save(pFile, nullptr);
        // Closed by hand, because _exit runs no destructors and the lock file would be left in the
        // folder.
        settingsfile_close(pFile);
        _exit(status == SETTINGSFILE_OK ? 0 : 12);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // The exit status means something only if the child exited by itself; one killed by a signal
    // must fail here first.
    ASSERT_TRUE(WIFEXITED(wstatus));
    ASSERT_EQ(WEXITSTATUS(wstatus), 0);
    EXPECT_EQ(ReadAll(m_path), kHeader + "k = new\n");
    struct stat st;
    ASSERT_EQ(stat(m_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4322u) << "the writer's";
    EXPECT_EQ(st.st_gid, 4323u) << "the group that shares it";
    // Nobody sets a umask here, so a save that relied on the one it inherited could lose the
    // group's write bit.
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"params.ini"}) << "nothing left";
}

TEST_F(FileTest, ValuesAndKeysTheFormatCannotHoldAreRefused) {
    const std::string text = kHeader + "k = old\n";
    struct Case {
        const char *pszKey;
        const char *pszValue;
        const char *pszFragment;
    };
    // settingsbook takes all of these, as the ASSERT_ in Held::Set shows; it is the save that
    // refuses them, since only there must they fit on a line. "two\nlines" is 3 + 1 + 5 = 9 bytes,
    // the length the message gives. A lone CR counts as a line break too. A key with a blank or an
    // @ in front would be read back as something else or not at all.
    const Case cases[] = {
        {"k", "two\nlines", "[P] k: a value with a line break (9 bytes) cannot be held"},
        {"k", "cr\r", "line break"},
        {"New", "a\nb", "[P] New: a value with a line break"},
        {"a key", "v", "the key \"a key\" cannot be held"},
        {"@id", "v", "the key \"@id\" cannot be held"},
    };
    for (const Case &c : cases) {
        // Each case gets a new file and a new load, so the value refused in one round is not still
        // pending in the next.
        WriteAll(m_path, text);
        Held held(m_path);
        ASSERT_EQ(held.status, SETTINGSFILE_OK);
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
    const std::pair<int32_t, const char *> steps[] = {
        {SETTINGSFILE_STEP_WRITE, "cannot write the new text: "},
        {SETTINGSFILE_STEP_FLUSH, "cannot flush the new text: "},
        {SETTINGSFILE_STEP_RENAME, "cannot put the new text in its place: "},
    };
    WriteAll(m_path, text);
    {
        Held held(m_path);
        ASSERT_EQ(held.status, SETTINGSFILE_OK);
        held.Set("k", "new");
        // All the steps are tried on one load. Only a successful save uses up the load's single
        // save; after a failed one the lock and the pending change are still there, so the same
        // Held can try again.
        for (const auto &[step, pszFragment] : steps) {
            // Arms a failure at the given step and has to come right before the save it is meant
            // for.
            settingsfile_fail_next_save(step);
            EXPECT_EQ(held.Save(), SETTINGSFILE_E_WRITE);
            std::string message = held.Message();
            EXPECT_NE(message.find(pszFragment), std::string::npos) << message;
            EXPECT_NE(message.find("the file is unchanged"), std::string::npos) << message;
            // Checked after every step, because a file written in place would already be damaged
            // when the flush or the rename fails.
            EXPECT_EQ(ReadAll(m_path), text) << message;
        }
        // The failure was for one save only.
        EXPECT_EQ(held.Save(), SETTINGSFILE_OK) << held.Message();
    }
    EXPECT_EQ(ReadAll(m_path), kHeader + "k = new\n");
    EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"params.ini"});

    // Failed saves leave nothing behind either: the lock file goes with the lock.
    {
        // This time no successful save follows, so the new text is never renamed into place and
        // closing alone has to clear it away.
        Held held(m_path);
        held.Set("k", "newer");
        settingsfile_fail_next_save(SETTINGSFILE_STEP_RENAME);
        EXPECT_EQ(held.Save(), SETTINGSFILE_E_WRITE);
    }
    EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"params.ini"});
}

// What a writer killed part-way leaves (a lock file with half a text in it), and what another
// user could put in its place, never reaches the file or the files it names.
TEST_F(FileTest, ALeftOverLockFileIsReusedOrReplacedNeverFollowed) {
    const std::string text = kHeader + "k = old\n";
    const std::string other = m_dir + "/other";
    // make is a plain function pointer, to which only a lambda without captures converts; that is
    // why both paths are passed in.
    struct Case {
        const char *pszWhat;
        void (*make)(const std::string &lock, const std::string &other);
    };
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
        // other must exist by now, since a hard link can be made only to a file that is there. An
        // ASSERT_ that fails inside make leaves just the lambda.
        c.make(m_path + ".lock", other);
        {
            Held held(m_path);
            ASSERT_EQ(held.status, SETTINGSFILE_OK) << c.pszWhat << ": " << held.Message();
            held.Set("k", "new");
            ASSERT_EQ(held.Save(), SETTINGSFILE_OK) << c.pszWhat << ": " << held.Message();
        }
        EXPECT_EQ(ReadAll(m_path), kHeader + "k = new\n") << c.pszWhat;
        // Text written through the symbolic link, or into the file that the hard link shares,
        // would show up here.
        EXPECT_EQ(ReadAll(other), "not to be touched\n") << c.pszWhat;
        // Taken away so that params.ini is the one name expected below; a lock file still there
        // would then stand out.
        unlink(other.c_str());
        EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"params.ini"}) << c.pszWhat;
    }
}

TEST_F(FileTest, AWriterWaitsForTheLockThenGivesUp) {
    WriteAll(m_path, kHeader + "k = old\n");
    Held first(m_path);
    ASSERT_EQ(first.status, SETTINGSFILE_OK);
    {
        // Another open of the lock file is another holder, as another process would be.
        Held second(m_path, 50);
        EXPECT_EQ(second.status, SETTINGSFILE_E_BUSY);
        EXPECT_EQ(second.Message(), m_path + " is being changed by another process (" + m_path +
                                        ".lock stayed locked for 50 ms)");
    }
    // The writer that gave up must not have removed or taken over the lock: the first one can
    // still save.
    first.Set("k", "first");
    ASSERT_EQ(first.Save(), SETTINGSFILE_OK);
    // The lock has to be released before the third writer loads. pFile is then cleared so that the
    // destructor does not close the same file again.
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
    // Both swaps are done while the lock is held, since the lock binds only those who ask for it.
    // After the first, the name stands for a different file with valid content; after the second,
    // for a link to a file elsewhere that a save following it would overwrite.
    const std::pair<const char *, void (*)(const std::string &, const std::string &)> swaps[] = {
        {"renamed over",
         [](const std::string &path, const std::string &) {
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
            swap(m_path, elsewhere);
            // Taken after the swap. In the link case this reads through the link, so before is the
            // text of elsewhere.
            before = ReadAll(m_path);
            EXPECT_EQ(held.Save(), SETTINGSFILE_E_CHANGED) << pszWhat;
            EXPECT_EQ(held.Message(), m_path + " was replaced by another file since it was "
                                               "read: not saved")
                << pszWhat;
        }
        EXPECT_EQ(ReadAll(m_path), before) << pszWhat;
        EXPECT_EQ(ReadAll(elsewhere), "a file only its owner may write\n") << pszWhat;
        // A link left here would make a later WriteAll to m_path write into elsewhere instead of
        // making a regular file.
        unlink(m_path.c_str());
    }
}

// A program that takes no lock writes into the file between the load and the save: the save
// refuses rather than drop what it wrote.
TEST_F(FileTest, ASaveKeepsWhatAProgramWithoutTheLockWroteMeanwhile) {
    const std::string text = kHeader + "k = old\n";
    // The second text is as long as the first, with "new" for "old", so comparing sizes would miss
    // it. Neither text holds "mine", so a save that went ahead would be seen.
    const std::pair<const char *, std::string> writes[] = {
        {"appended", text + "j = theirs\n"},
        {"rewritten at the same size", kHeader + "k = new\n"},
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
            // Opening for both reading and writing does not truncate: the bytes go over the old
            // ones from the start, in the same file. The save therefore cannot refuse because the
            // file was replaced; it has to notice the new content.
            std::fstream in(m_path, std::ios::in | std::ios::out | std::ios::binary);
            in << theirs; // the same file, written where it stands
            // Closed before the save, or the bytes could still be waiting in the stream's buffer
            // and the file would look untouched.
            in.close();
            EXPECT_EQ(held.Save(), SETTINGSFILE_E_CHANGED) << pszWhat;
            EXPECT_EQ(held.Message(),
                      m_path + " was changed by another program since it was read: not saved")
                << pszWhat;
        }
        EXPECT_EQ(ReadAll(m_path), theirs) << pszWhat;
    }
}

TEST_F(FileTest, OnlyARegularFileOfSensibleSizeIsRead) {
    // An ordinary open of a FIFO for reading waits until somebody opens it for writing. Nobody
    // does here, so a load that opened it that way would hang the test.
    std::string fifo = m_dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string big = m_dir + "/big.ini";
    WriteAll(big, "");
    // One byte over the limit. truncate extends the file without writing data, so the test needs
    // no real space for it.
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
        {big, " is larger than a settings file may be (256 MiB)"},
    };
    for (const Case &c : cases) {
        for (bool bUpdate : {false, true}) {
            // Starts as a non-null pointer that is no settings file, so the null expected below
            // shows that the failed load cleared it. It must not be used before that.
            settingsfile *pFile = reinterpret_cast<settingsfile *>(&pFile);
            settingsfile_error error;
            int32_t status = bUpdate
                                 ? settingsfile_load_for_update(c.path.c_str(), 0, &pFile, &error)
                                 : settingsfile_load(c.path.c_str(), &pFile, &error);
            EXPECT_EQ(status, SETTINGSFILE_E_READ) << c.path;
            EXPECT_EQ(pFile, nullptr);
            // The whole message is compared, and it is the same for both kinds of load.
            EXPECT_EQ(std::string(error.szMessage), c.path + c.fragment) << bUpdate;
        }
    }
    std::vector<std::string> entries = FolderEntries(m_dir);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"big.ini", "fifo"}))
        << "no lock file for a file that was never read";
}

TEST_F(FileTest, AFileTheCallerMayNotWriteIsRefusedForUpdate) {
    // There is no skip for root, whom mode 0444 would not keep from writing: the refusal is
    // expected from root as well.
    WriteAll(m_path, kHeader);
    ASSERT_EQ(chmod(m_path.c_str(), 0444), 0);
    Held held(m_path);
    EXPECT_EQ(held.status, SETTINGSFILE_E_READ_ONLY);
    EXPECT_EQ(held.Message(), m_path + " is read-only");
    // Taken while held still exists, so the refused load has not left its lock file waiting for
    // the close.
    EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"params.ini"});
    settingsfile *pFile = nullptr;
    settingsfile_error error;
    EXPECT_EQ(settingsfile_load(m_path.c_str(), &pFile, &error), SETTINGSFILE_OK) << "reading is";
    settingsfile_close(pFile);
}

TEST(SettingsFileRender, AByteOrderMarkIsAcceptedAndKept) {
    // The three bytes come directly before the '[' of the first header, which must still be taken
    // as the start of a line.
    const std::string text = "\xEF\xBB\xBF" + kHeader + "k = v\n";
    Parsed parsed(text);
    ASSERT_EQ(parsed.status, SETTINGSFILE_OK) << parsed.error.szMessage;
    EXPECT_EQ(parsed.Attrib("k"), "v");
    EXPECT_EQ(parsed.Render(), text);
    parsed.Set("k", "w");
    // The mark belongs to the file and not to a value, so it also stays in front when a line is
    // rewritten.
    EXPECT_EQ(parsed.Render(), "\xEF\xBB\xBF" + kHeader + "k = w\n");
}

// Host-side edits of the example: what each leaves of the file.
TEST(SettingsFileEdit, AddRemoveAndUnsetChangeOnlyTheirLines) {
    const std::string example = ReadAll(ATTRHOST_EXAMPLE);
    ASSERT_FALSE(example.empty());
    Parsed parsed(example);
    ASSERT_EQ(parsed.status, SETTINGSFILE_OK);
    // Kept as the index that the added parameter must get: additions go to the end.
    uint32_t nCount = settingsfile_count(parsed.pFile);

    uint32_t index = 0;
    // The new section is set off by a blank line, and the type is quoted because of its leading
    // blank. The @mode line is written for mode 2 but not for mode 0, as the second addition below
    // shows.
    ASSERT_EQ(settingsfile_add(parsed.pFile, "Added", 99, " Table", 2, &index, nullptr),
              SETTINGSFILE_OK);
    EXPECT_EQ(index, nCount);
    EXPECT_EQ(parsed.Render(), example + "\n[Added]\n@id = 99\n@type = \" Table\"\n@mode = 2\n");
    settingsfile_param added = parsed.Param(index);
    EXPECT_STREQ(added.pszType, " Table");
    EXPECT_EQ(added.nMode, 2);
    parsed.Set("Prompt", "asked", index);
    EXPECT_EQ(parsed.Render(),
              example + "\n[Added]\n@id = 99\n@type = \" Table\"\n@mode = 2\nPrompt = asked\n");
    ASSERT_EQ(settingsfile_remove(parsed.pFile, index, nullptr), SETTINGSFILE_OK);
    EXPECT_EQ(parsed.Render(), example) << "add then remove gives the file back";

    // So it does for a file whose last line has no ending.
    const std::string unended = example.substr(0, example.size() - 1);
    Parsed cut(unended);
    ASSERT_EQ(cut.status, SETTINGSFILE_OK);
    ASSERT_EQ(settingsfile_add(cut.pFile, "Added", 99, "Text", 0, &index, nullptr),
              SETTINGSFILE_OK);
    // The missing last newline is supplied before the new section is added, which is why the
    // expected text starts from the full example. Removing the section takes that newline back as
    // well.
    EXPECT_EQ(cut.Render(), example + "\n[Added]\n@id = 99\n@type = Text\n");
    ASSERT_EQ(settingsfile_remove(cut.pFile, index, nullptr), SETTINGSFILE_OK);
    EXPECT_EQ(cut.Render(), unended);

    // Refused: a name or id the file has, a name no header can hold.
    settingsfile_error error;
    // The case differs from [Region] on purpose: names clash without regard to case, just as they
    // do in the parser.
    EXPECT_EQ(settingsfile_add(parsed.pFile, "region", 77, "Text", 0, nullptr, &error),
              SETTINGSFILE_E_DUPLICATE);
    EXPECT_NE(std::string(error.szMessage).find("[region] is already a parameter of the file"),
              std::string::npos)
        << error.szMessage;
    EXPECT_EQ(settingsfile_add(parsed.pFile, "Other", 1, "Text", 0, nullptr, &error),
              SETTINGSFILE_E_DUPLICATE);
    EXPECT_NE(std::string(error.szMessage).find("@id 1 is already the id of [OrderLines]"),
              std::string::npos);
    // What the parser would refuse in a header is refused here too, and so is a type with a line
    // break. The render below shows that none of the four refusals left anything behind.
    EXPECT_EQ(settingsfile_add(parsed.pFile, "a b", 77, "Text", 0, nullptr, &error),
              SETTINGSFILE_E_UNFIT);
    EXPECT_EQ(settingsfile_add(parsed.pFile, "Other", 77, "a\nb", 0, nullptr, &error),
              SETTINGSFILE_E_UNFIT);
    EXPECT_EQ(parsed.Render(), example);

    // A removed parameter takes the comment above it and the blank line before that.
    uint32_t nPriceGrid = 0;
    ASSERT_EQ(settingsfile_find(parsed.pFile, "PriceGrid", &nPriceGrid), SETTINGSFILE_OK);
    // The search starts at the newline just before each comment, so from - 1 and to are both
    // positions of such a newline. The cut takes the one ahead of the PriceGrid comment and keeps
    // the one ahead of the next, leaving a single blank line between the neighbours.
    size_t from = example.find("\n; A spreadsheet") + 1;
    size_t to = example.find("\n; Plain text");
    ASSERT_EQ(settingsfile_remove(parsed.pFile, nPriceGrid, nullptr), SETTINGSFILE_OK);
    std::string withoutGrid = example.substr(0, from - 1) + example.substr(to);
    EXPECT_EQ(parsed.Render(), withoutGrid);
    EXPECT_EQ(settingsfile_count(parsed.pFile), nCount - 1);
    EXPECT_EQ(settingsfile_find(parsed.pFile, "PriceGrid", &index), SETTINGSFILE_E_NOT_FOUND);
    ASSERT_EQ(settingsfile_find(parsed.pFile, "Region", &index), SETTINGSFILE_OK);
    EXPECT_STREQ(parsed.Param(index).pszName, "Region") << "the ones after it moved down";
    EXPECT_EQ(settingsfile_add(parsed.pFile, "PriceGrid", 2, "Text", 0, nullptr, nullptr),
              SETTINGSFILE_OK)
        << "its name and id are free again";
    // The trial parameter was added at the end, so the last index removes it and the text is
    // withoutGrid again.
    ASSERT_EQ(settingsfile_remove(parsed.pFile, settingsfile_count(parsed.pFile) - 1, nullptr),
              SETTINGSFILE_OK);

    // An unset attribute's line goes; the section keeps the others in their order.
    uint32_t hBefore = parsed.Param(index).hSection;
    // Given in lower case: keys are found in either case here too.
    ASSERT_EQ(settingsfile_unset(parsed.pFile, index, "direction", nullptr), SETTINGSFILE_OK);
    EXPECT_NE(parsed.Param(index).hSection, hBefore) << "a new section";
    EXPECT_EQ(parsed.Render(), [&] {
        std::string text = withoutGrid;
        text.erase(text.find("Direction = Output\n"), std::string("Direction = Output\n").size());
        return text;
    }());
    EXPECT_EQ(parsed.Attrib("ComponentRuntimeValue", index), "EMEA");
    EXPECT_EQ(parsed.Attrib("Direction", index), "(absent)");
    EXPECT_EQ(settingsfile_unset(parsed.pFile, index, "Direction", &error),
              SETTINGSFILE_E_NOT_FOUND);
    EXPECT_NE(std::string(error.szMessage).find("[Region] has no attribute \"Direction\""),
              std::string::npos);
    // Set again, it comes back on its own line.
    parsed.Set("Direction", "Input", index);
    EXPECT_NE(parsed.Render().find("ParamName = Sales region\nDirection = Input\n"),
              std::string::npos);
}

// A host that works on one parameter of a large file must not pay for copying every other
// into settingsbook: a section is made when its parameter is first asked for, and a
// parameter never asked for is written back, unset or removed from its lines alone.
TEST(SettingsFileEdit, ASectionIsMadeOnlyForAParameterAskedFor) {
    const std::string text = "[A]\n@id = 1\n@type = Text\nk = a\n"
                             "\n[B]\n@id = 2\n@type = Text\nk = b\nj = \"  b  \"\n"
                             "\n# C\n[C]\n@id = 3\n@type = Text\nk = c\nj = c\n";
    // Handles are used as a counter. Each new section gets the next number even after the last was
    // removed, so making one before the parse and one after shows how many were made in between: a
    // difference of 1 means none.
    uint32_t hProbe = settingsbook_create_section();
    settingsbook_remove_section(hProbe);
    Parsed parsed(text);
    ASSERT_EQ(parsed.status, SETTINGSFILE_OK) << parsed.error.szMessage;
    uint32_t hNext = settingsbook_create_section();
    settingsbook_remove_section(hNext);
    EXPECT_EQ(hNext, hProbe + 1) << "parsing made no section";
    EXPECT_EQ(parsed.Render(), text);

    settingsfile_param b = parsed.Param(1);
    EXPECT_NE(b.hSection, 0u);
    // Asking again must give the same handle; a second section would lose the edits made in the
    // first.
    EXPECT_EQ(parsed.Param(1).hSection, b.hSection) << "made once";
    EXPECT_EQ(parsed.Attrib("J", 1), "  b  ");
    parsed.Set("k", "B", 1);
    std::string expected = text;
    expected.replace(expected.find("k = b"), 5, "k = B");
    EXPECT_EQ(parsed.Render(), expected);

    // No one has asked for [C] yet, so this works on its lines alone. The section made for it by
    // the Attrib below must then be without k.
    ASSERT_EQ(settingsfile_unset(parsed.pFile, 2, "k", nullptr), SETTINGSFILE_OK);
    expected.erase(expected.find("k = c\n"), 6);
    EXPECT_EQ(parsed.Render(), expected);
    EXPECT_EQ(parsed.Attrib("j", 2), "c");
    ASSERT_EQ(settingsfile_remove(parsed.pFile, 0, nullptr), SETTINGSFILE_OK);
    // Only the lines of [A] go. The blank line after them belongs with [B], so the text now starts
    // with it.
    expected.erase(0, expected.find("\n[B]"));
    EXPECT_EQ(parsed.Render(), expected);
    // The value set through the old index 1 is found at index 0: the section moves with its
    // parameter.
    EXPECT_EQ(parsed.Attrib("k", 0), "B") << "B, now the first, kept its section";
}

// Random damage to a real file: every result is either a clean parse that
// renders back byte for byte, or a refusal that names a line of the text.
TEST(SettingsFileFuzz, DamagedFilesParseCleanlyOrFailClearly) {
    const std::string example = ReadAll(ATTRHOST_EXAMPLE);
    ASSERT_FALSE(example.empty());
    // Characters that have a meaning in the format, with a control byte, a byte that is no ASCII
    // and NUL added.
    const std::string alphabet = std::string("[]@=\"#; \t\r\n\x01\x80", 14) + std::string(1, '\0');
    // The seed is fixed, so a failure comes back on the next run. The numbers are cut down with %
    // because the output of mt19937 is fixed by the standard, while that of the library's
    // distributions is not.
    std::mt19937 random(20261218);
    int nParsed = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string text = example;
        int nDamage = 1 + static_cast<int>(random() % 4);
        // Damage can empty the text, and the remainder by a size of 0 is undefined, so the loop
        // stops then.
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
                // 1 to 40 bytes; erase stops at the end of the text if fewer are left.
                text.erase(at, 1 + random() % 40);
                break;
            default: {
                // Doubles the line around at, to provoke duplicate keys, fields and sections. In
                // "ab\ncd\n" with at = 3 the newline before is at 2 and the one after at 5, so
                // start is 3, end is 6 and "cd\n" is put in again. If at is itself a newline,
                // start and end are equal and nothing is added.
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
            // Rendering must give back the damaged text, not the example: what the parser accepts
            // it has to keep, strange bytes included.
            ASSERT_EQ(parsed.Render(), text) << "parsed but not rendered back";
            continue;
        }
        // One more than the newlines, to count a last line without an ending. It is an upper limit
        // for the reported line, not an exact count.
        size_t nLines = 1;
        for (char c : text)
            nLines += c == '\n';
        std::string message = parsed.error.szMessage;
        ASSERT_EQ(parsed.pFile, nullptr);
        ASSERT_LE(parsed.error.nLine, nLines) << message;
        ASSERT_EQ(message.rfind("fuzz.ini:", 0), 0u) << message;
        // "fuzz.ini:", one digit and ": " make 12 characters, so a longer message has something
        // after the shortest prefix.
        ASSERT_GT(message.size(), 12u) << message;
    }
    // Without this, a parser that refused everything would pass the test.
    EXPECT_GT(nParsed, 0) << "some damage leaves a valid file";
}

} // namespace
