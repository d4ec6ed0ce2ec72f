// attrhost/command_line.h - the words of a command line or of a batch line, and what they ask.
#ifndef ATTRHOST_COMMAND_LINE_H
#define ATTRHOST_COMMAND_LINE_H

#include <cstdint>
#include <string>
#include <vector>

#include "grammar.h"

namespace attrhost {

// The whole command line: the options that hold for every command, the file, the command.
struct Request {
    std::string file; // "-": standard input
    std::string plugin;
    bool bJson = false, bDryRun = false, bQuiet = false;
    bool bTrace = false; // the plug-in's calls into the host libraries, told as they were made
    uint32_t nWaitSeconds = 10;
    bool bHelp = false, bVersion = false;
    Command command;
};

// Reads the program's arguments (argv[1] on). false with the reason in *pWhy.
bool ParseCommandLine(const std::vector<std::string> &args, Request &request, std::string *pWhy);

// Reads one line of a batch: a writing command's words, as on the command line, where a word
// in double quotes may hold blanks, and a doubled quote within them is a quote. An empty or comment
// ('#') line gives a Command without a grammar. false with the reason in *pWhy.
bool ParseBatchLine(const std::string &line, Command &command, std::string *pWhy);

// The help text: the program's, or one command's when command is one.
std::string HelpText(const std::string &command);

// "FILE list", "FILE set PARAM KEY VALUE [--len N] [--reveal]", ...: how a command is written.
std::string UsageOf(const Grammar &grammar);

} // namespace attrhost

#endif
