// attrhost/grammar.h - a command as it is written: its words and options, and the handler that
// does it.
#ifndef ATTRHOST_GRAMMAR_H
#define ATTRHOST_GRAMMAR_H

#include <cstdint>
#include <string>
#include <vector>

namespace attrhost {

// The options a command may take, beside those that hold for every command.
enum class Option { kLen, kId, kType, kMode, kAll, kRefresh, kReveal, kCreate, kReplace, kFirstId };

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
    std::string type;           // add, import --type
    bool bReplace = false;      // import: an existing FILE may be replaced
    int32_t nFirstId = 1;       // import --first-id: the first section's @id
    int32_t nMode = 0;          // add --mode
    size_t nLine = 0;           // in a batch: its line on standard input
    std::vector<Command> lines; // batch: the commands it read
};

// What a command did (outcome.h).
struct Outcome;
struct Session;
using Handler = Outcome (*)(Session &, const Command &);

// What a command that works on the file itself is given: the file as the command line names
// it, and the options that hold for every command which it heeds.
struct FileJob {
    std::string path;
    bool bDryRun;
    uint32_t nWaitMilliseconds;
};
// Such a command (check, import) reads or makes the file as it must, with no plug-in loaded:
// it asks no object anything.
using FileHandler = Outcome (*)(const FileJob &, const Command &);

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
    Handler handler;                   // null for a command that works on the file itself
    FileHandler fileHandler = nullptr; // that command's
};

// The commands, in the order help lists them (commands/table.cpp).
const std::vector<Grammar> &Commands();

} // namespace attrhost

#endif
