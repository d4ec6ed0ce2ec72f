// attrhost/command_line.cpp - the words of a command line or of a batch line, and what they ask.
#include "command_line.h"

#include <cerrno>
#include <cstdlib>

namespace attrhost {

namespace {

// What one command takes: its words in order, its own options, and what it does.
struct Spec {
    const char *pszName;
    std::vector<const char *> words;   // "PARAM", "KEY", "VALUE"; "[PARAM]" is optional
    std::vector<const char *> options; // as they read in the usage line
    bool bWrites;
    const char *pszWhat;
};

const std::vector<Spec> &Specs() {
    static const std::vector<Spec> specs = {
        {"list",
         {},
         {},
         false,
         "every parameter: id (GetParamId), type name (GetAttrib \"Type\"), mode, and whether it "
         "has a queue (the table types \"Table\" and \"Spreadsheet\")"},
        {"show",
         {"[PARAM]"},
         {"[--all]", "[--reveal]"},
         false,
         "the thirteen keys an object answers, with where each answer came from (the object's "
         "cache, the section, or the object itself), then GetValue; --all: every parameter"},
        {"get",
         {"PARAM", "KEY"},
         {},
         false,
         "one key as GetAttrib answers it, raw, also for an encrypted parameter (exit 1: no text)"},
        {"value",
         {"PARAM"},
         {"[--refresh]", "[--reveal]"},
         false,
         "PeekValue, RefreshValue(1) with --refresh, then GetValue"},
        {"keys", {}, {}, false, "the attribute keys the plug-in advertises, one a line"},
        {"attrs",
         {"PARAM"},
         {"[--reveal]"},
         false,
         "every attribute the parameter's section holds, in file order, as the host reads them"},
        {"set",
         {"PARAM", "KEY", "VALUE"},
         {"[--len N]", "[--reveal]"},
         true,
         "SetAttrib with the length argument N (default: VALUE's length); saves the file when "
         "the plug-in wrote to the section (exit 1: a non-zero status, or nothing for the file)"},
        {"add",
         {"PARAM"},
         {"--id N", "--type TYPE", "[--mode M]"},
         true,
         "a new parameter at the end of the file, with an empty section"},
        {"remove", {"PARAM"}, {}, true, "the parameter goes, with its lines"},
        {"unset", {"PARAM", "KEY"}, {}, true, "the attribute's line goes"},
        {"batch",
         {},
         {},
         true,
         "writing commands from standard input, one a line, applied in order under one lock and "
         "saved at once, all or nothing"},
    };
    return specs;
}

const Spec *FindSpec(const std::string &name) {
    for (const Spec &spec : Specs()) {
        if (name == spec.pszName)
            return &spec;
    }
    return nullptr;
}

std::string CommandList() {
    std::string names;
    for (const Spec &spec : Specs())
        names += (names.empty() ? "" : ", ") + std::string(spec.pszName);
    return names;
}

// Says why the words are refused; always false.
bool Refuse(std::string *pWhy, const std::string &why) {
    *pWhy = why;
    return false;
}

bool ParseInteger(const std::string &text, int64_t nMin, int64_t nMax, int64_t &nOut) {
    if (text.empty())
        return false;
    char *pEnd = nullptr;
    errno = 0;
    long long n = std::strtoll(text.c_str(), &pEnd, 10);
    if (errno != 0 || *pEnd != '\0' || n < nMin || n > nMax)
        return false;
    nOut = n;
    return true;
}

// The options that take a value, and where a command keeps it.
enum class Option {
    kNone,
    kPlugin,
    kWait,
    kLen,
    kId,
    kType,
    kMode,
    kJson,
    kDryRun,
    kAll,
    kRefresh,
    kReveal,
    kHelp,
    kVersion
};

struct OptionName {
    const char *pszName;
    Option option;
    bool bValue;
    bool bGlobal; // holds for every command, and is not written in a batch line
};

const OptionName kOptions[] = {
    {"--plugin", Option::kPlugin, true, true},
    {"--wait", Option::kWait, true, true},
    {"--json", Option::kJson, false, true},
    {"--dry-run", Option::kDryRun, false, true},
    {"--help", Option::kHelp, false, true},
    {"-h", Option::kHelp, false, true},
    {"--version", Option::kVersion, false, true},
    {"--len", Option::kLen, true, false},
    {"--id", Option::kId, true, false},
    {"--type", Option::kType, true, false},
    {"--mode", Option::kMode, true, false},
    {"--all", Option::kAll, false, false},
    {"--refresh", Option::kRefresh, false, false},
    {"--reveal", Option::kReveal, false, false},
};

bool IsOption(const std::string &word) {
    return word.size() > 1 && word[0] == '-' && (word[1] == '-' || word == "-h");
}

// Applies one option of a command; false with the reason.
bool ApplyCommandOption(Option option, const std::string &name, const std::string &value,
                        Command &command, std::string *pWhy) {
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
        command.bTypeGiven = true;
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
    default:
        return Refuse(pWhy, "unexpected option " + name);
    }
}

// Whether the command takes this option (its usage line lists it).
bool Takes(const Spec &spec, const std::string &name) {
    for (const char *pszOption : spec.options) {
        std::string written = pszOption;
        if (written.front() == '[')
            written = written.substr(1, written.size() - 2);
        if (written.substr(0, written.find(' ')) == name)
            return true;
    }
    return false;
}

struct Words {
    std::vector<std::string> positional;
    std::vector<std::pair<const OptionName *, std::string>> options; // with their values
};

// Splits words into options (anywhere; "--name=value" too) and the rest, in order.
bool SplitWords(const std::vector<std::string> &words, Words &out, std::string *pWhy) {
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
        std::string name = word.substr(0, word.find('='));
        const OptionName *pOption = nullptr;
        for (const OptionName &option : kOptions) {
            if (name == option.pszName)
                pOption = &option;
        }
        if (pOption == nullptr)
            return Refuse(pWhy, "unknown option " + name);
        std::string value;
        if (name.size() < word.size()) {
            if (!pOption->bValue)
                return Refuse(pWhy, name + " takes no value");
            value = word.substr(name.size() + 1);
        } else if (pOption->bValue) {
            if (i + 1 == words.size())
                return Refuse(pWhy, name + " needs a value");
            value = words[++i];
        }
        out.options.emplace_back(pOption, value);
    }
    return true;
}

// Fills the command from its words after the name, checking them against its spec.
bool FillCommand(const Spec &spec, const std::vector<std::string> &positional, size_t first,
                 const std::vector<std::pair<const OptionName *, std::string>> &options,
                 Command &command, std::string *pWhy) {
    command.name = spec.pszName;
    std::string *const targets[] = {&command.param, &command.key, &command.value};
    size_t nGiven = positional.size() - first;
    size_t nRequired = 0;
    for (const char *pszWord : spec.words)
        nRequired += pszWord[0] != '[';
    if (nGiven > spec.words.size())
        return Refuse(pWhy, "unexpected argument " + positional[first + spec.words.size()] +
                                " (usage: attrhost " + UsageOf(spec.pszName) + ")");
    if (nGiven < nRequired)
        return Refuse(pWhy, std::string(spec.words[nGiven]) + " is required (usage: attrhost " +
                                UsageOf(spec.pszName) + ")");
    for (size_t i = 0; i < nGiven; ++i)
        *targets[i] = positional[first + i];
    for (const auto &[pOption, value] : options) {
        if (pOption->bGlobal)
            continue;
        if (!Takes(spec, pOption->pszName))
            return Refuse(pWhy, std::string(spec.pszName) + " takes no " + pOption->pszName +
                                    " (usage: attrhost " + UsageOf(spec.pszName) + ")");
        if (!ApplyCommandOption(pOption->option, pOption->pszName, value, command, pWhy))
            return false;
    }
    if (command.name == "add" && (command.nId == INT64_MIN || !command.bTypeGiven))
        return Refuse(pWhy,
                      "add needs --id N and --type TYPE (usage: attrhost " + UsageOf("add") + ")");
    if (command.name == "show" && command.bAll == !command.param.empty())
        return Refuse(pWhy, "show needs a PARAM or --all, not both");
    return true;
}

} // namespace

bool Writes(const std::string &command) {
    const Spec *pSpec = FindSpec(command);
    return pSpec != nullptr && pSpec->bWrites;
}

const std::vector<std::string> &CommandNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const Spec &spec : Specs())
            all.push_back(spec.pszName);
        return all;
    }();
    return names;
}

std::string UsageOf(const std::string &command) {
    const Spec *pSpec = FindSpec(command);
    if (pSpec == nullptr)
        return "FILE COMMAND ...";
    std::string usage = "FILE " + command;
    for (const char *pszWord : pSpec->words)
        usage += std::string(" ") + pszWord;
    for (const char *pszOption : pSpec->options)
        usage += std::string(" ") + pszOption;
    return usage;
}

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
        if (!line.empty() && line.size() + 1 + word.size() > 79) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    return out + line + "\n";
}

std::string HelpText(const std::string &command) {
    const char *pszGlobal =
        "Options, before or after the command:\n"
        "  --plugin PATH    the plug-in to load (default: beside attrhost, or the built)\n"
        "  --json           print JSON\n"
        "  --dry-run        writing commands: print the change as a diff, leave the file\n"
        "  --wait SECONDS   writing commands: wait for another writer (default 10 s)\n"
        "  -h, --help       this help; with a command, that command's\n"
        "  --version        the program's version\n";
    if (const Spec *pSpec = FindSpec(command))
        return "Usage: attrhost " + UsageOf(command) + " [options]\n\n" +
               Wrapped(Capitalised(pSpec->pszWhat) + ".") + "\n" + pszGlobal;
    std::string text = "Usage: attrhost [options] FILE COMMAND ...\n\n" +
                       Wrapped("Loads the attrplug plug-in and works with the parameters of a "
                               "settings file through it. FILE may be - (standard input) for the "
                               "commands that only read.") +
                       "\nCommands:\n";
    for (const Spec &spec : Specs())
        text += "  attrhost " + UsageOf(spec.pszName) + "\n";
    text += std::string("\n") + pszGlobal + "\n" +
            Wrapped("Exit status: 0 done; 1 get found no text, or set got a non-zero status or "
                    "changed nothing in the file; 2 an error, told in one line on standard "
                    "error, the file left untouched (usage, file, parameter, key, plug-in, lock, "
                    "save), or standard output that cannot be written (the message says when "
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
        int64_t n = 0;
        switch (pOption->option) {
        case Option::kPlugin:
            request.plugin = value;
            break;
        case Option::kWait:
            if (!ParseInteger(value, 0, 86400, n))
                return Refuse(pWhy,
                              "--wait must be a whole number of seconds up to 86400, not " + value);
            request.nWaitSeconds = static_cast<uint32_t>(n);
            break;
        case Option::kJson:
            request.bJson = true;
            break;
        case Option::kDryRun:
            request.bDryRun = true;
            break;
        case Option::kHelp:
            request.bHelp = true;
            break;
        case Option::kVersion:
            request.bVersion = true;
            break;
        default:
            break;
        }
    }
    const std::vector<std::string> &positional = words.positional;
    // Help and version need no file: "attrhost set --help" asks about set.
    if (request.bHelp || request.bVersion) {
        for (const std::string &word : positional) {
            if (FindSpec(word) != nullptr) {
                request.command.name = word;
                break;
            }
        }
        return true;
    }
    if (positional.empty())
        return Refuse(pWhy, "no settings FILE given (see attrhost --help)");
    if (FindSpec(positional[0]) != nullptr)
        return Refuse(pWhy, "no settings FILE given before the command " + positional[0] +
                                " (see attrhost --help)");
    request.file = positional[0];
    if (positional.size() < 2)
        return Refuse(pWhy, "no command given (see attrhost --help)");
    const Spec *pSpec = FindSpec(positional[1]);
    if (pSpec == nullptr)
        return Refuse(pWhy, "unknown command " + positional[1] + " (the commands are " +
                                CommandList() + ")");
    return FillCommand(*pSpec, positional, 2, words.options, request.command, pWhy);
}

bool ParseBatchLine(const std::string &line, Command &command, std::string *pWhy) {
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
            size_t close = line.find('"', i + 1);
            if (close == std::string::npos)
                return Refuse(pWhy, "a double quote is not closed");
            word = line.substr(i + 1, close - i - 1);
            i = close + 1;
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
    const Spec *pSpec = FindSpec(words[0]);
    if (pSpec == nullptr || !pSpec->bWrites || words[0] == "batch")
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
    return FillCommand(*pSpec, split.positional, 1, split.options, command, pWhy);
}

} // namespace attrhost
