// attrhost/attrhost_test.cpp - the demo host end to end: the real program, the real plug-in.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_files.h"

namespace {

using attrhost_test::FolderEntries;
using attrhost_test::ReadAll;
using attrhost_test::RemoveTree;
using attrhost_test::WriteAll;

using nlohmann::json;

std::string Replaced(std::string text, const std::string &from, const std::string &to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

size_t LineOf(const std::string &text, const std::string &what) {
    size_t at = text.find(what);
    size_t nLine = 1;
    for (size_t i = 0; i < at; ++i)
        nLine += text[i] == '\n';
    return nLine;
}

struct Result {
    int status = -1;
    std::string out, err;
};

// Each test works on its own copy of the example, in a folder of its own.
class AttrhostTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = attrhost_test::MakeScratchFolder("attrhost_test");
        ASSERT_FALSE(m_root.empty());
        m_dir = m_root + "/work";
        ASSERT_EQ(mkdir(m_dir.c_str(), 0755), 0);
        m_file = m_dir + "/parameters.ini";
        m_example = ReadAll(ATTRHOST_EXAMPLE);
        ASSERT_FALSE(m_example.empty());
        WriteAll(m_file, m_example);
    }
    void TearDown() override { RemoveTree(m_root); }

    // Runs attrhost with args; a FILE argument stands for the copy. nFileLimit
    // (bytes, 0: none) caps the size of any file the program writes.
    Result Run(std::vector<std::string> args, rlim_t nFileLimit = 0) {
        for (std::string &arg : args) {
            if (arg == "FILE")
                arg = m_file;
        }
        std::string outPath = m_root + "/stdout", errPath = m_root + "/stderr";
        pid_t pid = fork();
        if (pid == 0) {
            int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            if (nFileLimit != 0) {
                // A write past the limit then fails with EFBIG, for root too.
                signal(SIGXFSZ, SIG_IGN);
                rlimit limit{nFileLimit, nFileLimit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            std::vector<char *> argv;
            std::string program = ATTRHOST_PROGRAM;
            argv.push_back(program.data());
            for (std::string &arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        Result result;
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        result.out = ReadAll(outPath);
        result.err = ReadAll(errPath);
        return result;
    }

    json RunJson(const std::vector<std::string> &args, int expectedStatus = 0) {
        Result result = Run(args);
        EXPECT_EQ(result.status, expectedStatus) << result.err;
        return json::parse(result.out);
    }

    std::string m_root, m_dir, m_file, m_example;
};

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

TEST_F(AttrhostTest, ListGivesEveryParameterThroughThePlugin) {
    Result result = Run({"FILE", "list"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 7u) << result.out;
    EXPECT_EQ(lines[0].rfind("name ", 0), 0u);
    EXPECT_EQ(lines[1], "OrderLines     1   \"Table\"        1     yes");
    EXPECT_EQ(lines[3], "CustomerNote   3   \"Text\"         2     no");

    json list = RunJson({"FILE", "list", "--json"});
    ASSERT_EQ(list.size(), 6u);
    const char *names[] = {"OrderLines",    "PriceGrid", "CustomerNote",
                           "PricingServer", "ApiToken",  "Region"};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(list[i]["name"], names[i]);
        EXPECT_EQ(list[i]["id"], static_cast<int>(i + 1)) << "GetParamId";
        EXPECT_EQ(list[i]["queue"], i < 2) << "only the table types get a queue";
    }
    EXPECT_EQ(list[1]["type"], "Spreadsheet");
    EXPECT_EQ(list[2]["mode"], 2);

    // The plug-in beside the program or named on the command line: the same answers.
    Result named = Run({"--plugin", ATTRHOST_PLUGIN, "FILE", "list"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, result.out);
}

TEST_F(AttrhostTest, ShowAnswersTheThirteenKeysAndWhereEachCameFrom) {
    json shown = RunJson({"FILE", "show", "pricingserver", "--json"});
    EXPECT_EQ(shown["name"], "PricingServer");
    EXPECT_EQ(shown["loadedAtCreation"], false);
    struct Row {
        const char *pszKey;
        json value;
        json from;
    };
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
    ASSERT_EQ(shown["attributes"].size(), 13u);
    for (size_t i = 0; i < 13; ++i) {
        const json &attribute = shown["attributes"][i];
        EXPECT_EQ(attribute["key"], rows[i].pszKey);
        EXPECT_EQ(attribute["value"], rows[i].value) << rows[i].pszKey;
        EXPECT_EQ(attribute["from"], rows[i].from) << rows[i].pszKey;
    }
    EXPECT_EQ(shown["attributes"][0]["length"], 24);
    EXPECT_EQ(shown["value"]["text"], "pricing.example.internal");
    EXPECT_EQ(shown["value"]["length"], 24);

    // The table: a heading, a header row, thirteen rows in aligned columns, the value.
    Result result = Run({"FILE", "show", "CustomerNote"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 16u) << result.out;
    EXPECT_EQ(lines[0], "[CustomerNote]  id 3, type \"Text\", mode 2 (value loaded at creation), "
                        "no queue");
    size_t fromColumn = lines[1].find("from");
    for (size_t i = 2; i < 15; ++i)
        EXPECT_NE(lines[i].find_first_not_of(' ', fromColumn - 2), fromColumn - 2) << lines[i];
    EXPECT_EQ(lines[2].substr(0, 23), "value                  ");
    EXPECT_NE(lines[6].find("\"  Deliver after 10:00; ring twice  \"  cache"), std::string::npos);
    EXPECT_EQ(lines[15], "GetValue: \"  Deliver after 10:00; ring twice  \" (length 35)");

    json region = RunJson({"FILE", "show", "Region", "--json"});
    EXPECT_EQ(region["value"]["text"], nullptr) << "nothing to load the value from";
    EXPECT_EQ(region["attributes"][6]["from"], "object") << "IsServer: the object's own NO";
    EXPECT_EQ(region["attributes"][12]["value"], "EMEA");

    json all = RunJson({"FILE", "show", "--all", "--json"});
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[2]["loadedAtCreation"], true);
    EXPECT_EQ(all[4]["attributes"][7]["value"], "YES") << "ApiToken is encrypted";
}

TEST_F(AttrhostTest, GetPrintsOneAnswerAndFailsWithoutText) {
    struct Case {
        const char *pszParam, *pszKey, *pszOut;
        int status;
    };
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
        if (c.status != 0) {
            EXPECT_NE(result.err.find("gives no text for"), std::string::npos) << result.err;
        }
    }
    json value = RunJson({"FILE", "get", "OrderLines", "value", "--json"});
    EXPECT_EQ(value, json({{"name", "OrderLines"},
                           {"key", "value"},
                           {"value", "SKU-1001;SKU-1002;SKU-1040"},
                           {"length", 26}}));
    json absent = RunJson({"FILE", "get", "Region", "Prompt", "--json"}, 1);
    EXPECT_EQ(absent["value"], nullptr);
    EXPECT_FALSE(absent.contains("length")) << "only the value reports a length";
}

TEST_F(AttrhostTest, ValueShowsWhenTheObjectLoadsIt) {
    Result onDemand = Run({"FILE", "value", "OrderLines"});
    ASSERT_EQ(onDemand.status, 0) << onDemand.err;
    EXPECT_EQ(onDemand.out,
              "PeekValue:       (empty)\n"
              "GetValue:        \"SKU-1001;SKU-1002;SKU-1040\" (length 26, status 0)\n");
    Result atCreation = Run({"FILE", "value", "CustomerNote", "--refresh"});
    ASSERT_EQ(atCreation.status, 0) << atCreation.err;
    EXPECT_EQ(atCreation.out,
              "PeekValue:       \"  Deliver after 10:00; ring twice  \"\n"
              "RefreshValue(1): 0\n"
              "GetValue:        \"  Deliver after 10:00; ring twice  \" (length 35, status 0)\n");
    Result none = Run({"FILE", "value", "Region"});
    EXPECT_EQ(none.out,
              "PeekValue:       (empty)\nGetValue:        (empty) (length 0, status 0)\n");
}

TEST_F(AttrhostTest, KeysAreTheAdvertisedList) {
    Result result = Run({"FILE", "keys"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "value\nParamName\nType\nOriginalValue\nCurrentValue\nPrompt\nIsServer\n");
}

TEST_F(AttrhostTest, SetSavesWhatThePluginWroteThroughAndNothingElse) {
    struct Case {
        std::vector<std::string> args;
        std::string from, to; // the change to the file; both empty: unchanged
        int status;
        std::string fragment;
    };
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
        {{"Region", "value", "abcdef", "--len", "3"}, "", "", 0, "now gives \"abc\""},
        {{"Region", "v", "abcdef"}, "", "", 0, "the section was not written"},
        {{"Region", "ParamName", "Other"}, "", "", 0, "the file is unchanged"},
        {{"Region", "Type", "Table"}, "", "", 0, "now gives \"Text\""},
        {{"Region", "Colour", "red"}, "", "", 0, "the section was not written"},
        {{"Region", "value", "abc", "--len", "-1"}, "", "", 1, ") = -1"},
    };
    for (const Case &c : cases) {
        WriteAll(m_file, m_example);
        std::vector<std::string> args = {"FILE", "set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result result = Run(args);
        std::string expected = c.from.empty() ? m_example : Replaced(m_example, c.from, c.to);
        EXPECT_EQ(result.status, c.status) << c.args[1] << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_NE(result.out.find(c.fragment), std::string::npos) << result.out;
        EXPECT_EQ(ReadAll(m_file), expected) << c.args[1];
        EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"parameters.ini"});
    }

    // A new object reads what the saved file holds.
    WriteAll(m_file, m_example);
    Run({"FILE", "set", "PricingServer", "CurrentValue", "pricing2.example.internal"});
    Result after = Run({"FILE", "get", "PricingServer", "value"});
    EXPECT_EQ(after.out, "pricing2.example.internal\n");
}

// ApiToken is encrypted; here it also has every other value-bearing attribute and
// loads its value at creation, so PeekValue has a text to hide. Each secret starts "tok_".
TEST_F(AttrhostTest, AnEncryptedParametersValuesAreHiddenUnlessRevealed) {
    std::string secret = Replaced(m_example, "@type = Secret\n", "@type = Secret\n@mode = 2\n");
    secret = Replaced(secret, "CurrentValue = tok_3f9a61c2\n",
                      "CurrentValue = tok_3f9a61c2\nOriginalValue = tok_0\n"
                      "DefaultValue = tok_default\nComponentRuntimeValue = tok_runtime\n");
    WriteAll(m_file, secret);
    const std::vector<std::string> commands[] = {
        {"show", "ApiToken"},  {"show", "ApiToken", "--json"},
        {"show", "--all"},     {"show", "--all", "--json"},
        {"value", "ApiToken"}, {"value", "ApiToken", "--refresh"},
    };
    for (const std::vector<std::string> &command : commands) {
        std::vector<std::string> args = {"FILE"};
        args.insert(args.end(), command.begin(), command.end());
        Result hidden = Run(args);
        EXPECT_EQ(hidden.status, 0) << hidden.err;
        EXPECT_EQ(hidden.out.find("tok_"), std::string::npos) << hidden.out;
        EXPECT_NE(hidden.out.find("hidden"), std::string::npos) << hidden.out;
        args.push_back("--reveal");
        Result revealed = Run(args);
        EXPECT_EQ(revealed.status, 0) << revealed.err;
        EXPECT_NE(revealed.out.find("\"tok_3f9a61c2\""), std::string::npos) << revealed.out;
        EXPECT_EQ(revealed.out.find("hidden"), std::string::npos) << revealed.out;
    }

    // What stays: the length, where each text came from, the keys that hold no value.
    Result table = Run({"FILE", "show", "ApiToken"});
    std::vector<std::string> lines = Lines(table.out);
    ASSERT_EQ(lines.size(), 16u) << table.out;
    EXPECT_NE(lines[0].find("encrypted: its values are hidden (--reveal shows them)"),
              std::string::npos);
    EXPECT_EQ(lines[2].rfind("value                  (hidden: 12 bytes)  ", 0), 0u) << lines[2];
    EXPECT_NE(lines[5].find("(hidden: 5 bytes)"), std::string::npos) << "OriginalValue";
    EXPECT_NE(lines[6].find("(hidden: 12 bytes)"), std::string::npos) << "CurrentValue";
    EXPECT_EQ(lines[6].substr(lines[6].size() - 7), "  cache") << lines[6];
    EXPECT_NE(lines[9].find("\"YES\""), std::string::npos) << "IsEncrypt";
    EXPECT_NE(lines[13].find("\"Token for the pricing service\""), std::string::npos);
    EXPECT_EQ(lines[15], "GetValue: (hidden: 12 bytes) (length 12)");

    json shown = RunJson({"FILE", "show", "ApiToken", "--json"});
    EXPECT_EQ(shown["value"], json({{"hidden", true}, {"length", 12}}));
    const json &attributes = shown["attributes"];
    EXPECT_EQ(attributes[0],
              json({{"key", "value"}, {"hidden", true}, {"from", "object"}, {"length", 12}}));
    EXPECT_EQ(attributes[4],
              json({{"key", "CurrentValue"}, {"hidden", true}, {"from", "cache"}, {"length", 12}}));
    EXPECT_EQ(attributes[12]["length"], 11) << "ComponentRuntimeValue";
    EXPECT_EQ(attributes[5], json({{"key", "Prompt"}, {"value", nullptr}, {"from", nullptr}}))
        << "nothing to hide";
    EXPECT_EQ(attributes[7]["value"], "YES");
    json revealed = RunJson({"FILE", "show", "ApiToken", "--json", "--reveal"});
    EXPECT_EQ(revealed["value"], json({{"text", "tok_3f9a61c2"}, {"length", 12}}));
    EXPECT_EQ(revealed["attributes"][10]["value"], "tok_default");

    // A parameter that is not encrypted shows its values as before.
    json all = RunJson({"FILE", "show", "--all", "--json"});
    EXPECT_EQ(all[3]["value"]["text"], "pricing.example.internal");
    EXPECT_EQ(all[4]["value"]["hidden"], true);

    Result value = Run({"FILE", "value", "ApiToken"});
    EXPECT_EQ(value.out, "PeekValue:       (hidden: 12 bytes)\n"
                         "GetValue:        (hidden: 12 bytes) (length 12, status 0)\n");

    // get asks for one text by name: it gives it raw.
    EXPECT_EQ(Run({"FILE", "get", "ApiToken", "CurrentValue"}).out, "tok_3f9a61c2\n");
    EXPECT_EQ(RunJson({"FILE", "get", "ApiToken", "value", "--json"})["value"], "tok_3f9a61c2");
}

TEST_F(AttrhostTest, SetDoesNotEchoAnEncryptedParametersNewValue) {
    struct Case {
        std::vector<std::string> args;
        bool bHidden;
        std::string fragment;
    };
    const Case cases[] = {
        {{"ApiToken", "CurrentValue", "tok_new"},
         true,
         "SetAttrib(\"CurrentValue\", (hidden: 7 bytes), 7) = 0\n"
         "  the plug-in wrote CurrentValue = (hidden: 7 bytes) to the section (status 0)\n"
         "GetAttrib(\"CurrentValue\") now gives (hidden: 7 bytes)\n"},
        {{"ApiToken", "defaultvalue", "tok_new"}, true, "now gives (hidden: 7 bytes)"},
        {{"ApiToken", "Val", "tok_new", "--len", "5"},
         true,
         "SetAttrib(\"Val\", (hidden: 7 bytes), 5) = 0"},
        {{"ApiToken", "CurrentValue", "tok_new", "--reveal"}, false, "now gives \"tok_new\""},
        {{"ApiToken", "Description", "tok_new"}, false, "now gives \"tok_new\""},
        {{"PricingServer", "CurrentValue", "tok_new"}, false, "now gives \"tok_new\""},
    };
    for (const Case &c : cases) {
        WriteAll(m_file, m_example);
        std::vector<std::string> args = {"FILE", "set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result result = Run(args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out.find("tok_new") == std::string::npos, c.bHidden) << result.out;
        EXPECT_NE(result.out.find(c.fragment), std::string::npos) << result.out;
    }
    // The file holds what was set, hidden or not.
    WriteAll(m_file, m_example);
    Run({"FILE", "set", "ApiToken", "CurrentValue", "tok_new"});
    EXPECT_EQ(ReadAll(m_file), Replaced(m_example, "tok_3f9a61c2", "tok_new"));

    // A refused save names the key, never the value it could not hold.
    WriteAll(m_file, m_example);
    Result refused = Run({"FILE", "set", "ApiToken", "CurrentValue", "tok\nnew"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out.find("tok"), std::string::npos) << refused.out;
    EXPECT_EQ(refused.err.find("tok"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("[ApiToken] CurrentValue: a value with a line break (7 bytes) "
                               "cannot be held in a settings file; the file is unchanged"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(ReadAll(m_file), m_example);
}

TEST_F(AttrhostTest, ErrorsSayWhatIsWrongOnceAndLeaveTheFileAlone) {
    const std::string syntax = Replaced(m_example, "[Region]", "[Region");
    const std::string duplicate = Replaced(m_example, "[PriceGrid]", "[orderlines]");
    struct Case {
        std::vector<std::string> args;
        std::string content; // the file's text for this case ("": the example)
        std::string fragment;
    };
    const Case cases[] = {
        {{m_dir + "/missing.ini", "list"}, "", "missing.ini: cannot read: No such file"},
        {{m_dir, "list"}, "", "cannot read: Is a directory"},
        {{"FILE", "list"},
         syntax,
         "parameters.ini:" + std::to_string(LineOf(syntax, "[Region")) +
             ": the section header has no ']'"},
        {{"FILE", "show", "Region"},
         duplicate,
         "parameters.ini:" + std::to_string(LineOf(duplicate, "[orderlines]")) +
             ": duplicate section [orderlines] (first at line " +
             std::to_string(LineOf(duplicate, "[OrderLines]")) + ")"},
        {{"FILE", "show", "Nope"}, "", "no parameter [Nope] in the file"},
        {{"FILE", "set", "Nope", "CurrentValue", "x"}, "", "no parameter [Nope] in the file"},
        {{"FILE", "frob"}, "", "unknown command frob"},
        {{"FILE"}, "", "no command given"},
        {{"list"}, "", "no settings FILE given before the command list"},
        {{"FILE", "get", "Region"}, "", "KEY is required"},
        {{"FILE", "show"}, "", "show needs a PARAM or --all"},
        {{"FILE", "set", "Region", "Prompt", "x", "--len", "many"}, "", "--len"},
        {{"--plugin", m_root + "/none.so", "FILE", "list"}, "", "cannot load the plug-in"},
        {{"--plugin", ATTRHOST_NOT_A_PLUGIN, "FILE", "list"},
         "",
         "is not the plug-in: it does not export CustomizationPPInit"},
        {{"FILE", "set", "Region", "Description", "two\nlines"},
         "",
         "not saved: [Region] Description: a value with a line break (9 bytes) cannot be held "
         "in a settings file; the file is unchanged"},
    };
    for (const Case &c : cases) {
        std::string content = c.content.empty() ? m_example : c.content;
        WriteAll(m_file, content);
        Result result = Run(c.args);
        EXPECT_EQ(result.status, 2) << c.fragment << "\n" << result.err;
        EXPECT_EQ(result.err.rfind("attrhost: ", 0), 0u) << result.err;
        EXPECT_EQ(Lines(result.err).size(), 1u) << "one message: " << result.err;
        EXPECT_NE(result.err.find(c.fragment), std::string::npos) << result.err;
        EXPECT_EQ(ReadAll(m_file), content) << c.fragment;
        EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"parameters.ini"});
    }
}

TEST_F(AttrhostTest, ASaveCutShortByAFailingWriteLeavesTheFileIntact) {
    // The new text is larger than the limit, so writing the temporary file
    // fails part-way, as on a full disk.
    std::string big(3000, 'x');
    ASSERT_LT(m_example.size(), 2048u);
    Result result = Run({"FILE", "set", "Region", "Description", big}, 2048);
    EXPECT_EQ(result.status, 2) << result.out << result.err;
    EXPECT_NE(result.err.find("cannot write the temporary file"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("File too large; the file is unchanged"), std::string::npos)
        << result.err;
    EXPECT_EQ(ReadAll(m_file), m_example);
    EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"parameters.ini"})
        << "the temporary file is removed";

    // Without the limit the same command saves.
    result = Run({"FILE", "set", "Region", "Description", big});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(ReadAll(m_file).find("Description = " + big + "\n"), std::string::npos);
}

TEST_F(AttrhostTest, EveryCommandHasHelp) {
    Result top = Run({"--help"});
    EXPECT_EQ(top.status, 0);
    EXPECT_NE(top.out.find("Usage: attrhost [OPTIONS] FILE"), std::string::npos) << top.out;
    for (const char *pszCommand : {"list", "show", "get", "value", "keys", "set"}) {
        Result result = Run({"FILE", pszCommand, "--help"});
        EXPECT_EQ(result.status, 0) << pszCommand << result.err;
        EXPECT_NE(result.out.find(std::string("Usage: attrhost ") + pszCommand), std::string::npos)
            << result.out;
    }
}

} // namespace
