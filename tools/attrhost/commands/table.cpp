// attrhost/commands/table.cpp - the commands: how each is written, what help says of it, and
// its handler (one file of its own in this folder). A new command is its file and its lines
// here.
#include "grammar.h"

namespace attrhost {

Outcome List(Session &, const Command &);
Outcome Show(Session &, const Command &);
Outcome Get(Session &, const Command &);
Outcome Value(Session &, const Command &);
Outcome Keys(Session &, const Command &);
Outcome Attrs(Session &, const Command &);
Outcome Set(Session &, const Command &);
Outcome Add(Session &, const Command &);
Outcome Remove(Session &, const Command &);
Outcome Unset(Session &, const Command &);
Outcome Batch(Session &, const Command &);
Outcome Check(const FileJob &, const Command &);
Outcome Import(const FileJob &, const Command &);

const std::vector<Grammar> &Commands() {
    static const std::vector<Grammar> commands = {
        {"list",
         {},
         {},
         false,
         "every parameter: id (GetParamId), type name (GetAttrib \"Type\"), mode, and whether it "
         "has a queue (the table types \"Table\" and \"Spreadsheet\")",
         List},
        {"show",
         {"[PARAM]"},
         {{Option::kAll, false}, {Option::kReveal, false}},
         false,
         "the thirteen keys an object answers, with where each answer came from (the object's "
         "cache, the section, or the object itself), then GetValue; --all: every parameter",
         Show},
        {"get",
         {"PARAM", "KEY"},
         {},
         false,
         "one key as GetAttrib answers it, raw, also for an encrypted parameter (exit 1: no text)",
         Get},
        {"value",
         {"PARAM"},
         {{Option::kRefresh, false}, {Option::kReveal, false}},
         false,
         "PeekValue, RefreshValue(1) with --refresh, then GetValue",
         Value},
        {"keys", {}, {}, false, "the attribute keys the plug-in advertises, one a line", Keys},
        {"attrs",
         {"PARAM"},
         {{Option::kReveal, false}},
         false,
         "every attribute the parameter's section holds, in file order, as the host reads them",
         Attrs},
        {"set",
         {"PARAM", "KEY", "VALUE"},
         {{Option::kLen, false}, {Option::kReveal, false}},
         true,
         "SetAttrib with the length argument N (default: VALUE's length); saves the file when "
         "the plug-in wrote to the section (exit 1: a non-zero status, or nothing for the file)",
         Set},
        {"add",
         {"PARAM"},
         {{Option::kId, true},
          {Option::kType, true},
          {Option::kMode, false},
          {Option::kCreate, false}},
         true,
         "a new parameter at the end of the file, with an empty section; --create: make the "
         "file when there is none",
         Add},
        {"remove", {"PARAM"}, {}, true, "the parameter goes, with its lines", Remove},
        {"unset",
         {"PARAM", "KEY"},
         {},
         true,
         "the attribute's line goes (exit 1: the section has no such attribute)",
         Unset},
        {"batch",
         {},
         {{Option::kCreate, false}},
         true,
         "writing commands from standard input, one a line, applied in order under one lock and "
         "saved at once, all or nothing; --create: make the file when there is none. A word in "
         "double quotes may hold blanks, and a doubled quote in it is a quote: set P Prompt "
         "\"say \"\"hi\"\" twice\"",
         Batch},
        {"check",
         {},
         {},
         false,
         "every problem of the file, one a line as FILE:LINE: message, not only the first; lines "
         "written for other programs' INI files are told for what they are (exit 2: a problem)",
         nullptr,
         Check},
        {"import",
         {"SOURCE"},
         {{Option::kType, false}, {Option::kFirstId, false}, {Option::kReplace, false}},
         true,
         "makes FILE from the INI file SOURCE: after each section's header an @id (counting up "
         "from N, default 1) and an @type (default Text), every other line as it is; what FILE "
         "cannot hold is told for every line of SOURCE at once and nothing is written; a FILE "
         "that is there is replaced only with --replace",
         nullptr,
         Import},
    };
    return commands;
}

} // namespace attrhost
