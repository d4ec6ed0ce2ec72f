// attrhost/command_line.h - the words of a command line or of a batch line, and what they ask.
#ifndef ATTRHOST_COMMAND_LINE_H
#define ATTRHOST_COMMAND_LINE_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace attrhost {

// The options a command may take, beside those that hold for every command.
enum class Option { kLen, kId, kType, kMode, kAll, kRefresh, kReveal, kCreate };

struct Grammar;

// One command and its own arguments.
struct Command {
    const Grammar *pGrammar = nullptr; // null when no command was given
    std::string name;                  // "list", "show", ...
    std::string param, key, value;
    bool bAll = false, bRefresh = false;
    bool bReveal = false;       // show an encrypted parameter's value-bearing texts
    bool bCreate = false;       // add, batch: make the file when there is none
    int64_t nLen = INT64_MIN;   // set --len; INT64_MIN: the value's own length
    int64_t nId = INT64_MIN;    // add --id; INT64_MIN: not given
    std::string type;           // add --type
    int32_t nMode = 0;          // add --mode
    size_t nLine = 0;           // in a batch: its line on standard input
    std::vector<Command> lines; // batch: the commands it read
};

// What a command did, made by main's handlers; rendered as text or as JSON.
struct Outcome;
struct Session;
using Handler = Outcome (*)(Session &, const Command &);
using Renderer = void (*)(const Command &, const Outcome &, std::ostream &);

// What one command takes and does.
struct OptionUse {
    Option option;
    bool bRequired;
};
struct Grammar {
    const char *pszName;
    std::vector<const char *> words; // "PARAM", "KEY", "VALUE"; "[PARAM]" is optional
    std::vector<OptionUse> options;
    bool bWrites;
    const char *pszWhat;
    Handler handler;
    Renderer render; // its text output
};

// The commands, in the order help lists them, with their handlers (main.cpp).
const std::vector<Grammar> &Commands();

// The whole command line: the options that hold for every command, the file, the command.
struct Request {
    std::string file; // "-": standard input
    std::string plugin;
    bool bJson = false, bDryRun = false, bQuiet = false;
    uint32_t nWaitSeconds = 10;
    bool bHelp = false, bVersion = false;
    Command command;
};

// Reads the program's arguments (argv[1] on). false with the reason in *pWhy.
bool ParseCommandLine(const std::vector<std::string> &args, Request &request, std::string *pWhy);

// Reads one line of a batch: a writing command's words, as on the command line, where a word
// in double quotes may hold blanks. An empty or comment ('#') line gives a Command without a
// grammar. false with the reason in *pWhy.
bool ParseBatchLine(const std::string &line, Command &command, std::string *pWhy);

// The help text: the program's, or one command's when command is one.
std::string HelpText(const std::string &command);

// "FILE list", "FILE set PARAM KEY VALUE [--len N] [--reveal]", ...: how a command is written.
std::string UsageOf(const Grammar &grammar);

} // namespace attrhost

#endif
