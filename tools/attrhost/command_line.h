// attrhost/command_line.h - the words of a command line or of a batch line, and what they ask.
#ifndef ATTRHOST_COMMAND_LINE_H
#define ATTRHOST_COMMAND_LINE_H

#include <cstdint>
#include <string>
#include <vector>

namespace attrhost {

// One command and its own arguments.
struct Command {
    std::string name; // "list", "show", ... ; empty when none was given
    std::string param, key, value;
    bool bAll = false, bRefresh = false;
    bool bReveal = false;     // show an encrypted parameter's value-bearing texts
    int64_t nLen = INT64_MIN; // set --len; INT64_MIN: the value's own length
    int64_t nId = INT64_MIN;  // add --id; INT64_MIN: not given
    std::string type;         // add --type
    bool bTypeGiven = false;
    int32_t nMode = 0; // add --mode
    size_t nLine = 0;  // in a batch: its line on standard input
};

// The whole command line: the options that hold for every command, the file, the command.
struct Request {
    std::string file; // "-": standard input
    std::string plugin;
    bool bJson = false, bDryRun = false;
    uint32_t nWaitSeconds = 10;
    bool bHelp = false, bVersion = false;
    Command command;
};

// True for the commands that change the file.
bool Writes(const std::string &command);

// Reads the program's arguments (argv[1] on). false with the reason in *pWhy.
bool ParseCommandLine(const std::vector<std::string> &args, Request &request, std::string *pWhy);

// Reads one line of a batch: a writing command's words, as on the command line, where a word
// in double quotes may hold blanks. An empty or comment ('#') line gives a Command without a
// name. false with the reason in *pWhy.
bool ParseBatchLine(const std::string &line, Command &command, std::string *pWhy);

// The help text: the program's, or one command's when command is one.
std::string HelpText(const std::string &command);

// "FILE list", "FILE set PARAM KEY VALUE [--len N] [--reveal]", ...: how a command is written.
std::string UsageOf(const std::string &command);

// The command names, in the order help lists them.
const std::vector<std::string> &CommandNames();

} // namespace attrhost

#endif
