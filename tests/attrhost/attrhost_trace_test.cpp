// attrhost/attrhost_trace_test.cpp - --trace: the plug-in's calls into the host libraries, in
// order, each under the export or operation that made it; on Linux and under Wine alike.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "attrhost_fixture.h"
#include "support/scratch_files.h"

namespace {

using attrhost_test::AttrhostFixture;
using attrhost_test::Result;
using attrhost_test::WriteAll;
using nlohmann::json;

// Two parameters: a plain one, loaded on first read, and an encrypted table loaded at creation.
const char kTwoParameters[] = "[Plain]\n"
                              "@id = 7\n"
                              "@type = Text\n"
                              "CurrentValue = abc\n"
                              "\n"
                              "[Secret]\n"
                              "@id = 8\n"
                              "@type = Table\n"
                              "@mode = 2\n"
                              "CurrentValue = s3cret\n"
                              "IsEncrypt = YES\n";

class AttrhostTraceTest : public AttrhostFixture {
protected:
    void SetUp() override {
        AttrhostFixture::SetUp();
        WriteAll(m_file, kTwoParameters);
    }
};

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string Replace(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The trace's lines with the object's own size, which differs between the ABIs, written as
// "OBJ": the first block a NewCustomization takes is the object.
std::vector<std::string> TraceLines(const std::string &err) {
    std::vector<std::string> lines = Lines(err);
    std::string size;
    for (size_t i = 0; i + 1 < lines.size() && size.empty(); ++i) {
        const std::string &next = lines[i + 1];
        if (lines[i].find("] NewCustomization(") != std::string::npos &&
            next.rfind("    memhub_alloc(", 0) == 0)
            size = next.substr(17, next.find(')') - 17);
    }
    if (!size.empty()) {
        for (std::string &line : lines)
            line = Replace(Replace(line, "memhub_alloc(" + size + ")", "memhub_alloc(OBJ)"),
                           "): " + size + " bytes", "): OBJ bytes");
    }
    return lines;
}

// The lines of the groups alone: each export or operation the host called.
std::vector<std::string> Groups(const std::vector<std::string> &lines) {
    std::vector<std::string> groups;
    for (const std::string &line : lines) {
        if (line.rfind("    ", 0) != 0 && line.rfind("attrhost: ", 0) != 0)
            groups.push_back(line);
    }
    return groups;
}

// What making [Plain] costs, the same in every command that makes it: the object, the copy of
// its type, the attributes it caches (CurrentValue copied, the others absent).
const std::vector<std::string> kNewPlain = {
    "[Plain] NewCustomization({id 7, section 1, mode 0}, \"Text\")",
    "    memhub_alloc(OBJ) = block 1",
    "    memhub_alloc(5) = block 2",
    "    settingsbook_get_attrib(section 1, \"Scope\") = null",
    "    settingsbook_get_attrib(section 1, \"CurrentValue\") = \"abc\"",
    "    memhub_alloc(4) = block 3",
    "    settingsbook_get_attrib(section 1, \"Prompt\") = null",
    "    settingsbook_get_attrib(section 1, \"IsServer\") = null",
    "    settingsbook_get_attrib(section 1, \"IsEncrypt\") = null",
};

// The reads of "Prompt" and "IsEncrypt": each goes through the keys in turn until its own.
const std::vector<std::string> kFindPrompt = {
    "    portkit_stricmp(\"Prompt\", \"value\") = -1",
    "    portkit_stricmp(\"Prompt\", \"ParamName\") = 1",
    "    portkit_stricmp(\"Prompt\", \"Type\") = -1",
    "    portkit_stricmp(\"Prompt\", \"OriginalValue\") = 1",
    "    portkit_stricmp(\"Prompt\", \"CurrentValue\") = 1",
    "    portkit_stricmp(\"Prompt\", \"Prompt\") = 0",
};
const std::vector<std::string> kIsEncryptPlain = {
    "[Plain] GetAttrib(\"IsEncrypt\")",
    "    portkit_stricmp(\"IsEncrypt\", \"value\") = -1",
    "    portkit_stricmp(\"IsEncrypt\", \"ParamName\") = -1",
    "    portkit_stricmp(\"IsEncrypt\", \"Type\") = -1",
    "    portkit_stricmp(\"IsEncrypt\", \"OriginalValue\") = -1",
    "    portkit_stricmp(\"IsEncrypt\", \"CurrentValue\") = 1",
    "    portkit_stricmp(\"IsEncrypt\", \"Prompt\") = -1",
    "    portkit_stricmp(\"IsEncrypt\", \"IsServer\") = -1",
    "    portkit_stricmp(\"IsEncrypt\", \"IsEncrypt\") = 0",
};

// [Plain] going: its cached copy first, then what its table-less base holds, then itself.
std::vector<std::string> DeletePlain(const std::vector<std::string> &between) {
    std::vector<std::string> lines = {"[Plain] DeleteCustomization()",
                                      "    memhub_free(block 3): 4 bytes"};
    lines.insert(lines.end(), between.begin(), between.end());
    lines.push_back("    memhub_free(block 2): 5 bytes");
    lines.push_back("    memhub_free(block 1): OBJ bytes");
    return lines;
}

std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const std::vector<std::string> &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

const std::vector<std::string> kInit = {"CustomizationPPInit()"};
const std::vector<std::string> kKeyList = {"GetCustomizationAttribKeyList()"};
const std::vector<std::string> kTerminate = {"CustomizationPPTerminate()"};

// Every call of a command, in order, each under the group of the export or operation that
// made it: a call told under the wrong group, or out of order, or a block freed that was not
// the one handed out, fails here.
TEST_F(AttrhostTraceTest, EveryCallIsToldInOrderUnderTheOperationThatMadeIt) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {{"get", "Plain", "Prompt"},
         1,
         Joined({kInit,
                 kNewPlain,
                 {"[Plain] GetAttrib(\"Prompt\")"},
                 kFindPrompt,
                 DeletePlain({}),
                 kTerminate})},
        {{"value", "Plain", "--refresh"},
         0,
         Joined({kInit,
                 kNewPlain,
                 kIsEncryptPlain,
                 {"[Plain] PeekValue()", "[Plain] RefreshValue(1)", "    memhub_alloc(4) = block 4",
                  "    portkit_strncpy(block 4, \"abc\", 3, 0)", "[Plain] GetValue()"},
                 DeletePlain({"    memhub_free(block 4): 4 bytes"}),
                 kTerminate})},
        // A cached key: the old copy (none) goes, the new one is made, then the section is
        // written; the keys are searched from "OriginalValue" on.
        {{"set", "Plain", "Prompt", "hi"},
         0,
         Joined(
             {kInit,
              kKeyList,
              kNewPlain,
              {"[Plain] SetAttrib(\"Prompt\", \"hi\", 2)",
               "    portkit_strnicmp(\"Prompt\", \"value\", 6, 1) = -1",
               "    portkit_stricmp(\"Prompt\", \"OriginalValue\") = 1",
               "    portkit_stricmp(\"Prompt\", \"CurrentValue\") = 1",
               "    portkit_stricmp(\"Prompt\", \"Prompt\") = 0", "    memhub_alloc(3) = block 4",
               "    settingsbook_set_attrib(section 1, \"Prompt\", \"hi\") = 0",
               "[Plain] GetAttrib(\"Prompt\")"},
              kFindPrompt,
              DeletePlain({"    memhub_free(block 4): 3 bytes"}),
              kTerminate})},
        // A leading part of "value": the buffer takes N + 1 bytes and N of them are copied.
        {{"set", "Plain", "val", "xy", "--len", "1"},
         1,
         Joined({kInit,
                 kKeyList,
                 kNewPlain,
                 kIsEncryptPlain,
                 {"[Plain] SetAttrib(\"val\", \"xy\", 1)",
                  "    portkit_strnicmp(\"val\", \"value\", 3, 1) = 0",
                  "    memhub_alloc(2) = block 4", "    portkit_strncpy(block 4, \"xy\", 1, 0)",
                  "[Plain] GetAttrib(\"value\")", "    portkit_stricmp(\"value\", \"value\") = 0"},
                 DeletePlain({"    memhub_free(block 4): 2 bytes"}),
                 kTerminate})},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"FILE", "--trace"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result result = Run(args);
        EXPECT_EQ(result.status, c.status) << c.args[0] << result.err;
        std::vector<std::string> lines = TraceLines(result.err);
        lines.erase(std::remove_if(
                        lines.begin(), lines.end(),
                        [](const std::string &line) { return line.rfind("attrhost: ", 0) == 0; }),
                    lines.end());
        EXPECT_EQ(lines, c.lines) << c.args[0] << "\n" << result.err;
        WriteAll(m_file, kTwoParameters);
    }
}

// Every command traces, each export and operation it calls in the order it calls them: also
// those that make no object, and one that fails (its trace is told before the error).
TEST_F(AttrhostTraceTest, EveryCommandTellsTheOperationsItCalled) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::vector<std::string> groups;
    };
    const std::string kNew = "[Plain] NewCustomization({id 7, section 1, mode 0}, \"Text\")";
    const std::string kNewSecret =
        "[Secret] NewCustomization({id 8, section 2, mode 2}, \"Table\")";
    const std::string kEncrypt = "[Plain] GetAttrib(\"IsEncrypt\")";
    const Case cases[] = {
        {{"list"},
         "",
         0,
         // Each object goes once its line is made: one is alive at a time.
         {"CustomizationPPInit()", kNew, "[Plain] GetAttrib(\"Type\")", "[Plain] GetParamId()",
          "[Plain] DeleteCustomization()", kNewSecret, "[Secret] GetAttrib(\"Type\")",
          "[Secret] GetParamId()", "[Secret] DeleteCustomization()", "CustomizationPPTerminate()"}},
        {{"show", "Plain"},
         "",
         0,
         {"CustomizationPPInit()",
          kNew,
          kEncrypt,
          "[Plain] PeekValue()",
          "[Plain] GetAttrib(\"value\")",
          "[Plain] GetAttrib(\"ParamName\")",
          "[Plain] GetAttrib(\"Type\")",
          "[Plain] GetAttrib(\"OriginalValue\")",
          "[Plain] GetAttrib(\"CurrentValue\")",
          "[Plain] GetAttrib(\"Prompt\")",
          "[Plain] GetAttrib(\"IsServer\")",
          "[Plain] GetAttrib(\"IsEncrypt\")",
          "[Plain] GetAttrib(\"Direction\")",
          "[Plain] GetAttrib(\"JXType\")",
          "[Plain] GetAttrib(\"DefaultValue\")",
          "[Plain] GetAttrib(\"Description\")",
          "[Plain] GetAttrib(\"ComponentRuntimeValue\")",
          "[Plain] GetValue()",
          "[Plain] GetAttrib(\"Type\")",
          "[Plain] GetParamId()",
          "[Plain] DeleteCustomization()",
          "CustomizationPPTerminate()"}},
        {{"keys"},
         "",
         0,
         {"CustomizationPPInit()", "GetCustomizationAttribKeyList()",
          "CustomizationPPTerminate()"}},
        // Only the parameter asked for gets a section, so Secret's is the first.
        {{"attrs", "Secret"},
         "",
         0,
         {"CustomizationPPInit()",
          "[Secret] NewCustomization({id 8, section 1, mode 2}, \"Table\")",
          "[Secret] GetAttrib(\"IsEncrypt\")", "[Secret] DeleteCustomization()",
          "CustomizationPPTerminate()"}},
        {{"add", "New", "--id", "9", "--type", "Text"},
         "",
         0,
         {"CustomizationPPInit()", "CustomizationPPTerminate()"}},
        {{"unset", "Plain", "CurrentValue"},
         "",
         0,
         {"CustomizationPPInit()", "CustomizationPPTerminate()"}},
        {{"remove", "Plain"}, "", 0, {"CustomizationPPInit()", "CustomizationPPTerminate()"}},
        {{"batch"},
         "set Plain Prompt a\nset Plain Type b\n",
         2,
         {"CustomizationPPInit()", "GetCustomizationAttribKeyList()", kNew,
          "[Plain] SetAttrib(\"Prompt\", \"a\", 1)", "[Plain] GetAttrib(\"Prompt\")",
          "GetCustomizationAttribKeyList()", "[Plain] SetAttrib(\"Type\", \"b\", 1)",
          "[Plain] GetAttrib(\"Type\")", "[Plain] DeleteCustomization()",
          "CustomizationPPTerminate()"}},
        {{"show", "Nope"}, "", 2, {"CustomizationPPInit()", "CustomizationPPTerminate()"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"FILE", "--trace"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result result = Run(args, c.input);
        EXPECT_EQ(result.status, c.status) << c.args[0] << result.err;
        EXPECT_EQ(Groups(TraceLines(result.err)), c.groups) << c.args[0] << "\n" << result.err;
        if (c.status == 2) {
            EXPECT_EQ(Lines(result.err).back().rfind("attrhost: ", 0), 0u) << result.err;
        }
        WriteAll(m_file, kTwoParameters);
    }
}

// With --json the trace is the document's "trace", beside the command's own answer, which is
// what it is without --trace.
TEST_F(AttrhostTraceTest, JsonCarriesTheTraceBesideTheAnswer) {
    Result plain = Run({"FILE", "set", "Plain", "Prompt", "hi", "--json"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    WriteAll(m_file, kTwoParameters);
    Result traced = Run({"FILE", "set", "Plain", "Prompt", "hi", "--json", "--trace"});
    ASSERT_EQ(traced.status, 0) << traced.err;
    EXPECT_EQ(traced.err, "") << "the trace is in the document";
    const json document = json::parse(traced.out);
    EXPECT_EQ(document["result"], json::parse(plain.out)["result"]);
    EXPECT_EQ(document["saved"], true);
    const json &trace = document["trace"];
    ASSERT_EQ(trace.size(), 7u) << trace.dump(1);
    EXPECT_EQ(trace[0], json::parse(R"({"parameter": null, "operation": "CustomizationPPInit",
                                        "arguments": [], "calls": []})"));
    EXPECT_EQ(trace[2]["arguments"][0], json::parse(R"({"id": 7, "section": 1, "mode": 0})"));
    EXPECT_EQ(trace[3], json::parse(R"({
        "parameter": "Plain", "operation": "SetAttrib", "arguments": ["Prompt", "hi", 2],
        "calls": [
            {"call": "portkit_strnicmp", "a": "Prompt", "b": "value", "count": 6, "flags": 1,
             "result": -1},
            {"call": "portkit_stricmp", "a": "Prompt", "b": "OriginalValue", "result": 1},
            {"call": "portkit_stricmp", "a": "Prompt", "b": "CurrentValue", "result": 1},
            {"call": "portkit_stricmp", "a": "Prompt", "b": "Prompt", "result": 0},
            {"call": "memhub_alloc", "size": 3, "block": 4},
            {"call": "settingsbook_set_attrib", "section": 1, "key": "Prompt", "value": "hi",
             "hidden": false, "length": 2, "status": 0}]})"))
        << trace[3].dump(1);
    EXPECT_EQ(trace[5]["operation"], "DeleteCustomization");
    EXPECT_EQ(trace[5]["calls"][1], json::parse(R"({"call": "memhub_free", "block": 4,
                                                    "size": 3, "bad": false})"));

    Result keys = Run({"FILE", "keys", "--json"});
    json keysTraced = json::parse(Run({"FILE", "keys", "--json", "--trace"}).out);
    EXPECT_EQ(keysTraced["result"], json::parse(keys.out));
    EXPECT_EQ(keysTraced["trace"].size(), 3u);
}

// An encrypted parameter's value shows in no call of the trace, text or JSON, unless the
// command's --reveal is given: not where the object reads it at creation, not where it copies
// it into the value buffer, not in a write of a new one.
TEST_F(AttrhostTraceTest, AnEncryptedParametersValuesAreHiddenUnlessRevealed) {
    struct Case {
        std::vector<std::string> args;
        bool bReveals; // the command takes --reveal and then still makes the object
    };
    const Case cases[] = {
        {{"list"}, false},
        {{"get", "Secret", "Prompt"}, false},
        {{"show", "Secret"}, true},
        {{"value", "Secret"}, true},
        {{"attrs", "Secret"}, false}, // with --reveal it needs no object: the section is read
                                      // {{"set", "Secret", "CurrentValue", "n3w"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> args = {"FILE", "--trace"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result hidden = Run(args);
        WriteAll(m_file, kTwoParameters);
        EXPECT_EQ(hidden.err.find("s3cret"), std::string::npos) << hidden.err;
        EXPECT_EQ(hidden.err.find("n3w"), std::string::npos) << hidden.err;
        EXPECT_NE(hidden.err.find("\"CurrentValue\") = (hidden: 6 bytes)"), std::string::npos)
            << hidden.err;

        args.push_back("--json");
        Result document = Run(args);
        WriteAll(m_file, kTwoParameters);
        EXPECT_EQ(document.out.find("s3cret"), std::string::npos) << document.out;
        size_t nHidden = 0;
        const json parsed = json::parse(document.out);
        for (const json &operation : parsed["trace"]) {
            for (const json &call : operation["calls"]) {
                if (operation["parameter"] == "Secret" &&
                    call["call"] == "settingsbook_get_attrib" && call["key"] == "CurrentValue") {
                    EXPECT_EQ(call["value"], nullptr);
                    EXPECT_EQ(call["hidden"], true);
                    EXPECT_EQ(call["length"], 6);
                    ++nHidden;
                }
            }
        }
        EXPECT_NE(nHidden, 0u) << document.out;

        if (!c.bReveals)
            continue;
        args.back() = "--reveal";
        Result revealed = Run(args);
        WriteAll(m_file, kTwoParameters);
        EXPECT_NE(revealed.err.find("\"CurrentValue\") = \"s3cret\""), std::string::npos)
            << revealed.err;
    }
}

// list and show --all take the parameters in turn, each section made when its parameter comes
// and let go with its object: every call the plug-in makes for a parameter names its section,
// numbered in the order of the file, as a command on the file's parameters one by one would.
TEST_F(AttrhostTraceTest, EachParametersCallsNameTheSectionMadeInItsTurn) {
    for (const std::vector<std::string> &command :
         {std::vector<std::string>{"list"}, std::vector<std::string>{"show", "--all"}}) {
        std::vector<std::string> args = {"FILE", "--trace"};
        args.insert(args.end(), command.begin(), command.end());
        Result result = Run(args);
        ASSERT_EQ(result.status, 0) << result.err;
        std::vector<std::string> named; // "[subject] section N", once each in the order seen
        std::string subject;
        for (const std::string &line : Lines(result.err)) {
            if (line.rfind("[", 0) == 0)
                subject = line.substr(0, line.find(']') + 1);
            size_t at = line.find("section ");
            if (at == std::string::npos)
                continue;
            std::string section = line.substr(at, line.find_first_of(",)", at) - at);
            std::string seen = subject + " " + section;
            if (std::find(named.begin(), named.end(), seen) == named.end())
                named.push_back(seen);
        }
        EXPECT_EQ(named, std::vector<std::string>({"[Plain] section 1", "[Secret] section 2"}))
            << command[0];
    }
}

} // namespace
