// attrhost/main.cpp - a command line run: the plug-in loaded, the file opened, the command
// done (commands/), its answer printed and a changed file saved.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "command_line.h"
#include "console.h"
#include "file_names.h"
#include "host.h"
#include "memhub/memhub_control.h"
#include "outcome.h"
#include "plugin.h"
#include "settingsfile/settingsfile.h"
#include "trace.h"
#include "unified_diff.h"

namespace {

using attrhost::Command;
using attrhost::Failure;
using attrhost::Grammar;
using attrhost::Host;
using attrhost::json;
using attrhost::kExitError;
using attrhost::kExitLeak;
using attrhost::kExitOk;
using attrhost::Outcome;
using attrhost::Plugin;
using attrhost::Request;
using attrhost::Session;
using attrhost::ShownName;
using attrhost::Stream;
using attrhost::Trace;

// Settings files may hold any bytes; JSON output replaces what is not UTF-8.
void PrintJson(const json &document) {
    std::cout << document.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
}

// The file's text as a save would write it now; false with the reason when it cannot be.
// One call when the text fits nGuess bytes, else its size is asked for first.
bool RenderFile(const settingsfile *pFile, std::string &text, settingsfile_error &error,
                size_t nGuess = 0) {
    size_t nBytes = 0;
    text.assign(nGuess, '\0');
    if (settingsfile_render(pFile, nGuess == 0 ? nullptr : &text[0], text.size(), &nBytes,
                            &error) != SETTINGSFILE_OK)
        return false;
    if (nBytes <= nGuess) {
        text.resize(nBytes);
        return true;
    }
    text.assign(nBytes, '\0');
    return settingsfile_render(pFile, &text[0], text.size(), &nBytes, &error) == SETTINGSFILE_OK;
}

std::string FileText(const settingsfile *pFile, const std::string &path, size_t nGuess = 0) {
    std::string text;
    settingsfile_error error;
    if (!RenderFile(pFile, text, error, nGuess))
        throw attrhost::FailureOf(error, path);
    return text;
}

// The file, for reading or for a change (then locked until it is closed).
settingsfile *Open(const Request &request, bool bWrites) {
    settingsfile *pFile = nullptr;
    settingsfile_error error;
    int32_t status;
    const Command &command = request.command;
    bool bMissing = bWrites && request.file != "-" && attrhost::Missing(request.file);
    if (bMissing && !command.bCreate)
        throw Failure{
            ShownName(request.file) + " does not exist" +
                (attrhost::UsageOf(*command.pGrammar).find("--create") != std::string::npos
                     ? " (--create makes it)"
                     : " (attrhost FILE add PARAM --id N --type TYPE --create makes it)"),
            request.file};
    if (request.file == "-") {
        if (bWrites)
            throw Failure{"a writing command needs a FILE, not standard input"};
        std::string text = attrhost::ReadStandardInput();
        status = settingsfile_parse(text.data(), text.size(), "standard input", &pFile, &error);
    } else if (bMissing && request.bDryRun) {
        status = settingsfile_parse("", 0, request.file.c_str(), &pFile, &error);
    } else if (bWrites && !request.bDryRun) {
        if (bMissing) {
            // Empty, so that the lock and the save treat it as any other file; the save then
            // fills it, or, when the command fails, an empty settings file stays.
            std::string why;
            if (!attrhost::MakeEmptyFile(request.file, &why))
                throw Failure{"cannot create " + ShownName(request.file) + ": " + why,
                              request.file};
        }
        // A dry run writes nothing, so it needs neither the lock nor the right to write.
        status = settingsfile_load_for_update(request.file.c_str(), request.nWaitSeconds * 1000u,
                                              &pFile, &error);
    } else {
        status = settingsfile_load(request.file.c_str(), &pFile, &error);
    }
    if (status != SETTINGSFILE_OK)
        throw attrhost::FailureOf(error, request.file == "-" ? "standard input" : request.file);
    return pFile;
}

// The batch's commands, every line read and checked before the first is applied.
std::vector<Command> ReadBatch() {
    std::string text = attrhost::ReadStandardInput();
    std::vector<Command> commands;
    std::stringstream lines(text);
    std::string line;
    size_t nLine = 0;
    while (std::getline(lines, line)) {
        ++nLine;
        Command command;
        std::string why;
        if (!attrhost::ParseBatchLine(line, command, &why))
            throw Failure{"standard input line " + std::to_string(nLine) + ": " + why,
                          "standard input", static_cast<uint32_t>(nLine)};
        command.nLine = nLine;
        if (command.pGrammar != nullptr)
            commands.push_back(command);
    }
    return commands;
}

// An error is told in one line: a control byte in it (from a file name the library quotes as
// given) is escaped with the rest of the line.
std::string OneLine(const std::string &message) {
    std::string shown = ShownName(message);
    return shown.size() == message.size() ? message : shown.substr(1, shown.size() - 2);
}

// A command that works on the file itself (no plug-in, no objects), printed as the others
// are: a dry run's answer on standard error and its patch alone on standard output; under
// --json one document, a writing command's answer in it as "result".
int RunOnFile(const Request &request, bool *pbSaved) {
    const Command &command = request.command;
    bool bWrites = command.pGrammar->bWrites;
    Outcome outcome = command.pGrammar->fileHandler(
        attrhost::FileJob{request.file, request.bDryRun, request.nWaitSeconds * 1000u}, command);
    *pbSaved = bWrites && !request.bDryRun;
    bool bSay = !request.bJson && !request.bQuiet;
    if (bSay)
        outcome.answer->Render(bWrites && request.bDryRun ? std::cerr : std::cout);
    if (!outcome.note.empty())
        std::cerr << "attrhost: " << outcome.note << "\n";
    if (bWrites && request.bDryRun && !request.bJson)
        std::cout << outcome.diff;
    if (*pbSaved && bSay)
        std::cout << "saved " << ShownName(request.file) << "\n";
    if (!request.bJson)
        return outcome.status;
    json document = outcome.answer->ToJson();
    if (bWrites)
        document = request.bDryRun ? json{{"result", document}, {"diff", outcome.diff}}
                                   : json{{"result", document}, {"saved", true}};
    PrintJson(document);
    return outcome.status;
}

// The plug-in --plugin names, or the one beside the program; its path. Failure when none loads.
std::string LoadPlugin(const Request &request, Plugin &plugin) {
    std::string why;
    std::string lookedAt;
    std::string path = request.plugin.empty() ? Plugin::DefaultPath(&lookedAt) : request.plugin;
    if (path.empty())
        throw Failure{"no plug-in to load (looked " + lookedAt + "; give --plugin PATH)"};
    if (!plugin.Load(path, &why)) {
        if (!lookedAt.empty())
            why += " (looked at " + lookedAt + "; give --plugin PATH)";
        throw Failure{why};
    }
    return path;
}

// The version, and which plug-in a run would load with the C++ ABI of its objects: the
// program drives a plug-in of either ABI, and this is where a user learns which it found.
void PrintVersion(const Request &request) {
    std::cout << "attrhost " << ATTRHOST_VERSION << "\n";
    Trace trace(false, false);
    Plugin plugin(trace);
    try {
        std::string path = LoadPlugin(request, plugin);
        std::cout << "plug-in " << ShownName(path) << ": objects in the "
                  << attrhost::AbiName(plugin.Abi()) << " C++ ABI\n";
    } catch (const Failure &failure) {
        std::cout << "plug-in: none loaded (" << OneLine(failure.message) << ")\n";
    }
}

int RunTraced(Request &request, Trace &trace, bool *pbSaved) {
    Command &command = request.command;
    const Grammar &grammar = *command.pGrammar;
    bool bWrites = grammar.bWrites;
    if (command.name == "batch")
        command.lines = ReadBatch();

    // The plug-in first: a host that cannot load it has nothing to do.
    Plugin plugin(trace);
    LoadPlugin(request, plugin);

    // Closed on every way out: its sections go, and its lock with them.
    std::unique_ptr<settingsfile, void (*)(settingsfile *)> file(
        Open(request, bWrites), [](settingsfile *pFile) { settingsfile_close(pFile); });
    settingsfile *pFile = file.get();
    // A dry run's standard output is the patch alone; what the command did goes to standard
    // error, where it cannot get into the patch.
    std::ostream &said = bWrites && request.bDryRun ? std::cerr : std::cout;
    bool bSay = !request.bJson && !request.bQuiet;
    Stream stream(said, request.bJson, request.bQuiet, request.bJson && trace.Keeps());
    Outcome outcome;
    plugin.Init();
    try {
        Host host(plugin, trace, pFile);
        Session session(plugin, host, trace, pFile, request.file, stream);
        outcome = grammar.handler(session, command);
        host.DeleteAll();
    } catch (...) {
        plugin.Terminate();
        throw;
    }
    plugin.Terminate();

    // Every object is gone, so the plug-in must hold no memory any more.
    memhub_stats stats;
    memhub_get_stats(&stats);

    // An answer a Stream gave out as it came is not rendered again.
    bool bAnswered = outcome.answer != nullptr;
    if (bSay && bAnswered && &said == &std::cerr) {
        // Standard error writes every piece as it comes: a batch's answers go in one write.
        std::ostringstream text;
        outcome.answer->Render(text);
        said << text.str();
    } else if (bSay && bAnswered) {
        outcome.answer->Render(said);
    }
    if (!outcome.note.empty())
        std::cerr << "attrhost: " << outcome.note << "\n";
    // Text output costs no JSON document.
    json document = !request.bJson ? json()
                    : bAnswered    ? outcome.answer->ToJson()
                                   : outcome.held.value_or(json());
    if (bWrites && request.bDryRun) {
        // The patch goes from the text as read, which the file holds as it is, with no
        // rendering of its own; a save asks the file whether anything changed. An edit seldom
        // grows the file by much: the text after takes one call.
        const char *pBefore = nullptr;
        size_t nBefore = 0;
        settingsfile_error error;
        if (settingsfile_text_read(pFile, &pBefore, &nBefore, &error) != SETTINGSFILE_OK)
            throw attrhost::FailureOf(error, request.file);
        std::string after = FileText(pFile, request.file, nBefore + nBefore / 8 + 4096);
        std::string diff = attrhost::UnifiedDiff(ShownName(request.file),
                                                 std::string_view(pBefore, nBefore), after);
        if (request.bJson)
            document = {{"result", document}, {"diff", diff}};
        else
            std::cout << diff;
    } else if (bWrites) {
        // A text the file cannot hold is for the save to refuse, in its own words.
        settingsfile_error error;
        int32_t bChanged = 1;
        bool bSame = settingsfile_changed(pFile, &bChanged, &error) == SETTINGSFILE_OK && !bChanged;
        bool bSave = outcome.bChanged && !bSame;
        if (bSave) {
            if (settingsfile_save(pFile, &error) != SETTINGSFILE_OK)
                throw attrhost::FailureOf(error, request.file);
            *pbSaved = true;
            if (bSay)
                std::cout << "saved " << ShownName(request.file) << "\n";
        } else if (outcome.bChanged && bSay) {
            std::cout << "the file already holds this: not rewritten\n";
        }
        if (request.bJson)
            document = {{"result", document}, {"saved", bSave}};
    }
    file.reset();
    if (request.bJson && trace.Keeps()) {
        if (!document.is_object() || !document.contains("result"))
            document = {{"result", document}};
        document["trace"] = trace.ToJson();
    }
    if (request.bJson && (bAnswered || outcome.held))
        PrintJson(document);

    if (stats.nLiveBlocks != 0 || stats.nBadFrees != 0) {
        std::cerr << "attrhost: after every object was deleted, memhub still holds "
                  << stats.nLiveBlocks << " blocks (" << stats.nLiveBytes
                  << " bytes) of the plug-in's, and saw " << stats.nBadFrees << " bad frees\n";
        return kExitLeak;
    }
    return outcome.status;
}

// With --trace, the calls the plug-in made go to standard error (or into the JSON document),
// also when the command failed: that is when they are wanted most.
int Run(Request &request, bool *pbSaved) {
    if (request.command.pGrammar->fileHandler != nullptr)
        return RunOnFile(request, pbSaved);
    Trace trace(request.bTrace, request.command.bReveal);
    int status;
    try {
        status = RunTraced(request, trace, pbSaved);
    } catch (...) {
        if (trace.Keeps())
            trace.Render(std::cerr);
        throw;
    }
    if (trace.Keeps() && !request.bJson)
        trace.Render(std::cerr);
    return status;
}

// A lost answer is an error: the caller would take silence for a result. The answer comes
// after the save, so the message says when the file was saved all the same.
int Finish(int status, bool bSaved = false) {
    std::cout.flush();
    if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::cerr << "attrhost: cannot write to standard output"
                  << (bSaved ? " (the file was saved)" : "") << "\n";
        return kExitError;
    }
    return status;
}

// A settings-file message begins with its file and line ("FILE:7: ", "FILE: "); under --json
// those are fields of their own, and the message is what follows them.
json ErrorJson(const std::string &message, const std::string &file, uint32_t nLine) {
    std::string where = file + (nLine != 0 ? ":" + std::to_string(nLine) : "") + ": ";
    bool bPlaced = !file.empty() && message.compare(0, where.size(), where) == 0;
    return {{"message", bPlaced ? message.substr(where.size()) : message},
            {"file", file.empty() ? json(nullptr) : json(file)},
            {"line", nLine != 0 ? json(nLine) : json(nullptr)}};
}

// Tells why the command failed: one line on standard error for each problem and, under --json,
// one object on standard output as well, {"error": {...}}, with every problem of an import in
// it: a script reads the one, a person the other.
int Refuse(bool bJson, const Failure &failure) {
    if (failure.problems.empty())
        std::cerr << "attrhost: " << OneLine(failure.message) << "\n";
    for (const settingsfile_error &problem : failure.problems)
        std::cerr << "attrhost: " << OneLine(problem.szMessage) << "\n";
    if (bJson) {
        json error = ErrorJson(failure.message, failure.file, failure.nLine);
        if (!failure.problems.empty()) {
            json problems = json::array();
            for (const settingsfile_error &problem : failure.problems)
                problems.push_back(ErrorJson(problem.szMessage, failure.file, problem.nLine));
            error["problems"] = std::move(problems);
        }
        PrintJson({{"error", std::move(error)}});
    }
    Finish(kExitError);
    return kExitError;
}

// Whether JSON was asked for, also when the command line was refused before it was read whole.
bool AsksForJson(const std::vector<std::string> &args) {
    for (const std::string &arg : args) {
        if (arg == "--")
            return false;
        if (arg == "--json")
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv) {
#if defined(SIGXFSZ)
    // Past a file size limit a write then fails, and the save reports it, rather than the
    // process being killed half-way.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
#if defined(SIGPIPE)
    // A reader that went away is an output error like any other: the answer may come after a
    // save, and the caller must learn that the file was saved.
    std::signal(SIGPIPE, SIG_IGN);
#endif
#if !defined(_WIN32)
    // Output that goes to a file or a pipe leaves in large writes, not in blocks of the
    // file's: a list of a large file is tens of megabytes. A terminal keeps its lines.
    static char stdoutBuffer[1 << 16];
    if (!isatty(STDOUT_FILENO))
        std::setvbuf(stdout, stdoutBuffer, _IOFBF, sizeof stdoutBuffer);
#endif
#if defined(_WIN32)
    // Output is the same bytes on every system: lines end in LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    attrhost::WriteConsolesAsUtf16();
#endif
    Request request;
    std::string why;
    const std::vector<std::string> args = attrhost::ProgramArguments(argc, argv);
    try {
        if (!attrhost::ParseCommandLine(args, request, &why))
            throw Failure{why};
        if (request.bVersion) {
            PrintVersion(request);
            return Finish(kExitOk);
        }
        if (request.bHelp) {
            std::cout << attrhost::HelpText(request.command.name);
            return Finish(kExitOk);
        }
        bool bSaved = false;
        int status = Run(request, &bSaved);
        return Finish(status, bSaved);
    } catch (const Failure &failure) {
        return Refuse(request.bJson || AsksForJson(args), failure);
    } catch (const std::exception &e) {
        return Refuse(request.bJson || AsksForJson(args), Failure{e.what()});
    }
}
