// attrhost/attrhost_test.cpp - the demo host end to end: the real program, the real plug-in.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "attrhost_fixture.h"
#include "support/scratch_files.h"

namespace {

using attrhost_test::AttrhostFixture;
using attrhost_test::FolderEntries;
using attrhost_test::ReadAll;
using attrhost_test::Replaced;
using attrhost_test::Result;
using attrhost_test::WriteAll;

using nlohmann::json;

// The line (from 1) where what first occurs in text; 0, and a failure of the test, when it
// occurs nowhere.
size_t LineOf(const std::string &text, const std::string &what) {
    size_t at = text.find(what);
    if (at == std::string::npos) {
        // A fatal assertion needs a function that returns void, so the failure is recorded and 0,
        // which is no line number, goes back to the caller.
        ADD_FAILURE() << "no line holds " << what;
        return 0;
    }
    size_t nLine = 1;
    for (size_t i = 0; i < at; ++i)
        nLine += text[i] == '\n';
    return nLine;
}

// Adds to the fixture's Run a form that parses standard output as JSON. SetUp and TearDown are
// inherited, so each test has its own folder and its own copy of the example.
class AttrhostTest : public AttrhostFixture {
protected:
    // The caller passes --json itself; this adds no argument. A wrong status is recorded with the
    // program's error text and parsing still goes on. Output that is not JSON makes parse throw,
    // which gtest reports as a failure of the test.
    json RunJson(const std::vector<std::string> &args, int expectedStatus = 0,
                 const std::string &input = "") {
        Result result = Run(args, input);
        EXPECT_EQ(result.status, expectedStatus) << result.err;
        return json::parse(result.out);
    }
};

// Splits at newlines. A final newline starts no further line, so "a\n\nb\n" gives three lines and
// an empty text none. The tests rely on this when they take the number of lines as the number of
// messages or rows.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// The cells of a table's rows, cut where the header's columns begin; each row's cells must
// begin exactly there, after the two blanks that part the columns.
std::vector<std::vector<std::string>> Cells(const std::vector<std::string> &lines) {
    // A column starts at a header character that is not blank and has a blank, or nothing, before
    // it: "name  id" gives 0 and 6. Header names must therefore be single words.
    std::vector<size_t> starts;
    const std::string &header = lines.at(0);
    for (size_t i = 0; i < header.size(); ++i) {
        if (header[i] != ' ' && (i == 0 || header[i - 1] == ' '))
            starts.push_back(i);
    }
    std::vector<std::vector<std::string>> rows;
    for (const std::string &line : lines) {
        std::vector<std::string> cells;
        for (size_t c = 0; c < starts.size(); ++c) {
            // A cell reaches to the next column's start, the last one to the end of its line. The
            // padding this takes in is trimmed below.
            size_t end = c + 1 < starts.size() ? starts[c + 1] : line.size();
            // A row too short for a column is reported and gives fewer cells. The break is needed
            // because substr throws when it starts past the end of the line.
            EXPECT_LT(starts[c], line.size()) << line;
            if (starts[c] >= line.size())
                break;
            if (c > 0) {
                // Looks at the two characters before the column and the first of the cell. The
                // first one that is not blank must be at index 2: "  x" passes, while " xy" gives
                // 1 and a cell shifted to the right gives 3 or npos.
                EXPECT_EQ(line.substr(starts[c] - 2, 3).find_first_not_of(' '), 2u)
                    << "not aligned: " << line;
            }
            std::string cell = line.substr(starts[c], end - starts[c]);
            // Trims the padding alone: a value that ends in blanks is printed in quotes, so its
            // own blanks stand before the closing quote and stay.
            cell.erase(cell.find_last_not_of(' ') + 1);
            cells.push_back(cell);
        }
        rows.push_back(cells);
    }
    return rows;
}

// The example's parameters, in file order, read from the file itself.
std::vector<std::string> SectionNames(const std::string &text) {
    std::vector<std::string> names;
    for (const std::string &line : Lines(text)) {
        // Takes the text between the brackets: in "[Region]" the ']' is at 7, so six characters
        // are taken from index 1. Attribute, comment and '@' lines start with another character
        // and are passed over.
        if (!line.empty() && line[0] == '[')
            names.push_back(line.substr(1, line.find(']') - 1));
    }
    return names;
}

// Checks the table on its header and two sample rows, then the JSON form on every section. The
// names to expect are read from the example's text and not from the program, so a section that
// list drops is noticed.
TEST_F(AttrhostTest, ListGivesEveryParameterThroughThePlugin) {
    Result result = Run({"FILE", "list"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> names = SectionNames(m_example);
    std::vector<std::vector<std::string>> rows = Cells(Lines(result.out));
    // One row more than sections, for the header. The assertion is fatal because the checks below
    // index the rows.
    ASSERT_EQ(rows.size(), names.size() + 1) << result.out;
    EXPECT_EQ(rows[0], (std::vector<std::string>{"name", "id", "type", "mode", "queue"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"OrderLines", "1", "\"Table\"", "1", "yes"}));
    EXPECT_EQ(rows[3], (std::vector<std::string>{"CustomerNote", "3", "\"Text\"", "2", "no"}));

    json list = RunJson({"FILE", "list", "--json"});
    ASSERT_EQ(list.size(), names.size());
    // The example numbers its sections from 1 in file order, so the id is the index plus one. Its
    // first two sections have the types Table and Spreadsheet, and these two must report a queue.
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(list[i]["name"], names[i]);
        EXPECT_EQ(list[i]["id"], static_cast<int>(i + 1)) << "GetParamId";
        EXPECT_EQ(list[i]["queue"], i < 2) << "only the table types get a queue";
    }
    EXPECT_EQ(list[1]["type"], "Spreadsheet");
    EXPECT_EQ(list[2]["mode"], 2);

    // The plug-in beside the program or named on the command line, global options before or
    // after the command, the file on standard input: the same answers.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--plugin", ATTRHOST_PLUGIN, "FILE", "list"},
          std::vector<std::string>{"FILE", "list", "--plugin", ATTRHOST_PLUGIN},
          std::vector<std::string>{"-", "list"}}) {
        // The example goes to standard input in each run, but it matters just for the one whose
        // file is "-".
        Result same = Run(args, m_example);
        EXPECT_EQ(same.status, 0) << same.err;
        EXPECT_EQ(same.out, result.out) << args[0];
    }
    // The same option before the file and between file and command must give the array that it
    // gave at the end of the line.
    EXPECT_EQ(RunJson({"--json", "FILE", "list"}), list);
    EXPECT_EQ(RunJson({"FILE", "--json", "list"}), list);
}

// The section is asked for in lower case and must come back under the name the file gives it. Each
// of the thirteen keys is checked for its text, its length and the source the answer came from.
TEST_F(AttrhostTest, ShowAnswersTheThirteenKeysAndWhereEachCameFrom) {
    json shown = RunJson({"FILE", "show", "pricingserver", "--json"});
    EXPECT_EQ(shown["name"], "PricingServer");
    EXPECT_EQ(shown["loadedAtCreation"], false);
    struct Row {
        const char *pszKey;
        json value;
        json from;
    };
    // The order of the rows is part of the check, since they are compared by index. A null value
    // goes with a null source: the key was asked and gave no text.
    const Row rows[] = {
        {"value", "pricing.example.internal", "object"},
        {"ParamName", "Pricing server", "section"},
        {"Type", "Text", "object"},
        {"OriginalValue", nullptr, nullptr},
        {"CurrentValue", "pricing.example.internal", "cache"},
        {"Prompt", "Host name of the pricing server", "cache"},
        {"IsServer", "YES", "cache"},
        {"IsEncrypt", "NO", "object"},
        {"Direction", nullptr, nullptr},
        {"JXType", nullptr, nullptr},
        {"DefaultValue", "localhost", "section"},
        {"Description", nullptr, nullptr},
        {"ComponentRuntimeValue", nullptr, nullptr},
    };
    // Fatal, since the loop below reads thirteen entries by index.
    ASSERT_EQ(shown["attributes"].size(), 13u);
    for (size_t i = 0; i < 13; ++i) {
        const json &attribute = shown["attributes"][i];
        EXPECT_EQ(attribute["key"], rows[i].pszKey);
        EXPECT_EQ(attribute["value"], rows[i].value) << rows[i].pszKey;
        EXPECT_EQ(attribute["from"], rows[i].from) << rows[i].pszKey;
        EXPECT_EQ(attribute["hidden"], false);
        // The expected length comes from the expected text, so "NO" gives 2. A key without text
        // must report null and not 0, which keeps a missing text apart from an empty one.
        EXPECT_EQ(attribute["length"], rows[i].value.is_null()
                                           ? json(nullptr)
                                           : json(rows[i].value.get<std::string>().size()));
    }
    EXPECT_EQ(shown["getValue"],
              json({{"value", "pricing.example.internal"}, {"hidden", false}, {"length", 24}}));

    // The table: a heading, a header row, thirteen rows in aligned columns, the value.
    Result result = Run({"FILE", "show", "CustomerNote"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines = Lines(result.out);
    // Sixteen lines: the heading, the header row, thirteen keys and the GetValue line.
    ASSERT_EQ(lines.size(), 16u) << result.out;
    EXPECT_EQ(lines[0], "[CustomerNote]  id 3, type \"Text\", mode 2 (value loaded at creation), "
                        "no queue");
    std::vector<std::vector<std::string>> cells =
        Cells(std::vector<std::string>(lines.begin() + 1, lines.begin() + 15));
    EXPECT_EQ(cells[0], (std::vector<std::string>{"key", "value", "from"}));
    EXPECT_EQ(cells[1][0], "value");
    // Row 0 is the header, so the fifth key, CurrentValue, is row 5. The two blanks at each end of
    // the text must survive, which is why it is printed in quotes; with them the length is 35.
    EXPECT_EQ(cells[5], (std::vector<std::string>{
                            "CurrentValue", "\"  Deliver after 10:00; ring twice  \"", "cache"}));
    EXPECT_EQ(lines[15], "GetValue: \"  Deliver after 10:00; ring twice  \" (length 35)");

    // Region has neither a value nor an IsServer line to answer from, so the first stays null and
    // the second is the object's own default. Indexes 6 and 12 are IsServer and
    // ComponentRuntimeValue in the order of the rows above.
    json region = RunJson({"FILE", "show", "Region", "--json"});
    EXPECT_EQ(region["getValue"]["value"], nullptr) << "nothing to load the value from";
    EXPECT_EQ(region["attributes"][6]["from"], "object") << "IsServer: the object's own NO";
    EXPECT_EQ(region["attributes"][12]["value"], "EMEA");

    // The array is in file order: index 2 is CustomerNote, whose mode 2 loads the value at
    // creation, and index 4 is ApiToken, whose attribute 7 is IsEncrypt.
    json all = RunJson({"FILE", "show", "--all", "--json"});
    ASSERT_EQ(all.size(), SectionNames(m_example).size());
    EXPECT_EQ(all[2]["loadedAtCreation"], true);
    EXPECT_EQ(all[4]["attributes"][7]["value"], "YES") << "ApiToken is encrypted";
}

// list and show --all write their arrays an item at a time: the bytes must be those a dump of
// the whole array gives, nested values and an empty file included, and the items the same as
// the result that --trace holds for its one document.
TEST_F(AttrhostTest, TheArraysWrittenAnItemAtATimeAreTheWholeDump) {
    const std::string empty = m_dir + "/empty.ini";
    WriteAll(empty, "");
    for (const std::string &file : {std::string("FILE"), empty}) {
        for (const std::vector<std::string> &command :
             {std::vector<std::string>{"list"}, std::vector<std::string>{"show", "--all"}}) {
            std::vector<std::string> args = {file};
            args.insert(args.end(), command.begin(), command.end());
            args.push_back("--json");
            Result result = Run(args);
            ASSERT_EQ(result.status, 0) << result.err;
            // ordered_json keeps the keys in the order they were read, so dumping it again can
            // give the same bytes. Plain json sorts its keys and would differ even when the output
            // is right.
            nlohmann::ordered_json items = nlohmann::ordered_json::parse(result.out);
            EXPECT_EQ(result.out, items.dump(2) + "\n") << file << " " << command[0];
            // The empty file must give an empty array and the example must not. Without this a
            // program that printed "[]" for both would pass the comparison above.
            EXPECT_EQ(items.empty(), file == empty);
            // With --trace the output is a single object, and the array must be found unchanged
            // under its "result" member.
            args.push_back("--trace");
            EXPECT_EQ(RunJson(args)["result"], json::parse(result.out)) << command[0];
        }
    }
}

// show --all goes through the parameters one at a time, each section let go with its object:
// each must be shown as show gives it alone, from a file where no other section was made.
TEST_F(AttrhostTest, ShowAllShowsEachParameterAsShowGivesItAlone) {
    std::string text;
    json items = json::array();
    // Builds the expected answer from one process for each parameter, so that none of them can be
    // influenced by a section handled before it.
    for (const std::string &name : SectionNames(m_example)) {
        Result one = Run({"FILE", "show", name});
        ASSERT_EQ(one.status, 0) << one.err;
        // Each answer ends its own last line, so the newline put between two of them shows as one
        // blank line.
        text += (text.empty() ? "" : "\n") + one.out;
        items.push_back(RunJson({"FILE", "show", name, "--json"}));
    }
    // Compared as whole texts: the order of the sections and the blank lines between them count as
    // well.
    EXPECT_EQ(Run({"FILE", "show", "--all"}).out, text);
    EXPECT_EQ(RunJson({"FILE", "show", "--all", "--json"}), items);
}

// get prints the bare text and a newline, without quotes, so that a script can use it. A key that
// gives no text must answer with status 1, an empty standard output and a reason on standard
// error.
TEST_F(AttrhostTest, GetPrintsOneAnswerAndFailsWithoutText) {
    struct Case {
        const char *pszParam, *pszKey, *pszOut;
        int status;
    };
    // Keys match in any case, as "prompt" and "VALUE" show. The three cases of status 1 differ in
    // cause: a known key with nothing behind it, a shortened key and an unknown one.
    const Case cases[] = {
        {"PricingServer", "IsServer", "YES\n", 0},
        {"PricingServer", "prompt", "Host name of the pricing server\n", 0},
        {"CustomerNote", "VALUE", "  Deliver after 10:00; ring twice  \n", 0},
        {"OrderLines", "Type", "Table\n", 0},
        {"OrderLines", "direction", "Input\n", 0},
        {"Region", "CurrentValue", "", 1},
        {"Region", "Val", "", 1},
        {"Region", "Colour", "", 1},
    };
    for (const Case &c : cases) {
        Result result = Run({"FILE", "get", c.pszParam, c.pszKey});
        EXPECT_EQ(result.status, c.status) << c.pszKey << result.err;
        EXPECT_EQ(result.out, c.pszOut) << c.pszKey;
        // The reason is looked for in the failing cases; for the others the status and the output
        // say enough.
        if (c.status != 0) {
            EXPECT_NE(result.err.find("gives no text for"), std::string::npos) << result.err;
        }
    }
    // The length is that of the whole text: three codes of 8 bytes and two semicolons make 26.
    json value = RunJson({"FILE", "get", "OrderLines", "value", "--json"});
    EXPECT_EQ(value, json({{"name", "OrderLines"},
                           {"key", "value"},
                           {"value", "SKU-1001;SKU-1002;SKU-1040"},
                           {"hidden", false},
                           {"length", 26}}));
    // Status 1 still comes with a JSON object on standard output, whose null value and null length
    // tell that there is no text.
    json absent = RunJson({"FILE", "get", "Region", "Prompt", "--json"}, 1);
    EXPECT_EQ(absent["value"], nullptr);
    EXPECT_EQ(absent["length"], nullptr);
}

// Tells the two loading modes apart by what PeekValue sees before GetValue is called. OrderLines
// has nothing to peek at until GetValue loads it, while CustomerNote, of mode 2, has its text from
// the start.
TEST_F(AttrhostTest, ValueShowsWhenTheObjectLoadsIt) {
    Result onDemand = Run({"FILE", "value", "OrderLines"});
    ASSERT_EQ(onDemand.status, 0) << onDemand.err;
    EXPECT_EQ(onDemand.out,
              "PeekValue:       (empty)\n"
              "GetValue:        \"SKU-1001;SKU-1002;SKU-1040\" (length 26, status 0)\n");
    // The refresh is printed between the other two calls, and the text must be the same before and
    // after it.
    Result atCreation = Run({"FILE", "value", "CustomerNote", "--refresh"});
    ASSERT_EQ(atCreation.status, 0) << atCreation.err;
    EXPECT_EQ(atCreation.out,
              "PeekValue:       \"  Deliver after 10:00; ring twice  \"\n"
              "RefreshValue(1): 0\n"
              "GetValue:        \"  Deliver after 10:00; ring twice  \" (length 35, status 0)\n");
    // A parameter with nothing to load is no failure: GetValue reports length 0 and status 0.
    Result none = Run({"FILE", "value", "Region"});
    EXPECT_EQ(none.out,
              "PeekValue:       (empty)\nGetValue:        (empty) (length 0, status 0)\n");
    // In JSON the value not yet loaded has a null length, and the refresh appears as its bare
    // status, 0.
    json value = RunJson({"FILE", "value", "OrderLines", "--json", "--refresh"});
    EXPECT_EQ(value,
              json({{"name", "OrderLines"},
                    {"peekValue", {{"value", nullptr}, {"hidden", false}, {"length", nullptr}}},
                    {"refreshValue", 0},
                    {"getValue",
                     {{"value", "SKU-1001;SKU-1002;SKU-1040"}, {"hidden", false}, {"length", 26}}},
                    {"status", 0}}));
}

// The keys are those of the comma-separated text that GetCustomizationAttribKeyList returns, one a
// line and in the same order. These are seven, while show asks for thirteen, so the two lists must
// not be taken for one another.
TEST_F(AttrhostTest, KeysAreTheAdvertisedList) {
    Result result = Run({"FILE", "keys"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "value\nParamName\nType\nOriginalValue\nCurrentValue\nPrompt\nIsServer\n");
    EXPECT_EQ(RunJson({"FILE", "keys", "--json"}),
              json({"value", "ParamName", "Type", "OriginalValue", "CurrentValue", "Prompt",
                    "IsServer"}));
}

// Compares the table with rows worked out here from the example's text. The order must be the
// file's, and values are shown in quotes.
TEST_F(AttrhostTest, AttrsGivesTheSectionInFileOrder) {
    Result result = Run({"FILE", "attrs", "OrderLines"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::vector<std::string>> rows = Cells(Lines(result.out));
    // Every "key = value" line of the section, "Scope" too, which the object never answers.
    std::vector<std::vector<std::string>> expected = {{"key", "value"}};
    // The section is taken from its header up to the next blank line, so the example must keep a
    // blank line after [OrderLines] and none inside it.
    size_t at = m_example.find("[OrderLines]");
    for (const std::string &line : Lines(m_example.substr(at, m_example.find("\n\n", at) - at))) {
        // The separator has three characters, hence the + 3: in "Type = Table" it is at 4 and the
        // value starts at 7.
        size_t equals = line.find(" = ");
        if (line[0] != '@' && line[0] != '[' && equals != std::string::npos)
            expected.push_back({line.substr(0, equals), "\"" + line.substr(equals + 3) + "\""});
    }
    EXPECT_EQ(rows, expected);
    // Attribute 1 is CurrentValue here, in file order. Hiding takes the text away but leaves the
    // length, 12 bytes.
    json attrs = RunJson({"FILE", "attrs", "ApiToken", "--json"});
    EXPECT_EQ(attrs["attributes"][1],
              json({{"key", "CurrentValue"}, {"value", nullptr}, {"hidden", true}, {"length", 12}}))
        << "an encrypted parameter's value stays hidden";
    EXPECT_EQ(
        RunJson({"FILE", "attrs", "ApiToken", "--json", "--reveal"})["attributes"][1]["value"],
        "tok_3f9a61c2");
}

// Each case starts from the example, runs one set and compares the whole file afterwards. Status 0
// means that the file holds the value, 1 that the object took the call but gave the file nothing
// to keep, and 2 that the command was refused.
TEST_F(AttrhostTest, SetSavesWhatThePluginWroteThroughAndSaysWhenNothingChanged) {
    struct Case {
        std::vector<std::string> args;
        std::string from, to; // the change to the file; both empty: unchanged
        int status;
        std::string fragment; // in standard output, or for status 2 in standard error
    };
    // The first cases show how a line is rewritten: the key keeps the file's spelling when it is
    // typed in lower case, a value gets quotes when its outer blanks need them and loses them when
    // they do not. An attribute the section lacks is added after its last line. A --len shorter
    // than the value does not cut what is written to the section, as the Prompt case shows with 1
    // for "abc".
    const Case cases[] = {
        {{"PricingServer", "CurrentValue", "pricing2.example.internal"},
         "CurrentValue = pricing.example.internal",
         "CurrentValue = pricing2.example.internal",
         0,
         "GetAttrib(\"CurrentValue\") now gives \"pricing2.example.internal\""},
        {{"PricingServer", "isserver", "no"},
         "IsServer = Yes",
         "IsServer = no",
         0,
         "now gives \"NO\""},
        {{"CustomerNote", "CurrentValue", "soon"},
         "CurrentValue = \"  Deliver after 10:00; ring twice  \"",
         "CurrentValue = \"soon\"",
         0,
         "saved"},
        {{"Region", "Description", "  padded  "},
         "ComponentRuntimeValue = EMEA\n",
         "ComponentRuntimeValue = EMEA\nDescription = \"  padded  \"\n",
         0,
         "the plug-in wrote Description = \"  padded  \" to the section (status 0)"},
        {{"Region", "Prompt", "abc", "--len", "1"},
         "ComponentRuntimeValue = EMEA\n",
         "ComponentRuntimeValue = EMEA\nPrompt = abc\n",
         0,
         "now gives \"abc\""},
        {{"PricingServer", "DefaultValue", "localhost"}, "", "", 0, "already holds this"},
        // Taken by the object, but nothing the file keeps.
        {{"Region", "value", "abcdef", "--len", "3"},
         "",
         "",
         1,
         "nothing to save: the value buffer lives in the object's memory only"},
        {{"Region", "v", "abcdef"}, "", "", 1, "the section was not written"},
        // Any leading part of "value" reaches the value buffer, which answers to "value".
        {{"Region", "val", "abc"}, "", "", 1, "GetAttrib(\"value\") now gives \"abc\""},
        {{"Region", "", "abcdef"}, "", "", 1, "value buffer"},
        {{"Region", "ParamName", "Other"}, "", "", 1, "the object does not write ParamName"},
        {{"Region", "Type", "Table"}, "", "", 1, "now gives \"Text\""},
        {{"Region", "value", "abc", "--len", "-1"}, "", "", 1, ") = -1"},
        // Refused before the plug-in sees them.
        {{"Region", "Colour", "red"}, "", "", 2, "the object knows no key \"Colour\" (its keys "},
        {{"PricingServer", "CurentValue", "x"}, "", "", 2, "knows no key \"CurentValue\""},
        {{"Region", "values", "x"}, "", "", 2, "knows no key"},
        {{"Region", "value", "x", "--len", "2147483647"},
         "",
         "",
         2,
         "--len 2147483647 is longer than VALUE (1 bytes)"},
    };
    // The file is written anew for each case, so no case depends on the one before it.
    for (const Case &c : cases) {
        WriteAll(m_file, m_example);
        std::vector<std::string> args = {"FILE", "set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result result = Run(args);
        // An empty "from" means that the file must stay as it was. Otherwise one replacement in
        // the example gives the expected text, so every other byte, comments and blank lines
        // included, has to survive the save.
        std::string expected = c.from.empty() ? m_example : Replaced(m_example, c.from, c.to);
        EXPECT_EQ(result.status, c.status) << c.args[1] << result.err;
        // Status 2 speaks on standard error. Status 1 is still an answer of the object and goes to
        // standard output, which is why standard error must be empty for it.
        const std::string &said = c.status == 2 ? result.err : result.out;
        EXPECT_NE(said.find(c.fragment), std::string::npos) << said;
        if (c.status != 2) {
            EXPECT_EQ(result.err, "");
        }
        EXPECT_EQ(ReadAll(m_file), expected) << c.args[1];
        // Listing the folder proves that no lock file or temporary copy stays behind, after a
        // refusal as well as after a save.
        EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"parameters.ini"});
    }

    // A new object reads what the saved file holds.
    WriteAll(m_file, m_example);
    // Two separate processes: what the second one prints can have come from nowhere but the saved
    // file.
    Run({"FILE", "set", "PricingServer", "CurrentValue", "pricing2.example.internal"});
    Result after = Run({"FILE", "get", "PricingServer", "value"});
    EXPECT_EQ(after.out, "pricing2.example.internal\n");

    // "value" is what was passed in, "written" lists what the plug-in wrote to the section, and
    // "now" is what the object answers afterwards. They are separate because the object may take a
    // value without writing it, or answer with another text.
    json set = RunJson({"FILE", "set", "Region", "Prompt", "p", "--json"});
    EXPECT_EQ(set, json({{"result",
                          {{"name", "Region"},
                           {"key", "Prompt"},
                           {"value", {{"value", "p"}, {"hidden", false}, {"length", 1}}},
                           {"length", 1},
                           {"status", 0},
                           {"written",
                            {{{"key", "Prompt"},
                              {"value", "p"},
                              {"hidden", false},
                              {"length", 1},
                              {"status", 0}}}},
                           {"now", {{"value", "p"}, {"hidden", false}, {"length", 1}}}}},
                         {"saved", true}}));
}

// ApiToken is encrypted; here it also has every other value-bearing attribute and
// loads its value at creation, so PeekValue has a text to hide. Each secret starts "tok_".
TEST_F(AttrhostTest, AnEncryptedParametersValuesAreHiddenUnlessRevealed) {
    // The added mode 2 loads the value at creation. Without it PeekValue would be empty, and the
    // value command would have nothing to hide in its first line.
    std::string secret = Replaced(m_example, "@type = Secret\n", "@type = Secret\n@mode = 2\n");
    secret = Replaced(secret, "CurrentValue = tok_3f9a61c2\n",
                      "CurrentValue = tok_3f9a61c2\nOriginalValue = tok_0\n"
                      "DefaultValue = tok_default\nComponentRuntimeValue = tok_runtime\n");
    WriteAll(m_file, secret);
    // The single parameter and the --all form, as table and as JSON, since each way of printing
    // has to hide the values by itself.
    const std::vector<std::string> commands[] = {
        {"show", "ApiToken"},  {"show", "ApiToken", "--json"},
        {"show", "--all"},     {"show", "--all", "--json"},
        {"value", "ApiToken"}, {"value", "ApiToken", "--refresh"},
        {"attrs", "ApiToken"}, {"value", "ApiToken", "--json"},
    };
    // Each command is run twice, plain and then with --reveal, so the same output path is checked
    // both ways. A command that never printed the value would fail the second run.
    for (const std::vector<std::string> &command : commands) {
        std::vector<std::string> args = {"FILE"};
        args.insert(args.end(), command.begin(), command.end());
        Result hidden = Run(args);
        EXPECT_EQ(hidden.status, 0) << hidden.err;
        // One search covers all the secrets, because each of them starts with the same four
        // characters.
        EXPECT_EQ(hidden.out.find("tok_"), std::string::npos) << hidden.out;
        EXPECT_NE(hidden.out.find("hidden"), std::string::npos) << hidden.out;
        args.push_back("--reveal");
        Result revealed = Run(args);
        EXPECT_EQ(revealed.status, 0) << revealed.err;
        EXPECT_NE(revealed.out.find("\"tok_3f9a61c2\""), std::string::npos) << revealed.out;
        // The revealed output is searched for the two marks of a hidden value, one for tables and
        // one for JSON. The bare word would not do: revealed JSON still has its "hidden" members,
        // with false in them.
        EXPECT_EQ(revealed.out.find("(hidden"), std::string::npos) << revealed.out;
        EXPECT_EQ(revealed.out.find("\"hidden\": true"), std::string::npos) << revealed.out;
    }

    // What stays: the length, where each text came from, the keys that hold no value.
    Result table = Run({"FILE", "show", "ApiToken"});
    std::vector<std::string> lines = Lines(table.out);
    // The same sixteen lines as for a parameter in the clear: hiding changes cells and removes no
    // row. The assertion is fatal because the lines are indexed below.
    ASSERT_EQ(lines.size(), 16u) << table.out;
    EXPECT_NE(lines[0].find("encrypted: its values are hidden (--reveal shows them)"),
              std::string::npos);
    std::vector<std::vector<std::string>> cells =
        Cells(std::vector<std::string>(lines.begin() + 1, lines.begin() + 15));
    // The length and the source stay visible. With the header as row 0, row 4 is OriginalValue,
    // row 8 IsEncrypt and row 12 Description; the last two hold no value of the parameter and are
    // shown as they are.
    EXPECT_EQ(cells[1], (std::vector<std::string>{"value", "(hidden: 12 bytes)", "object"}));
    EXPECT_EQ(cells[4][1], "(hidden: 5 bytes)") << "OriginalValue";
    EXPECT_EQ(cells[5], (std::vector<std::string>{"CurrentValue", "(hidden: 12 bytes)", "cache"}));
    EXPECT_EQ(cells[8][1], "\"YES\"") << "IsEncrypt";
    EXPECT_EQ(cells[12][1], "\"Token for the pricing service\"");
    EXPECT_EQ(lines[15], "GetValue: (hidden: 12 bytes) (length 12)");

    // In JSON a hidden value is null, as a missing one is. The "hidden" flag and the length tell
    // them apart: true with 12 here, false with null for the absent Prompt below.
    json shown = RunJson({"FILE", "show", "ApiToken", "--json"});
    EXPECT_EQ(shown["getValue"], json({{"value", nullptr}, {"hidden", true}, {"length", 12}}));
    const json &attributes = shown["attributes"];
    EXPECT_EQ(attributes[0], json({{"key", "value"},
                                   {"from", "object"},
                                   {"value", nullptr},
                                   {"hidden", true},
                                   {"length", 12}}));
    EXPECT_EQ(attributes[4]["hidden"], true) << "CurrentValue";
    EXPECT_EQ(attributes[12]["length"], 11) << "ComponentRuntimeValue";
    EXPECT_EQ(attributes[5], json({{"key", "Prompt"},
                                   {"from", nullptr},
                                   {"value", nullptr},
                                   {"hidden", false},
                                   {"length", nullptr}}))
        << "nothing to hide";
    EXPECT_EQ(attributes[7]["value"], "YES");
    json revealed = RunJson({"FILE", "show", "ApiToken", "--json", "--reveal"});
    EXPECT_EQ(revealed["getValue"],
              json({{"value", "tok_3f9a61c2"}, {"hidden", false}, {"length", 12}}));
    EXPECT_EQ(revealed["attributes"][10]["value"], "tok_default");

    // A parameter that is not encrypted shows its values as before.
    json all = RunJson({"FILE", "show", "--all", "--json"});
    // One encrypted section must not hide the values of its neighbours: index 3 is PricingServer
    // and index 4 ApiToken.
    EXPECT_EQ(all[3]["getValue"]["value"], "pricing.example.internal");
    EXPECT_EQ(all[4]["getValue"]["hidden"], true);

    // PeekValue has a text here because of the mode 2 added above, so both lines must hide it.
    Result value = Run({"FILE", "value", "ApiToken"});
    EXPECT_EQ(value.out, "PeekValue:       (hidden: 12 bytes)\n"
                         "GetValue:        (hidden: 12 bytes) (length 12, status 0)\n");

    // get asks for one text by name: it gives it raw.
    EXPECT_EQ(Run({"FILE", "get", "ApiToken", "CurrentValue"}).out, "tok_3f9a61c2\n");
    EXPECT_EQ(RunJson({"FILE", "get", "ApiToken", "value", "--json"})["value"], "tok_3f9a61c2");
}

// The value typed on the command line must not come back in the output of set for an encrypted
// parameter, whether in the call, the write or the answer read afterwards. The file must still
// receive it in full.
TEST_F(AttrhostTest, SetDoesNotEchoAnEncryptedParametersNewValue) {
    struct Case {
        std::vector<std::string> args;
        // True when the new value must not appear anywhere in standard output, false when it must.
        bool bHidden;
        int status;
        std::string fragment;
    };
    // With --len 5 two numbers appear: 7 is the size of the hidden text and 5 the length passed on
    // to the call. Description holds no value and PricingServer is not encrypted, so both are
    // echoed without --reveal.
    const Case cases[] = {
        {{"ApiToken", "CurrentValue", "tok_new"},
         true,
         0,
         "SetAttrib(\"CurrentValue\", (hidden: 7 bytes), 7) = 0\n"
         "  the plug-in wrote CurrentValue = (hidden: 7 bytes) to the section (status 0)\n"
         "GetAttrib(\"CurrentValue\") now gives (hidden: 7 bytes)\n"},
        {{"ApiToken", "defaultvalue", "tok_new"}, true, 0, "now gives (hidden: 7 bytes)"},
        {{"ApiToken", "Val", "tok_new", "--len", "5"},
         true,
         1,
         "SetAttrib(\"Val\", (hidden: 7 bytes), 5) = 0"},
        {{"ApiToken", "CurrentValue", "tok_new", "--reveal"}, false, 0, "now gives \"tok_new\""},
        {{"ApiToken", "Description", "tok_new"}, false, 0, "now gives \"tok_new\""},
        {{"PricingServer", "CurrentValue", "tok_new"}, false, 0, "now gives \"tok_new\""},
        {{"ApiToken", "CurrentValue", "tok_new", "--json"}, true, 0, "\"hidden\": true"},
    };
    for (const Case &c : cases) {
        WriteAll(m_file, m_example);
        std::vector<std::string> args = {"FILE", "set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result result = Run(args);
        EXPECT_EQ(result.status, c.status) << result.err;
        // Comparing the absence with the flag checks both directions: a leaked value fails the
        // hidden cases, and one hidden without need fails the others.
        EXPECT_EQ(result.out.find("tok_new") == std::string::npos, c.bHidden) << result.out;
        EXPECT_NE(result.out.find(c.fragment), std::string::npos) << result.out;
    }
    // The file holds what was set, hidden or not.
    WriteAll(m_file, m_example);
    Run({"FILE", "set", "ApiToken", "CurrentValue", "tok_new"});
    // The comparison with the file shows that the hiding concerns the printed text alone and never
    // reaches what is saved.
    EXPECT_EQ(ReadAll(m_file), Replaced(m_example, "tok_3f9a61c2", "tok_new"));

    // A refused save names the key, never the value it could not hold.
    WriteAll(m_file, m_example);
    // The value has a line break, which a settings file cannot hold. Its two halves and the break
    // make the 7 bytes that the message reports.
    Result refused = Run({"FILE", "set", "ApiToken", "CurrentValue", "tok\nnew"});
    EXPECT_EQ(refused.status, 2);
    // The search is for the first half alone, so it also finds the value printed with its line
    // break escaped.
    EXPECT_EQ(refused.out.find("tok"), std::string::npos) << refused.out;
    EXPECT_EQ(refused.err.find("tok"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("[ApiToken] CurrentValue: a value with a line break (7 bytes) "
                               "cannot be held in a settings file"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(ReadAll(m_file), m_example);
}

// Runs each wrong command twice, plain and with --json. Every one must exit with 2, print a single
// line that starts with the program's name, and leave the file and its folder as they were.
TEST_F(AttrhostTest, ErrorsSayWhatIsWrongOnceAndLeaveTheFileAlone) {
    // The closing bracket is missing, so LineOf is given "[Region" when the expected line number
    // is worked out.
    const std::string syntax = Replaced(m_example, "[Region]", "[Region");
    // The second section becomes a duplicate of the first in another case, which shows that
    // section names are compared without regard to case. LineOf does regard it, so it can still
    // find each of the two headers.
    const std::string duplicate = Replaced(m_example, "[PriceGrid]", "[orderlines]");
    std::string fifo = m_dir + "/fifo.ini";
    // Opening a FIFO to read waits until someone opens it to write. A program that did not look at
    // the kind of file first would hang here until the fixture's one-minute alarm ends it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        std::string content; // the file's text for this case ("": the example)
        std::string fragment;
    };
    // Groups of cases: files that cannot be settings files, errors in the text, unknown names,
    // wrong command lines, numbers with a blank or a plus sign, missing files, and plug-ins that
    // do not load. Names with control characters must be shown escaped, so that a message stays on
    // one line. The ELF text is split after \x7f because the E that follows would be read as
    // another hex digit, and its length of 6 is its count of bytes.
    const Case cases[] = {
        {{m_dir + "/missing.ini", "list"}, "", "missing.ini: cannot read: No such file"},
        {{m_dir, "list"}, "", " is a folder, not a settings file"},
        {{fifo, "list"}, "", "fifo.ini is a FIFO, not a settings file"},
        {{fifo, "set", "Region", "Prompt", "x"}, "", "fifo.ini is a FIFO, not a settings file"},
        {{"/dev/zero", "keys"}, "", "/dev/zero is a device, not a settings file"},
        {{"FILE", "list"},
         syntax,
         "parameters.ini:" + std::to_string(LineOf(syntax, "[Region")) +
             ": the section header has no ']'"},
        {{"FILE", "show", "Region"},
         duplicate,
         "parameters.ini:" + std::to_string(LineOf(duplicate, "[orderlines]")) +
             ": duplicate section [orderlines] (first at line " +
             std::to_string(LineOf(duplicate, "[OrderLines]")) + ")"},
        {{"FILE", "list"},
         "\xEF\xBB\xBF" + Replaced(m_example, "# Parameters", "! Parameters"),
         "parameters.ini:1: expected a key"},
        {{"FILE", "list"},
         std::string("\x7f"
                     "ELF\x02\x01",
                     6),
         "(a settings file is text: one [section] per parameter)"},
        {{"FILE", "show", "Nope"}, "", "no parameter [Nope] in " + m_file + "\n"},
        {{"FILE", "set", "Nope", "CurrentValue", "x"}, "", "no parameter [Nope] in " + m_file},
        {{"FILE", "show", "No\x1bpe"}, "", "no parameter [\"No\\x1bpe\"] in " + m_file},
        {{"FILE", "frob"}, "", "unknown command frob"},
        {{"FILE"}, "", "no command given"},
        {{}, "", "no settings FILE given"},
        {{"list"}, "", "no settings FILE given before the command list"},
        {{"FILE", "get", "Region"}, "", "KEY is required (usage: attrhost FILE get PARAM KEY)"},
        {{"FILE", "keys", "extra"}, "", "unexpected argument extra"},
        {{"FILE", "show"},
         "",
         "show needs a PARAM or --all (usage: attrhost FILE show [PARAM] [--all] [--reveal])"},
        {{"FILE", "show", "Region", "--all"}, "", "show takes a PARAM or --all, not both"},
        {{"--plugin", "", "FILE", "list"}, "", "--plugin needs a PATH, not an empty word"},
        {{"FILE", "add", "New", "--id", " 9", "--type", "Text"}, "", "--id must be"},
        {{"FILE", "add", "New", "--id", "+9", "--type", "Text"}, "", "--id must be"},
        {{"FILE", "add", "New", "--id", "9", "--type", "Text", "--mode", " 1"}, "", "--mode"},
        {{"FILE", "set", "Region", "Prompt", "x", "--len", "+1"}, "", "--len must be"},
        {{"FILE", "set", "Region", "Prompt", "x", "--wait", " 1"}, "", "--wait must be"},
        {{m_dir + "/new.ini", "add", "New", "--id", "9", "--type", "Text"},
         "",
         m_dir + "/new.ini does not exist (--create makes it)"},
        {{m_dir + "/new.ini", "set", "Region", "Prompt", "x"},
         "",
         "new.ini does not exist (attrhost FILE add PARAM --id N --type TYPE --create makes it)"},
        {{m_dir + "/new\n.ini", "list"}, "", m_dir + "/new\\n.ini: cannot read"},
        {{m_dir + "/new\n.ini", "remove", "Region"},
         "",
         "\"" + m_dir + "/new\\n.ini\" does not exist"},
        {{"FILE", "list", "--frob"}, "", "unknown option --frob"},
        {{"FILE", "list", "--len", "3"}, "", "list takes no --len"},
        {{"FILE", "set", "Region", "Prompt", "x", "--len", "many"}, "", "--len"},
        {{"FILE", "set", "Region", "Prompt", "x", "--wait", "soon"}, "", "--wait"},
        {{"-", "set", "Region", "Prompt", "x"}, "", "a writing command needs a FILE"},
        {{"FILE", "add", "New", "--id", "9"}, "", "add needs --type TYPE (usage"},
        {{"FILE", "add", "New"}, "", "add needs --id N and --type TYPE (usage"},
        {{"FILE", "add", "region", "--id", "9", "--type", "Text"},
         "",
         "[region] is already a parameter of the file"},
        {{"FILE", "add", "New", "--id", "4", "--type", "Text"},
         "",
         "@id 4 is already the id of [PricingServer]"},
        {{"FILE", "remove", "Nope"}, "", "no parameter [Nope] in " + m_file},
        {{"--plugin", m_root + "/none.so", "FILE", "list"}, "", "cannot load the plug-in"},
        {{"--plugin", ATTRHOST_NOT_A_PLUGIN, "FILE", "list"},
         "",
         "is not the plug-in: it does not export CustomizationPPInit"},
        {{"FILE", "set", "Region", "Description", "two\nlines"},
         "",
         "not saved: [Region] Description: a value with a line break (9 bytes) cannot be held "
         "in a settings file; the file is unchanged"},
    };
    // A case without content of its own runs on the example. The file is written anew each time,
    // and the same content is what it must hold afterwards.
    for (const Case &c : cases) {
        std::string content = c.content.empty() ? m_example : c.content;
        WriteAll(m_file, content);
        Result result = Run(c.args);
        EXPECT_EQ(result.status, 2) << c.fragment << "\n" << result.err;
        // rfind with position 0 tests for a prefix: it can match at the start or not at all.
        EXPECT_EQ(result.err.rfind("attrhost: ", 0), 0u) << result.err;
        EXPECT_EQ(Lines(result.err).size(), 1u) << "one message: " << result.err;
        EXPECT_NE(result.err.find(c.fragment), std::string::npos) << result.err;
        EXPECT_EQ(ReadAll(m_file), content) << c.fragment;
        std::vector<std::string> entries = FolderEntries(m_dir);
        // Sorted so that the comparison does not depend on the order in which the folder is read.
        // The FIFO made above belongs to the expected entries, and new.ini must not have come into
        // being.
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, (std::vector<std::string>{"fifo.ini", "parameters.ini"})) << c.fragment;
        // Under --json the same error is one object as well, the status the same.
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        Result asJson = Run(args);
        EXPECT_EQ(asJson.status, 2) << c.fragment;
        // The option adds the object on standard output and takes nothing away: standard error
        // must be the same text as without it.
        EXPECT_EQ(asJson.err, result.err) << c.fragment;
        // The false makes parse return a discarded value instead of throwing. That value is no
        // object, so the assertion below fails and prints the output.
        json error = json::parse(asJson.out, nullptr, false);
        ASSERT_TRUE(error.is_object() && error.size() == 1 && error.contains("error"))
            << asJson.out;
        const json &fields = error["error"];
        // The second condition allows a string or null for the file: for any other type both sides
        // would differ. The line is null or a number without sign.
        EXPECT_TRUE(fields["message"].is_string() &&
                    fields["file"].is_string() == !fields["file"].is_null() &&
                    (fields["line"].is_null() || fields["line"].is_number_unsigned()))
            << fields.dump();
        // The message in the object leaves out the file and line, so it must be a part of the
        // printed line and need not be the whole of it.
        EXPECT_NE(result.err.find(fields["message"].get<std::string>()), std::string::npos)
            << fields.dump();
        EXPECT_EQ(ReadAll(m_file), content) << c.fragment;
    }
}

// What a script reads of an error under --json: the message without the place, and the file
// and line apart.
TEST_F(AttrhostTest, AnErrorUnderJsonIsOneObjectWithItsFileAndLine) {
    struct Case {
        std::vector<std::string> args;
        std::string content, input;
        json expected;
    };
    // A name with a blank in it is a fault of the text, so this case has a line to report, and
    // LineOf works it out from the changed text.
    const std::string bad = Replaced(m_example, "[Region]", "[Region two]");
    // Each kind of place is covered: a file with a line, a file without one, neither of them, and
    // standard input with the line of the batch. In the batch case the first line is sound, so the
    // 2 shows that lines are counted from 1.
    const Case cases[] = {
        {{"FILE", "list"},
         bad,
         "",
         {{"message", "a section name cannot hold a blank: \"Region two\" (a section name is 1 or "
                      "more of A-Z a-z 0-9 _ . -, such as [Region_two])"},
          {"file", m_file},
          {"line", LineOf(bad, "[Region two]")}}},
        {{"FILE", "show", "Nope"},
         "",
         "",
         {{"message", "no parameter [Nope] in " + m_file}, {"file", m_file}, {"line", nullptr}}},
        {{"FILE", "frob"},
         "",
         "",
         {{"message", "unknown command frob (the commands are list, show, get, value, keys, "
                      "attrs, set, add, remove, unset, batch, check, import)"},
          {"file", nullptr},
          {"line", nullptr}}},
        {{"FILE", "batch"},
         "",
         "set Region Prompt x\nset Region Prompt \"open\n",
         {{"message", "standard input line 2: a double quote is not closed"},
          {"file", "standard input"},
          {"line", 2}}},
        {{"FILE", "--frob", "--json"},
         "",
         "",
         {{"message", "unknown option --frob"}, {"file", nullptr}, {"line", nullptr}}},
    };
    for (const Case &c : cases) {
        WriteAll(m_file, c.content.empty() ? m_example : c.content);
        std::vector<std::string> args = c.args;
        // The last case already holds --json and now has it twice. It shows that the option is
        // honoured even when the command line itself is at fault.
        args.push_back("--json");
        Result result = Run(args, c.input);
        EXPECT_EQ(result.status, 2) << result.err;
        // The whole document is compared, so nothing else may stand beside the error object.
        EXPECT_EQ(json::parse(result.out, nullptr, false), json({{"error", c.expected}}))
            << result.out;
    }
}

// The reading commands take -q too: nothing is printed, the exit status tells.
TEST_F(AttrhostTest, TheReadingCommandsAnswerByTheirStatusAloneWhenQuiet) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // Both spellings of the option are tried. Quiet silences the answer and not the complaint: the
    // last case still explains itself on standard error, with status 1.
    const Case cases[] = {
        {{"FILE", "list", "-q"}, 0, ""},
        {{"FILE", "get", "OrderLines", "ParamName", "--quiet"}, 0, ""},
        {{"FILE", "show", "--all", "-q"}, 0, ""},
        {{"FILE", "check", "-q"}, 0, ""},
        {{"FILE", "get", "Region", "Colour", "-q"},
         1,
         "attrhost: [Region] gives no text for Colour: GetAttrib answers only the object's "
         "thirteen keys (see keys and show), and this is not one of them (attrs shows what the "
         "section holds)\n"},
    };
    for (const Case &c : cases) {
        Result result = Run(c.args);
        EXPECT_EQ(result.status, c.status) << c.args[1] << result.err;
        // Empty for success as well, so a script has to go by the status.
        EXPECT_EQ(result.out, "") << c.args[1];
        EXPECT_EQ(result.err, c.err) << c.args[1];
    }
}

// attrs lists the section's Scope, which get cannot give: it says why, truly.
TEST_F(AttrhostTest, GetSaysWhyAKeyTheSectionHoldsGivesNoText) {
    // Makes sure first that the section really holds Scope; otherwise the explanation below would
    // be checked against a key that is not there.
    Result attrs = Run({"FILE", "attrs", "OrderLines"});
    ASSERT_EQ(attrs.status, 0) << attrs.err;
    EXPECT_NE(attrs.out.find("Scope"), std::string::npos) << attrs.out;
    // Asked for in lower case: the message repeats the key as typed and then names the attribute
    // as the section spells it.
    Result scope = Run({"FILE", "get", "OrderLines", "scope"});
    EXPECT_EQ(scope.status, 1);
    EXPECT_EQ(scope.out, "");
    EXPECT_EQ(scope.err,
              "attrhost: [OrderLines] gives no text for scope: the object reads Scope from "
              "its section when it is made, but GetAttrib answers only its thirteen "
              "keys and Scope is not one of them (attrs shows the section's Scope)\n");
    // A shortened key gets its own explanation here. set does accept "val" for the value buffer,
    // so a user may well expect get to do the same.
    Result partial = Run({"FILE", "get", "Region", "val"});
    EXPECT_EQ(partial.status, 1);
    EXPECT_NE(partial.err.find("only under its whole name, \"value\""), std::string::npos)
        << partial.err;
}

// A plug-in may make no object, as the real one does when the host has no memory for it:
// every command that needs one says so in one line and leaves the file as it was. The
// host-side edits and the key list need no object.
TEST_F(AttrhostTest, APluginThatMakesNoObjectIsAnErrorForEveryCommandThatNeedsOne) {
    // The plug-in used here loads but makes no objects, so the commands get as far as asking it
    // for one.
    const std::string stub = ATTRHOST_PLUGIN_WITHOUT_OBJECTS;
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int status;
    };
    // Status 2 marks the commands that need an object. A dry run of set is among them, because the
    // plug-in decides what would be written. keys, add, remove and unset must work without one and
    // answer 0.
    const Case cases[] = {
        {{"list"}, "", 2},
        {{"show", "Region"}, "", 2},
        {{"show", "--all"}, "", 2},
        {{"list", "--json"}, "", 2},
        {{"show", "--all", "--json"}, "", 2},
        {{"get", "Region", "Prompt"}, "", 2},
        {{"value", "Region"}, "", 2},
        {{"attrs", "Region"}, "", 2},
        {{"attrs", "ApiToken", "--json"}, "", 2},
        {{"set", "Region", "Prompt", "p"}, "", 2},
        {{"set", "Region", "Prompt", "p", "--dry-run"}, "", 2},
        {{"batch"}, "set Region Prompt p\n", 2},
        {{"keys"}, "", 0},
        {{"add", "Discount", "--id", "7", "--type", "Number", "--dry-run"}, "", 0},
        {{"remove", "Region", "--dry-run"}, "", 0},
        {{"unset", "Region", "Direction", "--dry-run"}, "", 0},
    };
    for (const Case &c : cases) {
        // The plug-in is named before the file, so the command's own arguments follow unchanged.
        std::vector<std::string> args = {"--plugin", stub, "FILE"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result result = Run(args, c.input);
        EXPECT_EQ(result.status, c.status) << c.args[0] << ": " << result.err;
        if (c.status == 2) {
            // One line even for the commands that go through all parameters: the first object that
            // cannot be made ends the command.
            EXPECT_EQ(Lines(result.err).size(), 1u) << result.err;
            EXPECT_NE(result.err.find("the plug-in made no object for ["), std::string::npos)
                << result.err;
        }
        // Under --json standard output is the error alone, as one object: nothing a command
        // that answers for every parameter had begun to print.
        if (c.status == 2 && std::find(c.args.begin(), c.args.end(), "--json") != c.args.end()) {
            // parse accepts a single document, so an array begun before the error was met would
            // make it fail here.
            json document = json::parse(result.out, nullptr, false);
            EXPECT_TRUE(document.is_object() && document.contains("error"))
                << c.args[0] << ": " << result.out;
        }
        // Checked for the commands that succeed too; the writing ones among them are dry runs.
        EXPECT_EQ(ReadAll(m_file), m_example) << c.args[0];
        EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"parameters.ini"});
    }
}

// A copy of the program away from its build folder, as an installed one is, takes the plug-in
// from its own tree only: without one there it says where it looked, and never loads the one
// its build made, from a folder that on another machine may belong to anyone. The copy's tree
// has the host libraries in lib/, where it finds them relative to itself.
TEST_F(AttrhostTest, AProgramAwayFromItsBuildLoadsThePluginOnlyFromItsOwnTree) {
    const std::string tree = m_root + "/elsewhere";
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tree + "/bin").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tree + "/lib").c_str(), 0755), 0);
    // Run starts whatever m_program names, so from here on the copy is run. SetUp sets the member
    // again for the next test.
    m_program = tree + "/bin/attrhost";
    // The copy is written as plain bytes, so the chmod below has to make it executable.
    WriteAll(m_program, ReadAll(ATTRHOST_PROGRAM));
    ASSERT_EQ(chmod(m_program.c_str(), 0755), 0);
    const std::string plugin = ATTRHOST_PLUGIN;
    const std::string built = plugin.substr(0, plugin.rfind('/'));
    // Links are enough for the host libraries, since the test is about where the plug-in is looked
    // for. The plug-in is left out here on purpose and comes into the tree later.
    for (const char *pszName :
         {"libsettingsfile.so.1", "libsettingsbook.so", "libmemhub.so", "libportkit.so"})
        ASSERT_EQ(symlink((built + "/" + pszName).c_str(), (tree + "/lib/" + pszName).c_str()), 0);
    // The name keeps its leading slash, so it can be put straight after a folder: tree + "/lib" +
    // name.
    const std::string name = plugin.substr(plugin.rfind('/'));

    // Nothing in the copy's tree is the plug-in yet. The error must name the place beside the
    // program and must not mention the path in the build folder.
    Result alone = Run({"FILE", "list"});
    EXPECT_EQ(alone.status, 2) << alone.err;
    EXPECT_NE(alone.err.find("cannot load the plug-in " + tree + "/bin" + name), std::string::npos)
        << alone.err;
    EXPECT_EQ(alone.err.find(plugin), std::string::npos) << "the build's plug-in: " << alone.err;

    // Now the plug-in is in the tree's lib folder. The list must work and be the same as when the
    // built plug-in is named outright.
    WriteAll(tree + "/lib" + name, ReadAll(ATTRHOST_PLUGIN));
    Result withPlugin = Run({"FILE", "list"});
    EXPECT_EQ(withPlugin.status, 0) << withPlugin.err;
    EXPECT_EQ(withPlugin.out, Run({"--plugin", ATTRHOST_PLUGIN, "FILE", "list"}).out);
}

// The three bytes of the UTF-8 mark must not be taken for a part of the first line when reading,
// and must still be there after a save.
TEST_F(AttrhostTest, AByteOrderMarkIsReadAndKept) {
    std::string marked = "\xEF\xBB\xBF" + m_example;
    WriteAll(m_file, marked);
    Result list = Run({"FILE", "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    Result set = Run({"FILE", "set", "Region", "Prompt", "p"});
    EXPECT_EQ(set.status, 0) << set.err;
    // Region is the last section of the example, so an attribute added to it becomes the file's
    // last line. Other tests use the same shortcut for the expected text.
    EXPECT_EQ(ReadAll(m_file), marked + "Prompt = p\n");
}

// A file the caller may not write is refused before anything is done; root is held to the
// mode too, since it would otherwise replace a file nobody may write.
TEST_F(AttrhostTest, AReadOnlyFileIsRefused) {
    // The mode takes the write permission from everyone. Nothing restores it in the test: the
    // folder stays writable, which is what removing the file needs.
    ASSERT_EQ(chmod(m_file.c_str(), 0444), 0);
    Result result = Run({"FILE", "set", "Region", "Prompt", "p"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "attrhost: " + m_file + " is read-only\n");
    // No report of the set call may appear, as the refusal has to come before the plug-in is asked
    // to do anything.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(ReadAll(m_file), m_example);
    EXPECT_EQ(Run({"FILE", "list"}).status, 0) << "reading it is fine";
    // The dry run is allowed on the same file and shows the line that a save would add.
    Result dry = Run({"FILE", "set", "Region", "Prompt", "p", "--dry-run"});
    EXPECT_EQ(dry.status, 0) << "a dry run writes nothing: " << dry.err;
    EXPECT_NE(dry.out.find("+Prompt = p\n"), std::string::npos) << dry.out;
    EXPECT_EQ(ReadAll(m_file), m_example);
}

// Uses the fixture's limit on file size to make the write of the new text fail. The save must
// report the system's reason, keep the old text whole and remove what it had begun.
TEST_F(AttrhostTest, ASaveCutShortByAFailingWriteLeavesTheFileIntact) {
    // The new text is larger than the limit, so writing it fails part-way, as on a full
    // disk; attrhost, not its caller, keeps the limit's signal from killing it.
    std::string big(3000, 'x');
    // The old text alone must fit under the limit. Then it is the added value of 3000 bytes that
    // goes over it.
    ASSERT_LT(m_example.size(), 2048u);
    Result result = Run({"FILE", "set", "Region", "Description", big}, "", 2048);
    EXPECT_EQ(result.status, 2) << result.out << result.err;
    EXPECT_NE(result.err.find("not saved: cannot write the new text: File too large; the file "
                              "is unchanged"),
              std::string::npos)
        << result.err;
    // The old text must be intact down to the last byte, which rules out a save that writes over
    // the file in place.
    EXPECT_EQ(ReadAll(m_file), m_example);
    EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"parameters.ini"})
        << "nothing is left beside it";

    // Without the limit the same command saves.
    result = Run({"FILE", "set", "Region", "Description", big});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(ReadAll(m_file).find("Description = " + big + "\n"), std::string::npos);
}

// What a killed writer leaves is its lock file, half written: the next writer takes it over.
TEST_F(AttrhostTest, ALockFileAKilledWriterLeftIsTakenOver) {
    // The leftover holds half of the example. No process has it locked, so its mere existence must
    // not stop the next writer.
    WriteAll(m_file + ".lock", m_example.substr(0, m_example.size() / 2));
    Result result = Run({"FILE", "set", "Region", "Prompt", "p"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The half text in the lock file must not find its way into the saved file.
    EXPECT_EQ(ReadAll(m_file), m_example + "Prompt = p\n");
    EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"parameters.ini"});
}

// Writers killed at random moments of their save, by each signal that ends a program: the
// file is always the old text or the new one, the lock file holds no text, and no copy of the
// new text is left that anyone but the writer may read; a signal that can be caught leaves no
// copy at all.
TEST_F(AttrhostTest, AWriterKilledAtAnyMomentLeavesTheFileWholeAndNoCopy) {
    const std::string value(1 << 21, 'v'); // two MiB: the write takes a while
    const std::string saved = m_example + "Description = " + value + "\n";
    std::string program = ATTRHOST_PROGRAM;
    // A fixed seed gives the same series of delays in each run. When the signal meets the program
    // still depends on the machine.
    std::mt19937 random(20261218);
    for (int nSignal : {SIGKILL, SIGTERM, SIGINT, SIGHUP}) {
        for (int i = 0; i < 10; ++i) {
            WriteAll(m_file, m_example);
            pid_t pid = fork();
            if (pid == 0) {
                int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                execl(program.c_str(), program.c_str(), m_file.c_str(), "set", "Region",
                      "Description", value.c_str(), static_cast<char *>(nullptr));
                // Reached when execl fails. _exit ends the child at once, without running the test
                // program's exit handlers or flushing its buffered output a second time.
                _exit(127);
            }
            usleep(static_cast<useconds_t>(random() % 30000));
            kill(pid, nSignal);
            waitpid(pid, nullptr, 0);
            std::string after = ReadAll(m_file);
            // Both texts are accepted because the signal may come before or after the change. What
            // must not be seen is a mixture or a part.
            EXPECT_TRUE(after == m_example || after == saved)
                << "a file cut short by " << strsignal(nSignal) << ", try " << i;
            struct stat file;
            // The file's own mode is needed below to judge a copy that has already been given that
            // mode.
            ASSERT_EQ(stat(m_file.c_str(), &file), 0);
            for (const std::string &name : FolderEntries(m_dir)) {
                std::string path = m_dir + "/" + name;
                struct stat st;
                ASSERT_EQ(lstat(path.c_str(), &st), 0);
                if (name == "parameters.ini.lock") {
                    EXPECT_EQ(st.st_size, 0) << strsignal(nSignal) << ": the lock holds no text";
                } else if (name != "parameters.ini") {
                    // Killed between the last two steps, the copy has the file's own mode.
                    EXPECT_TRUE(
                        nSignal == SIGKILL &&
                        ((st.st_mode & 077) == 0 || (st.st_mode & 07777) == (file.st_mode & 07777)))
                        << strsignal(nSignal) << " left " << name << " of mode " << std::oct
                        << (st.st_mode & 07777);
                }
                // Clears the folder for the next try, so that anything found there belongs to the
                // process just stopped.
                if (name != "parameters.ini")
                    unlink(path.c_str());
            }
        }
    }
    // The next writer takes over whatever lock file was left.
    WriteAll(m_file, m_example);
    // The last try may have left nothing at all, so this checks that a writer gets through in
    // whatever state the folder was left.
    EXPECT_EQ(Run({"FILE", "set", "Region", "Prompt", "p"}).status, 0);
    EXPECT_EQ(ReadAll(m_file), m_example + "Prompt = p\n");
    EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"parameters.ini"});
}

// The test itself holds the lock that writers use. A set that may wait one second must then give
// up with status 2 and name the lock file, while a reader is not held back.
TEST_F(AttrhostTest, AWriterWaitsForAnotherThenGivesUp) {
    int fd = open((m_file + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // flock belongs to the open file and not to the process. The program opens the lock file by
    // itself, so its own request conflicts with this one.
    ASSERT_EQ(flock(fd, LOCK_EX), 0) << "as another attrhost changing the file would";
    Result result = Run({"FILE", "set", "Region", "Prompt", "p", "--wait", "1"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "attrhost: " + m_file + " is being changed by another process (" +
                              m_file + ".lock stayed locked for 1 s)\n");
    EXPECT_EQ(ReadAll(m_file), m_example);
    // list is run while the lock is still held.
    EXPECT_EQ(Run({"FILE", "list"}).status, 0) << "readers take no lock";
    // Closing the last descriptor of the open file releases the lock, so the same set succeeds
    // now. The lock file itself is still there at that moment.
    close(fd);
    EXPECT_EQ(Run({"FILE", "set", "Region", "Prompt", "p", "--wait", "1"}).status, 0);
}

// Two writers at once, each changing parameters of its own: every set that answered 0 is in
// the file at the end.
TEST_F(AttrhostTest, TwoWritersAtOnceLoseNoUpdate) {
    // The writers report their count in the exit status, which holds 0 to 255, so this number has
    // to stay below 256.
    const int kSets = 50;
    std::string text;
    // Makes a hundred sections, P0 to P99, with one attribute each, so that every set has a line
    // of its own to change.
    for (int i = 0; i < 2 * kSets; ++i)
        text += "[P" + std::to_string(i) + "]\n@id = " + std::to_string(i) +
                "\n@type = Text\nCurrentValue = old\n";
    WriteAll(m_file, text);
    std::string program = ATTRHOST_PROGRAM;
    pid_t writers[2];
    // Both writers are forked before either is waited for, so they run at the same time. The
    // parent goes on with the loop; the child stays in the body until its _exit.
    for (int w = 0; w < 2; ++w) {
        writers[w] = fork();
        if (writers[w] != 0)
            continue;
        // Each writer answers, in its exit status, how many of its sets answered 0.
        int nDone = 0;
        // The first writer takes 0 to 49 and the second 50 to 99. They never change the same
        // section, so a lost value can come only from one save writing over the other.
        for (int i = w * kSets; i < (w + 1) * kSets; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                std::string param = "P" + std::to_string(i), value = "new" + std::to_string(i);
                // A long wait, so that a set does not fail merely because the other writer is
                // busy. The null ends the argument list and needs its cast, since execl takes
                // variable arguments.
                execl(program.c_str(), program.c_str(), m_file.c_str(), "set", param.c_str(),
                      "CurrentValue", value.c_str(), "--wait", "30", static_cast<char *>(nullptr));
                _exit(127);
            }
            int wstatus = 0;
            waitpid(pid, &wstatus, 0);
            nDone += WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
        }
        // Ends the forked writer here. Without it the child would go on with the parent's checks
        // and with the tests that follow.
        _exit(nDone);
    }
    for (pid_t writer : writers) {
        int wstatus = 0;
        waitpid(writer, &wstatus, 0);
        EXPECT_TRUE(WIFEXITED(wstatus));
        // Has to come before the check of the file: a missing value counts as lost only if its set
        // answered 0.
        EXPECT_EQ(WEXITSTATUS(wstatus), kSets) << "every set answered 0";
    }
    std::string after = ReadAll(m_file);
    for (int i = 0; i < 2 * kSets; ++i) {
        // The whole section is searched for, with its bracket and its id: "[P1]" cannot match in
        // "[P10]", and the newline at the end keeps "new1" apart from "new10".
        std::string section = "[P" + std::to_string(i) + "]\n@id = " + std::to_string(i) +
                              "\n@type = Text\nCurrentValue = new" + std::to_string(i) + "\n";
        EXPECT_NE(after.find(section), std::string::npos) << "lost: P" << i;
    }
    EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"parameters.ini"});
}

// On Linux every write to /dev/full fails as if the disk were full. The program has to notice this
// although the text may sit in a buffer until the end, so a success status must not be settled
// before the output is really written.
TEST_F(AttrhostTest, AnAnswerThatCannotBeWrittenIsAnError) {
    for (const char *pszCommand : {"list", "keys"}) {
        Result result = Run({"FILE", pszCommand}, "", 0, "/dev/full");
        EXPECT_EQ(result.status, 2) << pszCommand;
        EXPECT_EQ(result.err, "attrhost: cannot write to standard output\n");
    }
    // The answer of a writing command comes after its save: the caller learns that it stands.
    Result set =
        Run({"FILE", "set", "PricingServer", "CurrentValue", "pricing2"}, "", 0, "/dev/full");
    // The status is 2 though the change was made, so the message has to tell the caller that the
    // file was saved. Without it a script might repeat the change.
    EXPECT_EQ(set.status, 2);
    EXPECT_EQ(set.err, "attrhost: cannot write to standard output (the file was saved)\n");
    EXPECT_EQ(ReadAll(m_file), Replaced(m_example, "= pricing.example.internal", "= pricing2"));
}

// A reader that went away before the answer: the save stands, and the caller is told so
// instead of the program dying of SIGPIPE without a word.
TEST_F(AttrhostTest, AReaderGoneAwayAfterASaveIsTold) {
    // The pipe takes the place of the fixture's output file, so this test starts the program
    // itself instead of through Run.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string errPath = m_root + "/stderr";
    std::string program = ATTRHOST_PROGRAM;
    // With the reading end closed in both processes, a write to the pipe raises SIGPIPE at once
    // instead of filling the pipe's buffer.
    close(fds[0]); // no reader before the program even starts
    pid_t pid = fork();
    if (pid == 0) {
        // An ignored signal stays ignored across exec. Setting the default makes sure that
        // surviving the write is the program's own doing and not inherited from whoever runs the
        // tests.
        signal(SIGPIPE, SIG_DFL);
        dup2(fds[1], 1);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        execl(program.c_str(), program.c_str(), m_file.c_str(), "set", "PricingServer",
              "CurrentValue", "pricing2", static_cast<char *>(nullptr));
        _exit(127);
    }
    // The parent has no use for the writing end; the child has its own copy as standard output.
    close(fds[1]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // Death by a signal is the failure this test looks for, and it is reported with the signal's
    // number. The checks that follow make sense only after a normal exit.
    ASSERT_TRUE(WIFEXITED(wstatus)) << "killed by signal " << WTERMSIG(wstatus);
    EXPECT_EQ(WEXITSTATUS(wstatus), 2);
    EXPECT_EQ(ReadAll(errPath), "attrhost: cannot write to standard output (the file was saved)\n");
    EXPECT_EQ(ReadAll(m_file), Replaced(m_example, "= pricing.example.internal", "= pricing2"));
}

// Runs each edit first as a dry run and then for real with the same words, and compares the whole
// file both times. The last part adds a parameter and removes it again, which must give the
// original text back.
TEST_F(AttrhostTest, AddRemoveAndUnsetEditTheFileAsAHostWould) {
    struct Case {
        std::vector<std::string> args;
        std::string from, to;
        std::string said;
    };
    // The text runs from the newline before Region's leading comment to the end of the file.
    // Removing the section must therefore take its comment along.
    const std::string region = m_example.substr(m_example.find("\n; None of the attributes"));
    // A new section comes after a blank line at the end, with its id, type and mode in that order.
    // remove prints the file's spelling of the section, while unset repeats the key as it was
    // typed.
    const Case cases[] = {
        {{"add", "Discount", "--id", "7", "--type", "Number", "--mode", "2"},
         "ComponentRuntimeValue = EMEA\n",
         "ComponentRuntimeValue = EMEA\n\n[Discount]\n@id = 7\n@type = Number\n@mode = 2\n",
         "added [Discount]  id 7, type \"Number\", mode 2"},
        {{"remove", "region"}, region, "", "removed [Region]"},
        {{"unset", "PricingServer", "isserver"},
         "IsServer = Yes\n",
         "",
         "unset [PricingServer] isserver"},
    };
    for (const Case &c : cases) {
        WriteAll(m_file, m_example);
        std::vector<std::string> args = {"FILE"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string expected = Replaced(m_example, c.from, c.to);
        // With --dry-run: the change as a diff, the file untouched.
        args.push_back("--dry-run");
        Result dry = Run(args);
        EXPECT_EQ(dry.status, 0) << dry.err;
        // The patch has the same name on both sides, as the change is made to the file in place.
        EXPECT_NE(dry.out.find("--- " + m_file + "\n+++ " + m_file + "\n@@ "), std::string::npos)
            << dry.out;
        EXPECT_EQ(ReadAll(m_file), m_example);
        // Takes --dry-run off again, so the second run is the same command for real.
        args.pop_back();
        Result result = Run(args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.said + "\nsaved " + m_file + "\n");
        EXPECT_EQ(ReadAll(m_file), expected) << c.args[0];
    }
    // The object of a parameter added reads as any other.
    WriteAll(m_file, m_example);
    // No mode is given, so the object reports 0. The type Table is one of those that get a queue,
    // which the object of a parameter just added must show as well.
    Run({"FILE", "add", "Discount", "--id", "7", "--type", "Table"});
    json list = RunJson({"FILE", "list", "--json"});
    EXPECT_EQ(
        list.back(),
        json({{"name", "Discount"}, {"id", 7}, {"type", "Table"}, {"mode", 0}, {"queue", true}}));
    // add then remove: the file as it was, byte for byte.
    EXPECT_EQ(Run({"FILE", "remove", "Discount"}).status, 0);
    // Both the section and the blank line that add put before it have to be gone.
    EXPECT_EQ(ReadAll(m_file), m_example);
}

// What a new user tries: a quiet writer, an unset of what is not there, a value that looks
// like an option, a file that does not exist yet.
TEST_F(AttrhostTest, TheWritingCommandsFollowTheUsualConventions) {
    // The expected text when the value is "-h". Its look must not make it a help option, neither
    // on the command line nor within a batch.
    const std::string prompt = Replaced(m_example, "ComponentRuntimeValue = EMEA\n",
                                        "ComponentRuntimeValue = EMEA\nPrompt = -h\n");
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string out, err;
        std::string after;
    };
    // The "--" ends the options, so the word after it is a plain value. For a key that is not
    // there, unset prints its reason with -q too: quiet leaves out the answer and not the
    // complaint.
    const Case cases[] = {
        {{"FILE", "set", "-q", "Region", "Prompt", "--", "-h"}, "", 0, "", "", prompt},
        {{"FILE", "--quiet", "batch"}, "set Region Prompt -- -h\n", 0, "", "", prompt},
        {{"FILE", "unset", "Region", "Prompt"},
         "",
         1,
         "",
         "attrhost: [Region] has no attribute \"Prompt\": nothing changed\n",
         m_example},
        {{"FILE", "unset", "Region", "Prompt", "-q"},
         "",
         1,
         "",
         "attrhost: [Region] has no attribute \"Prompt\": nothing changed\n",
         m_example},
    };
    for (const Case &c : cases) {
        WriteAll(m_file, m_example);
        Result result = Run(c.args, c.input);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(ReadAll(m_file), c.after);
    }

    // add --create makes the file; a dry run shows it and makes nothing. The patch names the
    // file escaped, so that a tab in the name cannot end its header line.
    const std::string made = m_dir + "/made\t.ini";
    // No mode was given, so the section that add writes has no mode line.
    const std::string section = "[Discount]\n@id = 7\n@type = Number\n";
    Result dry =
        Run({made, "add", "Discount", "--id", "7", "--type", "Number", "--create", "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    // The tab is shown as \t within quotes. Left raw it would end the name in the patch's header
    // line.
    EXPECT_EQ(dry.out.rfind("--- \"" + m_dir + "/made\\t.ini\"\n", 0), 0u) << dry.out;
    EXPECT_NE(dry.out.find("+@type = Number\n"), std::string::npos) << dry.out;
    // The dry run must not have made the file, and its lock must be gone.
    EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"parameters.ini"});
    Result created = Run({made, "add", "Discount", "--id", "7", "--type", "Number", "--create"});
    EXPECT_EQ(created.status, 0) << created.err;
    EXPECT_NE(ReadAll(made).find(section), std::string::npos) << ReadAll(made);
    // The name with the tab also has to work for reading, and the new file holds one section.
    EXPECT_EQ(RunJson({made, "list", "--json"}).size(), 1u);
}

// Follows one change through the patch: the header, the place of the hunk, the two changed lines,
// and finally the patch tool applying it. With --dry-run the report of the call moves to standard
// error, so that standard output can be saved as a patch.
TEST_F(AttrhostTest, ADryRunShowsTheChangeAsAPatchWouldApplyIt) {
    Result dry = Run({"FILE", "set", "PricingServer", "CurrentValue", "p2", "--dry-run"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    // Standard output is the patch alone; what the plug-in did is told on standard error.
    EXPECT_EQ(dry.out.rfind("--- " + m_file + "\n", 0), 0u) << dry.out;
    EXPECT_EQ(dry.err.rfind("SetAttrib(\"CurrentValue\", \"p2\", 2) = 0\n", 0), 0u) << dry.err;
    size_t nLine = LineOf(m_example, "CurrentValue = pricing.example.internal");
    std::string hunk =
        "@@ -" + std::to_string(nLine - 3) + ",7 +" + std::to_string(nLine - 3) + ",7 @@\n";
    EXPECT_NE(dry.out.find(hunk), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("\n-CurrentValue = pricing.example.internal\n+CurrentValue = p2\n"),
              std::string::npos)
        << dry.out;
    EXPECT_EQ(ReadAll(m_file), m_example);
    // Where patch is on the machine, it turns the file into what the change would save.
    if (system("command -v patch >/dev/null 2>&1") == 0) {
        // The patch is written to the root folder, so that the work folder still holds the
        // settings file alone.
        WriteAll(m_root + "/change.diff", dry.out);
        std::string command = "patch -s " + m_file + " " + m_root + "/change.diff";
        ASSERT_EQ(system(command.c_str()), 0);
        EXPECT_EQ(ReadAll(m_file), Replaced(m_example, "pricing.example.internal\n", "p2\n"));
    }
    // In JSON the patch is a string under "diff", and the answer that would go to standard error
    // is in the same document.
    json dryJson = RunJson({"FILE", "set", "Region", "Prompt", "p", "--dry-run", "--json"});
    EXPECT_NE(dryJson["diff"].get<std::string>().find("+Prompt = p\n"), std::string::npos);
    EXPECT_EQ(dryJson["result"]["status"], 0);
}

// A batch is read from standard input and saved once, after its last line. One line that fails
// leaves the file as it was, even when the lines before it were sound, and the message names that
// line.
TEST_F(AttrhostTest, ABatchAppliesEveryLineOrNone) {
    struct Case {
        std::string input;
        int status;
        std::string fragment; // in standard error for status 2
        bool bChanged;
    };
    // Most failing batches begin with a sound line, so an unchanged file shows that its effect was
    // dropped. The remove case shows that a line sees what the earlier ones did: Region is no
    // longer there for the second. A set that would end with status 1 by itself stops a batch with
    // 2. The text with the NUL needs its length of 52, since a string made from the literal alone
    // would end at the NUL.
    const Case cases[] = {
        {"set Region Prompt \"two words\"\n"
         "# a comment, and a blank line\n\n"
         "add Discount --id 7 --type Number\n"
         "set Discount Description \"  padded  \"\n"
         "unset Region Direction\n",
         0, "", true},
        {"set Region Prompt x\nset Region Colour y\n", 2,
         "standard input line 2: the object knows no key", false},
        {"set Region Prompt x\nset Region ParamName y\n", 2,
         "standard input line 2: set did not change the file (exit status 1); nothing saved",
         false},
        {"set Region Prompt \"x\n", 2, "standard input line 1: a double quote is not closed",
         false},
        {"set Region Prompt \"x\"\"\n", 2, "standard input line 1: a double quote is not closed",
         false},
        {"set Region Prompt \"x\"y\n", 2,
         "standard input line 1: a closing double quote must end its word", false},
        {"import x.ini\n", 2, "standard input line 1: not a writing command: import", false},
        {"list\n", 2, "standard input line 1: not a writing command: list", false},
        {"set Region Prompt x --json\n", 2, "--json holds for the whole batch", false},
        {"remove Region\nset Region Prompt x\n", 2,
         "standard input line 2: no parameter [Region] in " + m_file, false},
        // A word is cut at its NUL on the way to the plug-in: the line is refused whole.
        {std::string("set Region Prompt x\nadd \"Ev\0il\" --id 78 --type Text\n", 52), 2,
         "standard input line 2: a NUL byte", false},
        {"add Discount --id 7 --type Number --create\n", 2,
         "standard input line 1: --create holds for the whole batch", false},
    };
    for (const Case &c : cases) {
        WriteAll(m_file, m_example);
        Result result = Run({"FILE", "batch"}, c.input);
        EXPECT_EQ(result.status, c.status) << c.input << result.err;
        if (c.status == 2) {
            EXPECT_NE(result.err.find(c.fragment), std::string::npos) << result.err;
        }
        // Here it is enough to know whether the file changed at all; the exact text of the good
        // batch is compared below.
        EXPECT_EQ(ReadAll(m_file) != m_example, c.bChanged) << c.input;
        EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"parameters.ini"});
    }
    WriteAll(m_file, m_example);
    // Runs the first case once more to compare its result byte for byte.
    Result done = Run({"FILE", "batch"}, cases[0].input);
    // The expected text is put together in two steps: the Direction line goes away, then Prompt
    // and the new section follow the last line of Region. The comment and the blank line of the
    // batch leave no trace in the file.
    std::string expected = Replaced(m_example, "Direction = Output\n", "");
    expected = Replaced(expected, "ComponentRuntimeValue = EMEA\n",
                        "ComponentRuntimeValue = EMEA\nPrompt = two words\n\n[Discount]\n@id = "
                        "7\n@type = Number\nDescription = \"  padded  \"\n");
    EXPECT_EQ(ReadAll(m_file), expected);
    // The line about the save comes last, after the answers of all the batch's lines.
    EXPECT_EQ(Lines(done.out).back(), "saved " + m_file);

    // A value with both blanks and quotes: within the quotes a doubled quote is a quote.
    struct Quoted {
        const char *pszWord;
        std::string value;
    };
    // In """" the outer pair encloses the word and the inner two make one quote. A backslash is an
    // ordinary character, so it does not protect the closing quote after it: the last word ends in
    // a backslash and the quote still closes it.
    const Quoted quoted[] = {
        {"\"say \"\"hi\"\" twice\"", "say \"hi\" twice"},
        {"\"\"\"\"", "\""},
        {"\"  \"\"edge\"\"  \"", "  \"edge\"  "},
        {"C:\\dir\\", "C:\\dir\\"},
        {"\"C:\\my dir\\\"", "C:\\my dir\\"},
    };
    for (const Quoted &q : quoted) {
        WriteAll(m_file, m_example);
        Result set = Run({"FILE", "batch"}, std::string("set Region Prompt ") + q.pszWord + "\n");
        ASSERT_EQ(set.status, 0) << q.pszWord << set.err;
        // Reading the value back in a new process checks the whole way: the batch's quoting, the
        // quoting in the file and its removal on reading. get prints the bare text, so blanks at
        // the edges count.
        Result got = Run({"FILE", "get", "Region", "Prompt"});
        EXPECT_EQ(got.out, q.value + "\n") << q.pszWord;
    }
}

// What a script reads of a writing command: its answer under "result", a batch's being its
// lines' answers in order, and whether the file was saved or, for a dry run, the patch.
TEST_F(AttrhostTest, TheWritingCommandsAnswerInJson) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int status;
        json expected;
    };
    // Shared by two cases, because a batch must give for its add line the same object that add
    // gives alone.
    const json kAdded = {{"name", "NewOne"}, {"id", 9}, {"type", "Text"}, {"mode", 2}};
    // "saved" is replaced by "diff" in a dry run, and a change that did not happen carries a
    // "why". Setting Type shows the difference between a call and its effect: its status is 0, yet
    // nothing was written, "now" is still the old type and the patch is empty. A batch has an
    // array of answers under "result", a single command one object.
    const Case cases[] = {
        {{"add", "NewOne", "--id", "9", "--type", "Text", "--mode", "2"},
         "",
         0,
         {{"result", kAdded}, {"saved", true}}},
        {{"remove", "PriceGrid"}, "", 0, {{"result", {{"name", "PriceGrid"}}}, {"saved", true}}},
        {{"unset", "PricingServer", "Prompt"},
         "",
         0,
         {{"result", {{"name", "PricingServer"}, {"key", "Prompt"}}}, {"saved", true}}},
        {{"unset", "PricingServer", "Nope"},
         "",
         1,
         {{"result", {{"name", "PricingServer"}, {"key", "Nope"}, {"why", "no such attribute"}}},
          {"saved", false}}},
        {{"set", "PricingServer", "Type", "Other", "--dry-run"},
         "",
         1,
         {{"result",
           {{"name", "PricingServer"},
            {"key", "Type"},
            {"value", {{"value", "Other"}, {"hidden", false}, {"length", 5}}},
            {"length", 5},
            {"status", 0},
            {"written", json::array()},
            {"now", {{"value", "Text"}, {"hidden", false}, {"length", 4}}},
            {"why", "the object does not write Type"}}},
          {"diff", ""}}},
        {{"batch"},
         "add NewOne --id 9 --type Text --mode 2\nremove PriceGrid\n",
         0,
         {{"result", {kAdded, {{"name", "PriceGrid"}}}}, {"saved", true}}},
    };
    for (const Case &c : cases) {
        WriteAll(m_file, m_example);
        // The option stands before the command here, while other tests put it at the end.
        std::vector<std::string> args = {"FILE", "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(RunJson(args, c.status, c.input), c.expected) << c.args[0];
    }
}

// Other programs' INI files, as import takes them: a sound one becomes the settings file,
// each of the others is refused with every problem at once and nothing written.
TEST_F(AttrhostTest, ImportMakesASettingsFileOrTellsEveryProblemOfTheSource) {
    const std::string dialects = ATTRPLUG_DIALECTS;
    // Not there yet: the refused imports must not make it, and the good one does.
    const std::string made = m_dir + "/made.ini";
    struct Case {
        const char *pszSource;
        size_t nProblems;
    };
    // The number of problems to be told for each source. All of them have to come in one run, so a
    // program that stopped at the first would fail here.
    const Case cases[] = {
        {"tox.ini", 3},  {"setup.cfg", 4}, {"gitconfig", 2},      {"php.ini", 2},
        {"smb.conf", 6}, {"my.cnf", 2},    {"backup.service", 2}, {"viewer.desktop", 3},
    };
    for (const Case &c : cases) {
        const std::string source = dialects + "/" + c.pszSource;
        Result result = Run({made, "import", source});
        EXPECT_EQ(result.status, 2) << c.pszSource;
        EXPECT_EQ(result.out, "");
        std::vector<std::string> lines = Lines(result.err);
        // One line for each problem, and each names the source and not the target, since the
        // source is what has to be mended.
        EXPECT_EQ(lines.size(), c.nProblems) << result.err;
        for (const std::string &line : lines)
            EXPECT_EQ(line.rfind("attrhost: " + source + ":", 0), 0u) << line;
        EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"parameters.ini"}) << "nothing";
        // The error object keeps the fields of a single error and adds the list. Its message and
        // line must be those of the first problem, so a reader that knows nothing of the list
        // still gets a useful error.
        json error = RunJson({made, "import", source, "--json"}, 2)["error"];
        EXPECT_EQ(error["problems"].size(), c.nProblems) << c.pszSource;
        EXPECT_EQ(error["file"], source);
        EXPECT_EQ(error["problems"][0],
                  json({{"message", error["message"]}, {"file", source}, {"line", error["line"]}}));
    }

    // The sound source. Its two sections are numbered from the given first id, so they get 40 and
    // 41.
    const std::string pip = dialects + "/pip.conf";
    Result imported = Run({made, "import", pip, "--first-id", "40", "--type", "Text"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, "imported " + pip + " into " + made +
                                ": 2 sections, @id 40 to 41, @type \"Text\"\nsaved " + made + "\n");
    // The expected file is the source with an id and a type line after each section header.
    // Everything else, comments included, must come over unchanged.
    std::string text = Replaced(ReadAll(pip), "[global]\n", "[global]\n@id = 40\n@type = Text\n");
    text = Replaced(text, "[install]\n", "[install]\n@id = 41\n@type = Text\n");
    EXPECT_EQ(ReadAll(made), text);
    std::vector<std::string> entries = FolderEntries(m_dir);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"made.ini", "parameters.ini"}))
        << "no lock file, no temporary";
    Result listed = Run({made, "list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("install"), std::string::npos) << listed.out;

    // "-" stands for standard input, which cannot be saved to, so it is refused as the target.
    Result piped = Run({"-", "import", pip});
    EXPECT_EQ(piped.status, 2);
    EXPECT_EQ(piped.err, "attrhost: a writing command needs a FILE, not standard input\n");

    // What is there stays unless --replace; a dry run shows the change and writes nothing.
    Result again = Run({made, "import", pip});
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(again.err,
              "attrhost: " + made + " is there already: not replaced (--replace replaces it)\n");
    EXPECT_EQ(ReadAll(made), text);
    // Without --first-id the numbering starts at 1, so the patch turns 40 into 1. The file on disk
    // must keep 40 after the dry run.
    Result dry = Run({made, "import", pip, "--replace", "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("-@id = 40\n+@id = 1\n"), std::string::npos) << dry.out;
    EXPECT_EQ(ReadAll(made), text);
    // The target is a folder. --replace must not treat what it cannot read as empty and show a
    // patch that adds the whole text; the error has to come before any output.
    Result unreadable = Run({m_dir, "import", pip, "--replace", "--dry-run"});
    EXPECT_EQ(unreadable.status, 2) << "a file that cannot be read is no empty file";
    EXPECT_EQ(unreadable.err,
              "attrhost: " + m_dir + ": cannot read: " + std::strerror(EISDIR) + "\n");
    EXPECT_EQ(unreadable.out, "");
    // The same import without --dry-run. The first id and the type are reported although neither
    // was given, which shows the defaults, 1 and Text.
    json replaced = RunJson({made, "import", pip, "--replace", "--json"});
    EXPECT_EQ(
        replaced,
        json(
            {{"result",
              {{"source", pip}, {"file", made}, {"sections", 2}, {"firstId", 1}, {"type", "Text"}}},
             {"saved", true}}));
    EXPECT_NE(ReadAll(made).find("[global]\n@id = 1\n"), std::string::npos);
}

// Where other commands stop at a fault in the file, check lists them all on standard output.
// Status 2 then means that problems were found, and standard error stays empty because the check
// itself did its work.
TEST_F(AttrhostTest, CheckTellsEveryProblemOfTheFileOneALine) {
    Result sound = Run({"FILE", "check"});
    EXPECT_EQ(sound.status, 0) << sound.err;
    EXPECT_EQ(sound.out, m_file + ": no problems\n");
    EXPECT_EQ(RunJson({"FILE", "check", "--json"}), json::array());

    // Puts three faults of different kinds into the text: a blank in a section name, an indented
    // continuation line, and an id used twice. The added line moves the later ones down, so the
    // line numbers are worked out from the changed text.
    std::string broken = Replaced(m_example, "[Region]", "[Region two]");
    broken = Replaced(broken, "Direction = Input\n", "Direction = Input\n  and output\n");
    broken = Replaced(broken, "@id = 2\n", "@id = 1\n");
    WriteAll(m_file, broken);
    Result result = Run({"FILE", "check"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "");
    // The problems are expected in the order of their lines, though they were put in in another.
    // The second id is searched for together with the type line below it, because "@id = 1" alone
    // would find the first section's.
    const std::vector<std::string> expected = {
        m_file + ":" + std::to_string(LineOf(broken, "  and output")) +
            ": continuation lines are not part of this format",
        m_file + ":" + std::to_string(LineOf(broken, "@id = 1\n@type = Spreadsheet")) +
            ": @id 1 of [PriceGrid] is already the id of [OrderLines]",
        m_file + ":" + std::to_string(LineOf(broken, "[Region two]")) +
            ": a section name cannot hold a blank",
    };
    std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), expected.size()) << result.out;
    // Compared as prefixes, since a message may go on with advice after the part given here.
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i];
    // The status is 2 as in the plain form, and the list has the same order: index 2 is the
    // section name with the blank.
    json list = RunJson({"FILE", "check", "--json"}, 2);
    ASSERT_EQ(list.size(), expected.size());
    EXPECT_EQ(list[2]["file"], m_file);
    EXPECT_EQ(list[2]["line"], LineOf(broken, "[Region two]"));
    EXPECT_EQ(list[2]["message"].get<std::string>().rfind("a section name cannot hold", 0), 0u);
    // Standard input, named so.
    Result piped = Run({"-", "check"}, broken);
    // With no file name to show, each problem is placed in "standard input".
    EXPECT_EQ(piped.status, 2);
    EXPECT_EQ(Lines(piped.out).size(), expected.size());
    EXPECT_EQ(piped.out.rfind("standard input:", 0), 0u) << piped.out;
    // A file that cannot be read is an error, not a problem of its text.
    Result missing = Run({m_dir + "/missing.ini", "check"});
    // The same status as for problems found, so the streams tell them apart: here standard output
    // is empty and the reason is on standard error.
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              "attrhost: " + m_dir + "/missing.ini: cannot read: No such file or directory\n");
    EXPECT_EQ(ReadAll(m_file), broken) << "check writes nothing";
}

// Help and version have to answer without a usable file or a command that could run, and always
// with status 0. Each command's usage line is compared from its first word.
TEST_F(AttrhostTest, EveryCommandHasHelpAndTheProgramItsVersion) {
    Result top = Run({"--help"});
    EXPECT_EQ(top.status, 0);
    EXPECT_NE(top.out.find("Usage: attrhost [options] FILE COMMAND"), std::string::npos) << top.out;
    EXPECT_NE(top.out.find("Exit status: 0 done"), std::string::npos);
    // The commands with their usage. A new command or option has to be entered here by hand, as
    // the list is not read from the program.
    const std::pair<const char *, const char *> usages[] = {
        {"list", "FILE list"},
        {"show", "FILE show [PARAM] [--all] [--reveal]"},
        {"get", "FILE get PARAM KEY"},
        {"value", "FILE value PARAM [--refresh] [--reveal]"},
        {"keys", "FILE keys"},
        {"attrs", "FILE attrs PARAM [--reveal]"},
        {"set", "FILE set PARAM KEY VALUE [--len N] [--reveal]"},
        {"add", "FILE add PARAM --id N --type TYPE [--mode M] [--create]"},
        {"remove", "FILE remove PARAM"},
        {"unset", "FILE unset PARAM KEY"},
        {"batch", "FILE batch [--create]"},
        {"check", "FILE check"},
        {"import", "FILE import SOURCE [--type TYPE] [--first-id N] [--replace]"},
    };
    for (const auto &[pszCommand, pszUsage] : usages) {
        // Help may be asked for after the file and command, before the command, or after a command
        // without a file; each form must give the same usage.
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"FILE", pszCommand, "--help"},
              std::vector<std::string>{"-h", pszCommand},
              std::vector<std::string>{pszCommand, "--help"}}) {
            Result result = Run(args);
            EXPECT_EQ(result.status, 0) << pszCommand << result.err;
            // The common options are written as one " [options]" at the end, after those of the
            // command itself.
            EXPECT_EQ(
                result.out.rfind(std::string("Usage: attrhost ") + pszUsage + " [options]", 0), 0u)
                << result.out;
        }
    }
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--version"},
          std::vector<std::string>{"FILE", "list", "--version"}}) {
        Result version = Run(args);
        EXPECT_EQ(version.status, 0) << version.err;
        // The plug-in this build made lays out its objects as this build's compiler does.
        const std::string head = "attrhost " ATTRHOST_VERSION "\nplug-in ";
        const std::string tail = ": objects in the Itanium C++ ABI\n";
        // The text is checked at its two ends. What stands between them describes the plug-in and
        // is left open.
        EXPECT_EQ(version.out.rfind(head, 0), 0u) << version.out;
        // The size must be greater than both ends together, so the description between them cannot
        // be empty. It is tested first because the subtraction in compare would wrap around for a
        // text shorter than the tail.
        EXPECT_TRUE(version.out.size() > head.size() + tail.size() &&
                    version.out.compare(version.out.size() - tail.size(), tail.size(), tail) == 0)
            << version.out;
    }
    // A plug-in that does not load leaves the version shown, and says why.
    Result none = Run({"--version", "--plugin", "no-such-plugin"});
    // The version of the program is known without the plug-in, so failing to load it is told in
    // the answer and does not change the status.
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(
        none.out.rfind("attrhost " ATTRHOST_VERSION "\nplug-in: none loaded (cannot load ", 0), 0u)
        << none.out;
}

} // namespace
