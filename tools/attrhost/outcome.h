// attrhost/outcome.h - what the commands work on, what one did, and how it fails.
#ifndef ATTRHOST_OUTCOME_H
#define ATTRHOST_OUTCOME_H

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "grammar.h"
#include "host.h"
#include "output.h"
#include "plugin.h"
#include "settingsfile/settingsfile.h"
#include "trace.h"

namespace attrhost {

// Exit statuses.
enum {
    kExitOk = 0,
    kExitNo = 1,    // get: no text; set: a non-zero status, or nothing the file could keep;
                    // unset: no such attribute
    kExitError = 2, // usage, file, parameter, key, plug-in, lock, save or output
    kExitLeak = 3,  // after every object was deleted, memhub held the plug-in's blocks or saw a
                    // bad free
};

// Thrown with the one line to print; main prints it and exits with kExitError. Under --json it
// is one object, with the file and line it is about where there are such.
struct Failure {
    explicit Failure(std::string message, std::string file = std::string(), uint32_t nLine = 0)
        : message(std::move(message)), file(std::move(file)), nLine(nLine) {}

    std::string message;
    std::string file; // "" when it is about no file
    uint32_t nLine;   // 0 when it is about no line
    // Every problem, when there are several (an import's): each printed, the first in message.
    std::vector<settingsfile_error> problems;
};

// The failure a settings-file operation on file reported.
Failure FailureOf(const settingsfile_error &error, const std::string &file);

// The bytes of standard input, as much as a settings file may hold.
std::string ReadStandardInput();

// A command's answer, of a kind of its own: rendered as text or as JSON, never both.
class Answer {
public:
    virtual ~Answer() = default;
    virtual void Render(std::ostream &out) const = 0;
    virtual json ToJson() const = 0;
};

// Where a command that answers for every parameter puts each parameter's answer as soon as its
// object is done, so that no answer is held as an object: as text, printed at once, or as an
// item of a JSON array made around each item's own dump and printed whole at the end. Under
// --json with --trace the array goes into one document with the calls, so there the items are
// held for it.
class Stream {
public:
    Stream(std::ostream &out, bool bJson, bool bQuiet, bool bHold)
        : m_out(out), m_bJson(bJson), m_bQuiet(bQuiet), m_bHold(bHold) {}

    // Where text goes; null when no text is said (under --json or -q).
    std::ostream *Text() const { return m_bJson || m_bQuiet ? nullptr : &m_out; }
    bool Json() const { return m_bJson; }
    void Item(const json &item);
    // Closes the array; the items, when they were held.
    std::optional<json> End();

private:
    std::ostream &m_out;
    bool m_bJson;
    bool m_bQuiet;
    bool m_bHold;
    bool m_bStarted = false;
    std::string m_array;
    json m_held = json::array();
};

// What one command did: its exit status, whether it changed the file, its answer, and a line
// for standard error.
struct Outcome {
    int status = kExitOk;
    bool bChanged = false;
    // Null when the answer went out while the command ran (through a Stream); then held has the
    // items a Stream held, when it held them.
    std::unique_ptr<const Answer> answer;
    std::optional<json> held;
    std::string note;
    std::string diff; // a dry run's patch, from a command that makes its file itself
};

// What the commands work on: the plug-in, the objects of the file's parameters, the calls the
// plug-in made, the file.
struct Session {
    Session(const Plugin &plugin, Host &host, Trace &trace, settingsfile *pFile,
            const std::string &path, Stream &stream)
        : plugin(plugin), host(host), trace(trace), pFile(pFile), path(path), stream(stream) {}

    // The index of the parameter called name; a Failure when the file has none.
    size_t Find(const std::string &name) const;

    const Plugin &plugin;
    Host &host;
    Trace &trace;
    settingsfile *pFile;
    const std::string &path;
    Stream &stream;
};

} // namespace attrhost

#endif
