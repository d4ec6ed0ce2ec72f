// attrhost/command_line.cpp - the words of a command line or of a batch line, and what they ask.
#include "command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace attrhost {

namespace {

// Turns the words of a command line or of one batch line into a Request or a Command, and writes
// the usage and help texts from the same tables. Both parsers take one path: SplitWords parts
// options from positional words by kOptions, then FillCommand checks both against the command's
// grammar and stores them. Global options are dealt with before FillCommand, which skips them. A
// refusal stores its reason through pWhy and passes false up unchanged; what was stored in the
// output until then stays there, so callers must look at the result first.
const Grammar *FindGrammar(const std::string &name) {
    for (const Grammar &grammar : Commands()) {
        // The pointer returned leads into Commands() itself and is kept in Command::pGrammar, so
        // that table has to outlive every parsed command.
        if (name == grammar.pszName)
            return &grammar;
    }
    return nullptr;
}

std::string CommandList() {
    std::string names;
    for (const Grammar &grammar : Commands())
        names += (names.empty() ? "" : ", ") + std::string(grammar.pszName);
    return names;
}

// Says why the words are refused; always false.
bool Refuse(std::string *pWhy, const std::string &why) {
    *pWhy = why;
    return false;
}

// A decimal integer, its sign '-' at most: strtoll's leading blanks and '+' are refused, since
// "--id ' 7'" is more likely a slip than a seven.
bool ParseInteger(const std::string &text, int64_t nMin, int64_t nMax, int64_t &nOut) {
    // Index of the first digit: 1 for "-5", 0 for "5". For "" and "-" it equals the size, which
    // the next test refuses before indexing.
    size_t nDigits = text.size() > 0 && text[0] == '-' ? 1 : 0;
    if (nDigits == text.size() || text[nDigits] < '0' || text[nDigits] > '9')
        return false;
    char *pEnd = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a leftover value would
    // refuse a good number.
    errno = 0;
    long long n = std::strtoll(text.c_str(), &pEnd, 10);
    // "12x" stops with pEnd at the x, and a number too big for long long sets errno; either is
    // refused, as is one outside the caller's range.
    if (errno != 0 || *pEnd != '\0' || n < nMin || n > nMax)
        return false;
    nOut = n;
    return true;
}

// The options that hold for every command.
enum class Global { kPlugin, kWait, kJson, kTrace, kDryRun, kQuiet, kHelp, kVersion };

// One spelling of an option. Of global and option only the one chosen by bGlobal means anything:
// the other is zero, and a zero Global equals kPlugin, so the "--len" row would pass for --plugin
// if bGlobal were not read first.
struct OptionName {
    const char *pszName;
    const char *pszValue; // how its value reads in a usage line; null: it takes none
    bool bGlobal;         // holds for every command, and is not written in a batch line
    Global global;        // when bGlobal
    Option option;        // otherwise
};

const OptionName kOptions[] = {
    {"--plugin", "PATH", true, Global::kPlugin, {}},
    {"--wait", "SECONDS", true, Global::kWait, {}},
    {"--json", nullptr, true, Global::kJson, {}},
    {"--trace", nullptr, true, Global::kTrace, {}},
    {"--dry-run", nullptr, true, Global::kDryRun, {}},
    {"--quiet", nullptr, true, Global::kQuiet, {}},
    {"-q", nullptr, true, Global::kQuiet, {}},
    {"--help", nullptr, true, Global::kHelp, {}},
    {"-h", nullptr, true, Global::kHelp, {}},
    {"--version", nullptr, true, Global::kVersion, {}},
    {"--len", "N", false, {}, Option::kLen},
    {"--id", "N", false, {}, Option::kId},
    {"--type", "TYPE", false, {}, Option::kType},
    {"--mode", "M", false, {}, Option::kMode},
    {"--all", nullptr, false, {}, Option::kAll},
    {"--refresh", nullptr, false, {}, Option::kRefresh},
    {"--reveal", nullptr, false, {}, Option::kReveal},
    {"--create", nullptr, false, {}, Option::kCreate},
    {"--replace", nullptr, false, {}, Option::kReplace},
    {"--first-id", "N", false, {}, Option::kFirstId},
};

// How a command's option reads in its usage line: "--id N", or "[--len N]" when optional.
std::string Written(OptionUse use) {
    for (const OptionName &name : kOptions) {
        // Global rows hold a zero option, which may equal a real one, hence the bGlobal test.
        if (!name.bGlobal && name.option == use.option) {
            std::string written = name.pszName;
            if (name.pszValue != nullptr)
                written += std::string(" ") + name.pszValue;
            return use.bRequired ? written : "[" + written + "]";
        }
    }
    return "";
}

// A lone "-" is no option, so it can stand as FILE; neither is "-5", so negative numbers pass as
// plain words. "--" does count, and SplitWords handles it before any lookup.
bool IsOption(const std::string &word) {
    return word.size() > 1 && word[0] == '-' && (word[1] == '-' || word == "-h" || word == "-q");
}

// Applies one option of a command; false with the reason.
bool ApplyCommandOption(Option option, const std::string &value, Command &command,
                        std::string *pWhy) {
    int64_t n = 0;
    switch (option) {
    case Option::kLen:
        if (!ParseInteger(value, INT32_MIN, INT32_MAX, n))
            return Refuse(pWhy, "--len must be a 32-bit integer, not " + value);
        command.nLen = n;
        return true;
    case Option::kId:
        if (!ParseInteger(value, INT32_MIN, INT32_MAX, n))
            return Refuse(pWhy, "--id must be a 32-bit integer, not " + value);
        command.nId = n;
        return true;
    case Option::kMode:
        if (!ParseInteger(value, INT32_MIN, INT32_MAX, n))
            return Refuse(pWhy, "--mode must be a 32-bit integer, not " + value);
        command.nMode = static_cast<int32_t>(n);
        return true;
    case Option::kType:
        command.type = value;
        return true;
    case Option::kAll:
        command.bAll = true;
        return true;
    case Option::kRefresh:
        command.bRefresh = true;
        return true;
    case Option::kReveal:
        command.bReveal = true;
        return true;
    case Option::kCreate:
        command.bCreate = true;
        return true;
    case Option::kReplace:
        command.bReplace = true;
        return true;
    case Option::kFirstId:
        if (!ParseInteger(value, INT32_MIN, INT32_MAX, n))
            return Refuse(pWhy, "--first-id must be a 32-bit integer, not " + value);
        command.nFirstId = static_cast<int32_t>(n);
        return true;
    }
    return true;
}

// Whether the command takes this option, and whether it must be given.
const OptionUse *UseOf(const Grammar &grammar, Option option) {
    for (const OptionUse &use : grammar.options) {
        if (use.option == option)
            return &use;
    }
    // Null tells FillCommand that the command does not take the option.
    return nullptr;
}

// The words after splitting, each list in the order given. The command's name, and FILE if there
// is one, are still among the positional words. A repeated option is kept twice and applied in
// turn, so its last value wins.
struct Words {
    std::vector<std::string> positional;
    std::vector<std::pair<const OptionName *, std::string>> options; // with their values
};

// Splits words into options (anywhere; "--name=value" too) and the rest, in order.
bool SplitWords(const std::vector<std::string> &words, Words &out, std::string *pWhy) {
    // Set by the first "--"; from there on even a second "--" is a positional word.
    bool bOptionsEnded = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string &word = words[i];
        if (bOptionsEnded || !IsOption(word)) {
            out.positional.push_back(word);
            continue;
        }
        if (word == "--") {
            bOptionsEnded = true;
            continue;
        }
        // Without '=' find gives npos and the whole word is the name; "--len=5" gives "--len".
        std::string name = word.substr(0, word.find('='));
        const OptionName *pOption = nullptr;
        for (const OptionName &option : kOptions) {
            if (name == option.pszName)
                pOption = &option;
        }
        if (pOption == nullptr)
            return Refuse(pWhy, "unknown option " + name);
        std::string value;
        // The name is shorter than the word just when there was an '='. "--type=" thus gives an
        // empty value that still counts as given, and "--type=a=b" gives "a=b".
        if (name.size() < word.size()) {
            if (pOption->pszValue == nullptr)
                return Refuse(pWhy, name + " takes no value");
            value = word.substr(name.size() + 1);
        } else if (pOption->pszValue != nullptr) {
            if (i + 1 == words.size())
                return Refuse(pWhy, name + " needs a value");
            // The next word is the value whatever it looks like: "--len -1" works, and "--type
            // --all" makes "--all" the type. The increment keeps the loop from reading it again.
            value = words[++i];
        }
        out.options.emplace_back(pOption, value);
    }
    return true;
}

// Fills the command from its words after the name, checking them against its grammar.
bool FillCommand(const Grammar &grammar, const std::vector<std::string> &positional, size_t first,
                 const std::vector<std::pair<const OptionName *, std::string>> &options,
                 Command &command, std::string *pWhy) {
    command.pGrammar = &grammar;
    command.name = grammar.pszName;
    const std::string usage = " (usage: attrhost " + UsageOf(grammar) + ")";
    // Positional words fill these by position, so a grammar can list three words at most.
    std::string *const targets[] = {&command.param, &command.key, &command.value};
    // first is 2 on a command line, after FILE and the name, and 1 in a batch line. Both callers
    // make sure that many words exist; with fewer, this unsigned difference would wrap.
    size_t nGiven = positional.size() - first;
    size_t nRequired = 0;
    for (const char *pszWord : grammar.words)
        nRequired += pszWord[0] != '[';
    if (nGiven > grammar.words.size())
        return Refuse(pWhy,
                      "unexpected argument " + positional[first + grammar.words.size()] + usage);
    // Naming the missing word by nGiven relies on optional words coming last: with one given of
    // two required, words[1] is the one to ask for.
    if (nGiven < nRequired)
        return Refuse(pWhy, std::string(grammar.words[nGiven]) + " is required" + usage);
    for (size_t i = 0; i < nGiven; ++i)
        *targets[i] = positional[first + i];
    std::vector<Option> given;
    for (const auto &[pOption, value] : options) {
        if (pOption->bGlobal)
            continue;
        // Looked up before the value is parsed, so an option foreign to the command is reported as
        // such even when its value is bad too.
        if (UseOf(grammar, pOption->option) == nullptr)
            return Refuse(pWhy,
                          std::string(grammar.pszName) + " takes no " + pOption->pszName + usage);
        if (!ApplyCommandOption(pOption->option, value, command, pWhy))
            return false;
        given.push_back(pOption->option);
    }
    // All missing options are gathered for one message, such as "--id N and --type TYPE".
    std::string missing;
    for (const OptionUse &use : grammar.options) {
        if (use.bRequired && std::find(given.begin(), given.end(), use.option) == given.end())
            missing += (missing.empty() ? "" : " and ") + Written(use);
    }
    if (!missing.empty())
        return Refuse(pWhy, std::string(grammar.pszName) + " needs " + missing + usage);
    // The two sides are equal when both PARAM and --all are given (true, true) or neither is
    // (false, false). The checks above test words and options separately and cannot see this.
    if (command.name == "show" && command.bAll == !command.param.empty())
        return Refuse(pWhy, command.bAll ? "show takes a PARAM or --all, not both"
                                         : "show needs a PARAM or --all" + usage);
    return true;
}

// Changes ASCII letters only, whatever the locale.
std::string Capitalised(const std::string &text) {
    std::string out = text;
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z')
        out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

// text in lines of at most 79 columns, broken at blanks.
std::string Wrapped(const std::string &text) {
    std::string out, line;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        end = end == std::string::npos ? text.size() : end;
        std::string word = text.substr(start, end - start);
        // The 1 is the joining blank: a line of 70 takes a word of 8 (79 columns) but not one of
        // 9. A word longer than 79 gets a line to itself and is not cut.
        if (!line.empty() && line.size() + 1 + word.size() > 79) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    // The last line is still pending when the loop ends; empty text gives a single newline.
    return out + line + "\n";
}

} // namespace

// Starts at FILE, so callers put "attrhost " in front. Brackets around words come from the
// grammar's own text, those around options from Written.
std::string UsageOf(const Grammar &grammar) {
    std::string usage = "FILE " + std::string(grammar.pszName);
    for (const char *pszWord : grammar.words)
        usage += std::string(" ") + pszWord;
    for (const OptionUse &use : grammar.options)
        usage += " " + Written(use);
    return usage;
}

std::string HelpText(const std::string &command) {
    const char *pszGlobal =
        "Options, before or after the command:\n"
        "  --plugin PATH    the plug-in to load (default: beside attrhost, or the built)\n"
        "  --json           print JSON, an error too (one object)\n"
        "  --trace          every call the plug-in makes into the host libraries, under\n"
        "                   the export or operation that made it, on standard error\n"
        "                   (with --json: the document's \"trace\"); an encrypted\n"
        "                   parameter's values stay hidden without the command's --reveal\n"
        "  --dry-run        writing commands: print the change as a diff, leave the file\n"
        "  -q, --quiet      print nothing when all went well: the exit status tells\n"
        "                   (errors, notes and a dry run's diff still print)\n"
        "  --wait SECONDS   writing commands: wait for another writer (default 10 s)\n"
        "  -h, --help       this help; with a command, that command's\n"
        "  --version        the program's version\n"
        "  --               the words after it are no options (a VALUE such as -h)\n";
    if (const Grammar *pGrammar = FindGrammar(command))
        return "Usage: attrhost " + UsageOf(*pGrammar) + " [options]\n\n" +
               Wrapped(Capitalised(pGrammar->pszWhat) + ".") + "\n" + pszGlobal;
    std::string text = "Usage: attrhost [options] FILE COMMAND ...\n\n" +
                       Wrapped("Loads the attrplug plug-in and works with the parameters of a "
                               "settings file through it; check and import work on the file "
                               "alone. FILE may be - (standard input) for the commands that only "
                               "read.") +
                       "\nCommands:\n";
    for (const Grammar &grammar : Commands())
        text += "  attrhost " + UsageOf(grammar) + "\n";
    text += std::string("\n") + pszGlobal + "\n" +
            Wrapped("Exit status: 0 done; 1 get found no text, set got a non-zero status or "
                    "changed nothing in the file, or unset found no such attribute; 2 an error, "
                    "told in one line on standard "
                    "error (under --json also as one object on standard output), the file left "
                    "untouched (usage, file, parameter, key, plug-in, lock, save; import: "
                    "every problem of the source, one line each), check found problems in the "
                    "file (printed one a line), or standard output that cannot be written (the "
                    "message says when "
                    "the file was saved before); 3 after every object was deleted, memhub still "
                    "held blocks "
                    "of the plug-in's or had seen a bad free.");
    return text;
}

bool ParseCommandLine(const std::vector<std::string> &args, Request &request, std::string *pWhy) {
    Words words;
    if (!SplitWords(args, words, pWhy))
        return false;
    for (const auto &[pOption, value] : words.options) {
        if (!pOption->bGlobal)
            continue;
        int64_t n = 0;
        switch (pOption->global) {
        case Global::kPlugin:
            // An empty path would quietly mean "the default one": say so instead.
            if (value.empty())
                return Refuse(pWhy, "--plugin needs a PATH, not an empty word");
            request.plugin = value;
            break;
        case Global::kWait:
            if (!ParseInteger(value, 0, 86400, n))
                return Refuse(pWhy,
                              "--wait must be a whole number of seconds up to 86400, not " + value);
            request.nWaitSeconds = static_cast<uint32_t>(n);
            break;
        case Global::kJson:
            request.bJson = true;
            break;
        case Global::kTrace:
            request.bTrace = true;
            break;
        case Global::kDryRun:
            request.bDryRun = true;
            break;
        case Global::kQuiet:
            request.bQuiet = true;
            break;
        case Global::kHelp:
            request.bHelp = true;
            break;
        case Global::kVersion:
            request.bVersion = true;
            break;
        }
    }
    const std::vector<std::string> &positional = words.positional;
    // Help and version need no file: "attrhost set --help" asks about set.
    if (request.bHelp || request.bVersion) {
        for (const std::string &word : positional) {
            if (FindGrammar(word) != nullptr) {
                request.command.name = word;
                break;
            }
        }
        return true;
    }
    if (positional.empty())
        return Refuse(pWhy, "no settings FILE given (see attrhost --help)");
    if (FindGrammar(positional[0]) != nullptr)
        return Refuse(pWhy, "no settings FILE given before the command " + positional[0] +
                                " (see attrhost --help)");
    request.file = positional[0];
    if (positional.size() < 2)
        return Refuse(pWhy, "no command given (see attrhost --help)");
    const Grammar *pGrammar = FindGrammar(positional[1]);
    if (pGrammar == nullptr)
        return Refuse(pWhy, "unknown command " + positional[1] + " (the commands are " +
                                CommandList() + ")");
    return FillCommand(*pGrammar, positional, 2, words.options, request.command, pWhy);
}

bool ParseBatchLine(const std::string &line, Command &command, std::string *pWhy) {
    // A word ends at its NUL on the way to the plug-in: the text saved would be cut short.
    if (line.find('\0') != std::string::npos)
        return Refuse(pWhy, "a NUL byte, which no word given to the plug-in can hold");
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        if (i == line.size())
            break;
        if (words.empty() && line[i] == '#')
            break;
        std::string word;
        if (line[i] == '"') {
            // Within the quotes a doubled quote is one quote, so that a word may hold both
            // blanks and quotes ("say ""hi"" twice"); no other character is special.
            for (++i;; ++i) {
                if (i == line.size())
                    return Refuse(pWhy, "a double quote is not closed");
                if (line[i] != '"') {
                    word += line[i];
                } else if (i + 1 < line.size() && line[i + 1] == '"') {
                    word += line[i++];
                } else {
                    break;
                }
            }
            ++i;
            if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                return Refuse(pWhy, "a closing double quote must end its word");
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                word += line[i++];
        }
        words.push_back(word);
    }
    command = Command();
    if (words.empty())
        return true;
    const Grammar *pGrammar = FindGrammar(words[0]);
    if (pGrammar == nullptr || !pGrammar->bWrites || words[0] == "batch" ||
        pGrammar->fileHandler != nullptr)
        return Refuse(pWhy, "not a writing command: " + words[0] +
                                " (a batch holds set, add, remove and unset)");
    Words split;
    if (!SplitWords(words, split, pWhy))
        return false;
    for (const auto &option : split.options) {
        if (option.first->bGlobal)
            return Refuse(pWhy, std::string(option.first->pszName) +
                                    " holds for the whole batch: give it on the command line");
    }
    if (!FillCommand(*pGrammar, split.positional, 1, split.options, command, pWhy))
        return false;
    if (command.bCreate)
        return Refuse(pWhy, "--create holds for the whole batch: give it on the command line");
    return true;
}

} // namespace attrhost
