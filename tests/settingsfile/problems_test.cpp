// settingsfile/problems_test.cpp - every problem of a file told at once: a settings file's
// check, and the import of other programs' INI files (the fixtures in dialects/).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "settingsfile/settingsfile.h"
#include "support/scratch_files.h"

namespace {

using attrhost_test::ReadAll;
using attrhost_test::RemoveTree;
using attrhost_test::WriteAll;

// Tests of the settingsfile calls that check a text or import another program's INI file. The
// check and import runs that collect problems pass Told::Problem as the callback with a Told as
// its context; the callback gathers the problems in order, and ExpectTold compares them with a
// table of line numbers and message fragments. The tables drive most of the work, so a new rule of
// the format usually means a new row. The import tests also look at the returned settingsfile,
// rendering it back to text or requiring null where the import was refused.
const std::string kDialects = ATTRPLUG_DIALECTS;

// What a check or an import told, in order.
struct Told {
    // pContext must be the Told handed over beside this callback. The record is copied by value,
    // so the tests can read it after the check or import has returned.
    static void HOSTLIB_CALL Problem(void *pContext, const settingsfile_error *pProblem) {
        static_cast<Told *>(pContext)->problems.push_back(*pProblem);
    }
    std::vector<settingsfile_error> problems;
};

// A problem expected: its line and words its message holds.
struct Expected {
    // 0 stands for a problem that belongs to no single line, but ExpectTold always looks for
    // "<name>:<line>: ", so the closing count of a long list is tested by hand instead.
    uint32_t nLine;
    std::string fragment;
};

// Each message is "<name>:<line>: <what>", one line, in the order of the lines.
void ExpectTold(const Told &told, const std::string &name, const std::vector<Expected> &expected,
                const std::string &context) {
    // The loop below indexes both lists by the same i, so a differing count has to stop here.
    // ASSERT_EQ leaves only this function; the calling test goes on with its next step.
    ASSERT_EQ(told.problems.size(), expected.size()) << context;
    for (size_t i = 0; i < expected.size(); ++i) {
        const settingsfile_error &problem = told.problems[i];
        std::string message = problem.szMessage;
        EXPECT_EQ(problem.nLine, expected[i].nLine) << context << ": " << message;
        EXPECT_EQ(message.rfind(name + ":" + std::to_string(expected[i].nLine) + ": ", 0), 0u)
            << context << ": " << message;
        EXPECT_NE(message.find(expected[i].fragment), std::string::npos)
            << context << ": " << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << context;
    }
}

// An empty expected list says that the text is sound, and the test then wants SETTINGSFILE_OK as
// well.
struct CheckCase {
    std::string text;
    std::vector<Expected> expected;
};

TEST(SettingsFileCheck, EveryProblemIsToldInLineOrderAndASoundFileHasNone) {
    const std::string kFields = "@id = 1\n@type = Text\n";
    const CheckCase cases[] = {
        {"[P]\n" + kFields + "k = v\n", {}},
        {"", {}},
        // Both fields missing, the id told at its line, the next section still read.
        {"[P]\nk = v\n[Q]\n@id = x\n@type = T\nk v\n",
         {{1, "[P] has no @id"},
          {1, "[P] has no @type"},
          {4, "decimal 32-bit integer"},
          {6, "expected '=' after \"k\""}}},
        // A wrong header still begins its section: its keys are no duplicates of the one above.
        {"[P]\n" + kFields + "k = 1\n[Q R]\n@id = 2\n@type = T\nk = 2\nk = 3\n",
         {{5, "a section name cannot hold a blank: \"Q R\""},
          {9, "duplicate key k in [Q R] (first at line 8"}}},
        {"[P]\n" + kFields + "[p]\n@id = 1\n@type = T\n",
         {{4, "duplicate section [p] (first at line 1)"}, {5, "already the id of [P]"}}},
        // The lines of other programs' INI files, told for what they are.
        {"[P]\n" + kFields + "server string = x\nName[de] = y\nurl: z\n",
         {{4, "a key cannot hold a blank: \"server string\" (keys are 1 or more of A-Z a-z 0-9 _ "
              ". -, such as server_string)"},
          {5, "a key cannot hold '[' or ']': \"Name[de]\""},
          {6, "':' does not separate a key from its value in this format: write \"url = ...\""}}},
        {"[P]\n" + kFields + "deps =\n    pytest\n    coverage\nk = a \\\nb\n",
         {{5, "continuation lines are not part of this format"},
          {6, "continuation lines are not part of this format"},
          {8, "continuation lines are not part of this format"}}},
        {"!include other.ini\n[remote \"origin\"]\n" + kFields,
         {{1, "!include lines are not part of this format"},
          {2, "subsections are not part of this format: \"remote \\\"origin\\\"\" is no section "
              "name (a section name is 1 or more of A-Z a-z 0-9 _ . -, such as [remote.origin])"}}},
        {"[P]\n" + kFields + "a = 1" + std::string(1, '\0') + "\nb = 2\rx\nc d\n",
         {{4, "a NUL byte"}, {5, "a CR inside the line"}, {6, "expected '='"}}},
    };
    for (const CheckCase &c : cases) {
        Told told;
        settingsfile_error error{};
        // The size is passed explicitly because one of the texts holds a NUL byte, where a length
        // taken with strlen would cut it short.
        int32_t status = settingsfile_check_text(c.text.data(), c.text.size(), "x.ini",
                                                 Told::Problem, &told, &error);
        ExpectTold(told, "x.ini", c.expected, c.text);
        // The returned status is that of the first problem told, not of the last or the gravest;
        // with nothing told it has to be SETTINGSFILE_OK.
        EXPECT_EQ(status, told.problems.empty() ? SETTINGSFILE_OK : told.problems[0].status)
            << c.text;
        if (!told.problems.empty()) {
            EXPECT_STREQ(error.szMessage, told.problems[0].szMessage) << "the first, in pError";
        }
        // A load stops at the first problem: the same message.
        settingsfile *pFile = nullptr;
        settingsfile_error first{};
        // The parse's own status is not compared; only its message matters here, and pFile is
        // closed whichever way the parse ended.
        settingsfile_parse(c.text.data(), c.text.size(), "x.ini", &pFile, &first);
        settingsfile_close(pFile);
        if (!told.problems.empty()) {
            // The first found, which a missing field told at its header's line may follow.
            bool bAmong = false;
            // The check tells its problems by line, while the parse stops at the one it meets
            // first, so the position in the list is left open. The whole message must be equal,
            // though, which keeps the wording of both calls the same.
            for (const settingsfile_error &problem : told.problems)
                bAmong = bAmong || std::string(problem.szMessage) == first.szMessage;
            EXPECT_TRUE(bAmong) << first.szMessage;
        }
    }
}

// Each of the 1500 lines is a problem. The first 1000 are told one by one and a closing entry
// counts the rest, 1500 - 1000 = 500, so the callback runs 1001 times.
TEST(SettingsFileCheck, AFileOfNothingButProblemsIsToldTheFirstThousandAndACount) {
    std::string text;
    for (int i = 0; i < 1500; ++i)
        text += "not a line of a settings file\n";
    Told told;
    EXPECT_EQ(
        settingsfile_check_text(text.data(), text.size(), "x.ini", Told::Problem, &told, nullptr),
        SETTINGSFILE_E_SYNTAX);
    // Has to hold before index 999 and back() are read. The closing entry is the + 1.
    ASSERT_EQ(told.problems.size(), SETTINGSFILE_MAX_PROBLEMS + 1);
    // With one problem per line, index i holds line i + 1. The closing entry belongs to no line
    // and carries 0.
    EXPECT_EQ(told.problems[999].nLine, 1000u);
    EXPECT_EQ(told.problems.back().nLine, 0u);
    EXPECT_STREQ(told.problems.back().szMessage,
                 "x.ini: 500 more problems (only the first 1000 are told)");
}

// A failure to open the file comes back through the status and pError alone. The callback must
// stay silent, and the message names the path without a line number, followed by the system's text
// for the error.
TEST(SettingsFileCheck, AFileThatCannotBeReadIsNoProblemOfItsText) {
    Told told;
    settingsfile_error error{};
    EXPECT_EQ(settingsfile_check("/nonexistent/x.ini", Told::Problem, &told, &error),
              SETTINGSFILE_E_READ);
    EXPECT_TRUE(told.problems.empty());
    EXPECT_STREQ(error.szMessage, "/nonexistent/x.ini: cannot read: No such file or directory");
}

// pszFixture is a file name inside kDialects. An empty expected list means that the import must
// succeed and give a file.
struct ImportCase {
    const char *pszFixture;
    std::vector<Expected> expected;
};

// Each dialect's fixture, as its own program writes it: what a settings file cannot hold is
// told, every line of it at once.
TEST(SettingsFileImport, WhatTheFormatCannotHoldIsToldForEveryLineAtOnce) {
    // The line numbers are those of the fixture files, so inserting or removing a line in a
    // fixture means changing its row here too.
    const ImportCase cases[] = {
        {"pip.conf", {}},
        {"tox.ini",
         {{6, "continuation lines"},
          {7, "continuation lines"},
          {10, "the section name \"testenv:lint\" is not 1 or more of A-Z a-z 0-9 _ . - (such as "
               "[testenv_lint])"}}},
        {"setup.cfg",
         {{8, "continuation lines"},
          {9, "continuation lines"},
          {13, "continuation lines"},
          {16, "':' does not separate a key from its value"}}},
        {"gitconfig",
         {{6, "subsections are not part of this format: \"remote \\\"origin\\\"\""},
          {9, "such as [branch.main]"}}},
        {"php.ini",
         {{6, "duplicate key extension in [PHP] (first at line 5"},
          {8, "a section name cannot hold a blank: \"CLI Server\""}}},
        {"smb.conf",
         {{3, "a key cannot hold a blank: \"server string\""},
          {4, "a key cannot hold a blank: \"log file\""},
          {8, "a key cannot hold a blank: \"valid users\""},
          {9, "continuation lines"},
          {10, "a key cannot hold a blank: \"read only\""},
          {12, "the section name \"print$\" is not"}}},
        {"my.cnf",
         {{7, "expected '=' after \"skip-external-locking\": a key holds a value"},
          {10, "!include lines are not part of this format"}}},
        {"backup.service",
         {{8, "duplicate key ExecStartPre in [Service] (first at line 7"},
          {10, "continuation lines"}}},
        {"viewer.desktop",
         {{1, "a section name cannot hold a blank: \"Desktop Entry\" (a section name is 1 or more "
              "of A-Z a-z 0-9 _ . -, such as [Desktop_Entry])"},
          {4, "a key cannot hold '[' or ']': \"Name[de]\""},
          {7, "a section name cannot hold a blank"}}},
    };
    for (const ImportCase &c : cases) {
        // Messages begin with the path exactly as it was given to the import, so this full path is
        // also the name that ExpectTold looks for.
        std::string source = kDialects + "/" + c.pszFixture;
        Told told;
        // Starts as a non-null pointer on purpose: a refused import has to set it to null itself.
        // Had it started as null, the check below would pass even if the import never touched it.
        settingsfile *pFile = reinterpret_cast<settingsfile *>(&told);
        settingsfile_error error{};
        int32_t status =
            settingsfile_import(source.c_str(), "Text", 1, Told::Problem, &told, &pFile, &error);
        ExpectTold(told, source, c.expected, c.pszFixture);
        // The two comparisons tie status and pointer to the table in both directions: no problem
        // expected means SETTINGSFILE_OK and a file, any problem expected means another status and
        // null.
        EXPECT_EQ(status == SETTINGSFILE_OK, c.expected.empty()) << c.pszFixture;
        EXPECT_EQ(pFile == nullptr, !c.expected.empty()) << c.pszFixture;
        settingsfile_close(pFile);
    }
}

// source is the text of the file before the import, and expected is the whole rendered text after
// it, compared byte by byte.
struct FieldsCase {
    std::string source;
    const char *pszType;
    int32_t nFirstId;
    std::string expected;
};

TEST(SettingsFileImport, EachSectionGetsItsFieldsAfterItsHeaderAndEveryOtherLineStays) {
    // In the row that starts at -1, [a] ends in CRLF and gets @id = -1 with CRLF fields, while [b]
    // ends in LF and gets 0 with LF fields. The type with blanks at its ends is written in quotes
    // so that they survive, and a file without sections comes out unchanged.
    const FieldsCase cases[] = {
        {ReadAll(kDialects + "/pip.conf"), "Text", 1,
         "# what an index mirror needs\n[global]\n@id = 1\n@type = Text\ntimeout = 60\n"
         "index-url = https://pypi.example.internal/simple\n\n[install]\n@id = 2\n@type = Text\n"
         "trusted-host = pypi.example.internal\n"},
        // Each line keeps its ending, the fields take their header's, the ids count from N.
        {"[a]\r\nk = v \r\n[b]\nx=1", "Number", -1,
         "[a]\r\n@id = -1\r\n@type = Number\r\nk = v \r\n[b]\n@id = 0\n@type = Number\nx=1"},
        // A header that ends the file without an ending: the fields end it as it was.
        {"\xEF\xBB\xBF; kept\r\n[only]", "Text", 7,
         "\xEF\xBB\xBF; kept\r\n[only]\r\n@id = 7\r\n@type = Text"},
        {"[a]\n", " padded type ", 1, "[a]\n@id = 1\n@type = \" padded type \"\n"},
        {"# no sections at all\n", "Text", 1, "# no sections at all\n"},
    };
    std::string dir = attrhost_test::MakeScratchFolder("problems_test");
    ASSERT_FALSE(dir.empty());
    for (const FieldsCase &c : cases) {
        std::string source = dir + "/source.ini";
        WriteAll(source, c.source);
        settingsfile *pFile = nullptr;
        settingsfile_error error{};
        // With no callback given, pError is the one place a failure is described, which is why its
        // message is printed.
        ASSERT_EQ(settingsfile_import(source.c_str(), c.pszType, c.nFirstId, nullptr, nullptr,
                                      &pFile, &error),
                  SETTINGSFILE_OK)
            << error.szMessage;
        size_t nBytes = 0;
        // Rendering takes two calls: a null buffer of size 0 only yields the size needed, then the
        // second call fills a buffer of just that size. The size counts no terminator, or the
        // comparison with expected would fail.
        ASSERT_EQ(settingsfile_render(pFile, nullptr, 0, &nBytes, nullptr), SETTINGSFILE_OK);
        std::string text(nBytes, '\0');
        ASSERT_EQ(settingsfile_render(pFile, text.data(), text.size(), &nBytes, nullptr),
                  SETTINGSFILE_OK);
        EXPECT_EQ(text, c.expected);
        settingsfile_param param{};
        // The row without sections has no entry 0 to ask for.
        if (settingsfile_count(pFile) > 0) {
            ASSERT_EQ(settingsfile_at(pFile, 0, &param), SETTINGSFILE_OK);
            EXPECT_EQ(param.nId, c.nFirstId);
            // The type reads back as it was passed in, blanks included; the quotes exist only in
            // the rendered text.
            EXPECT_STREQ(param.pszType, c.pszType);
        }
        settingsfile_close(pFile);
    }
    RemoveTree(dir);
}

TEST(SettingsFileImport, IdsThatWouldRunPastTheLargestAreRefusedAtTheirSection) {
    std::string dir = attrhost_test::MakeScratchFolder("problems_test");
    ASSERT_FALSE(dir.empty());
    std::string source = dir + "/source.ini";
    WriteAll(source, "[a]\n[b]\n[c]\n");
    Told told;
    settingsfile *pFile = nullptr;
    EXPECT_EQ(settingsfile_import(source.c_str(), "Text", INT32_MAX - 1, Told::Problem, &told,
                                  &pFile, nullptr),
              SETTINGSFILE_E_UNFIT);
    ExpectTold(told, source, {{3, "run past 2147483647 at this section"}}, "ids");
    EXPECT_EQ(pFile, nullptr);
    // The same Told serves the second import, so the problem of the first has to go before the
    // list can be tested for being empty.
    told.problems.clear();
    // A line break in the type would split the @type line in two. The fault lies in the argument
    // and not in a line of the file, so only the status reports it.
    EXPECT_EQ(settingsfile_import(source.c_str(), "a\nb", 1, Told::Problem, &told, &pFile, nullptr),
              SETTINGSFILE_E_UNFIT)
        << "a type no line can hold";
    EXPECT_TRUE(told.problems.empty());
    RemoveTree(dir);
}

} // namespace
