// attrhost/main.cpp - the commands: reading ones (list, show, get, value, keys, attrs) and
// writing ones (set, add, remove, unset, batch).
#include <nlohmann/json.hpp>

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
#endif

#include "command_line.h"
#include "host.h"
#include "memhub/memhub_control.h"
#include "plugin.h"
#include "settingsfile/settingsfile.h"
#include "settingsfile/shown.h"
#include "unified_diff.h"

namespace {

using attrhost::Command;
using attrhost::Host;
using attrhost::Plugin;
using attrhost::Reading;
using attrhost::Request;
using attrhost::SetTarget;
using attrhost::TargetOf;
using json = nlohmann::ordered_json;

// Exit statuses.
enum {
    kExitOk = 0,
    kExitNo = 1,    // get: no text; set: a non-zero status, or nothing the file could keep
    kExitError = 2, // usage, file, parameter, key, plug-in, lock, save or output
    kExitLeak = 3,  // after every object was deleted, memhub held the plug-in's blocks or saw a
                    // bad free
};

// Thrown with the one line to print; main prints it and exits with kExitError.
struct Failure {
    std::string message;
};

// The text an operation gave: nLength bytes, or up to its NUL when it gave no
// length (nLength < 0).
std::string TextOf(const char *pszText, int32_t nLength) {
    return nLength >= 0 ? std::string(pszText, static_cast<size_t>(nLength)) : std::string(pszText);
}

// A text for a person: quoted and escaped; null is "(absent)".
std::string Shown(const char *pszText, int32_t nLength = -1) {
    return pszText == nullptr ? "(absent)" : settingsfile_text::Shown(TextOf(pszText, nLength));
}

// What a person sees instead of a text the host keeps from view.
std::string Hidden(size_t nBytes) {
    return "(hidden: " + std::to_string(nBytes) + (nBytes == 1 ? " byte)" : " bytes)");
}

// Every text in JSON has the same fields: "value" (null when absent or hidden), "hidden",
// and "length" in bytes (null when absent).
json TextJson(const char *pszText, int32_t nLength, bool bHidden) {
    json entry = json::object();
    std::string text = pszText != nullptr ? TextOf(pszText, nLength) : std::string();
    entry["value"] = pszText != nullptr && !bHidden ? json(text) : json(nullptr);
    entry["hidden"] = pszText != nullptr && bHidden;
    entry["length"] = pszText != nullptr ? json(text.size()) : json(nullptr);
    return entry;
}

// A JSON object: fields first, then the text's fields.
json WithText(json fields, const json &text) {
    for (auto &[key, value] : text.items())
        fields[key] = value;
    return fields;
}

std::string Pad(const std::string &text, size_t nWidth) {
    return text.size() >= nWidth ? text : text + std::string(nWidth - text.size(), ' ');
}

// A table with aligned columns; the last column is not padded.
void PrintTable(const std::vector<std::vector<std::string>> &rows) {
    std::vector<size_t> widths;
    for (const auto &row : rows) {
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], row[c].size());
    }
    for (const auto &row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? Pad(row[c], widths[c] + 2) : row[c];
        std::cout << line << "\n";
    }
}

// Settings files may hold any bytes; JSON output replaces what is not UTF-8.
void PrintJson(const json &document) {
    std::cout << document.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
}

// The file's text as a save would write it now; false with the reason when it cannot be.
bool RenderFile(const settingsfile *pFile, std::string &text, settingsfile_error &error) {
    size_t nBytes = 0;
    if (settingsfile_render(pFile, nullptr, 0, &nBytes, &error) != SETTINGSFILE_OK)
        return false;
    text.assign(nBytes, '\0');
    return settingsfile_render(pFile, &text[0], text.size(), &nBytes, &error) == SETTINGSFILE_OK;
}

std::string FileText(const settingsfile *pFile) {
    std::string text;
    settingsfile_error error;
    if (!RenderFile(pFile, text, error))
        throw Failure{error.szMessage};
    return text;
}

// What one command did: its exit status, whether it changed the file, its JSON answer.
struct Outcome {
    int status = kExitOk;
    bool bChanged = false;
    json result;
};

class Session {
public:
    Session(const Plugin &plugin, Host &host, settingsfile *pFile, bool bJson)
        : m_plugin(plugin), m_host(host), m_pFile(pFile), m_bJson(bJson) {}

    Outcome Run(const Command &command) {
        const std::string &name = command.name;
        if (name == "list")
            return List();
        if (name == "show")
            return Show(command);
        if (name == "get")
            return Get(command);
        if (name == "value")
            return Value(command);
        if (name == "keys")
            return Keys();
        if (name == "attrs")
            return Attrs(command);
        if (name == "set")
            return Set(command);
        if (name == "add")
            return Add(command);
        if (name == "remove")
            return Remove(command);
        return Unset(command);
    }

private:
    size_t Find(const std::string &name) {
        size_t index;
        if (!m_host.Find(name, &index))
            throw Failure{"no parameter [" + name + "] in the file"};
        return index;
    }

    CParamExt *Object(size_t index) {
        CParamExt *pObject = m_host.Object(index);
        if (pObject == nullptr)
            throw Failure{"the plug-in made no object for [" +
                          std::string(m_host.Param(index).pszName) + "]"};
        return pObject;
    }

    // Prints a line of the text output (JSON output has none of them).
    std::ostream &Say() {
        static std::ostringstream s_discard;
        s_discard.str("");
        return m_bJson ? s_discard : std::cout;
    }

    // What list and show say of a parameter first.
    struct Summary {
        const char *pszName;
        int32_t nId;
        const char *pszType; // GetAttrib("Type"), null when it gives none
        int32_t nMode;
        bool bQueue;

        json Json() const {
            return {{"name", pszName},
                    {"id", nId},
                    {"type", pszType != nullptr ? json(pszType) : json(nullptr)},
                    {"mode", nMode},
                    {"queue", bQueue}};
        }
    };

    Summary SummaryOf(size_t index) {
        CParamExt *pObject = Object(index);
        const char *pszType = pObject->GetAttrib("Type", nullptr);
        return {m_host.Param(index).pszName, pObject->GetParamId(), pszType,
                m_host.Param(index).nMode, attrhost::IsTableType(pszType)};
    }

    Outcome List() {
        Outcome outcome;
        outcome.result = json::array();
        std::vector<std::vector<std::string>> rows = {{"name", "id", "type", "mode", "queue"}};
        for (size_t i = 0; i < m_host.Count(); ++i) {
            Summary summary = SummaryOf(i);
            if (m_bJson)
                outcome.result.push_back(summary.Json());
            else
                rows.push_back({summary.pszName, std::to_string(summary.nId),
                                Shown(summary.pszType), std::to_string(summary.nMode),
                                summary.bQueue ? "yes" : "no"});
        }
        if (!m_bJson)
            PrintTable(rows);
        return outcome;
    }

    json ShowOne(size_t index, bool bReveal) {
        CParamExt *pObject = Object(index);
        bool bHide = !bReveal && m_host.IsEncrypted(index);
        // PeekValue never loads: it tells whether the value was loaded at creation.
        char *pszPeek = nullptr;
        int32_t nPeek = 0;
        pObject->PeekValue(&pszPeek, &nPeek);
        bool bLoadedAtCreation = pszPeek != nullptr;

        json attributes = json::array();
        std::vector<std::vector<std::string>> rows = {{"key", "value", "from"}};
        for (const char *pszKey : attrhost::kAnsweredKeys) {
            Reading reading = m_host.Read(index, pszKey);
            bool bHidden = bHide && reading.pszText != nullptr && attrhost::CarriesValue(pszKey);
            json text = TextJson(reading.pszText, reading.nLength, bHidden);
            attributes.push_back(WithText(
                {{"key", reading.key},
                 {"from", reading.pszText != nullptr ? json(attrhost::SourceName(reading.source))
                                                     : json(nullptr)}},
                text));
            rows.push_back({reading.key,
                            bHidden ? Hidden(text["length"].get<size_t>())
                                    : Shown(reading.pszText, reading.nLength),
                            attrhost::SourceName(reading.source)});
        }
        char *pszValue = nullptr;
        int32_t nLength = 0;
        pObject->GetValue(&pszValue, &nLength);
        bool bValueHidden = bHide && pszValue != nullptr;
        Summary summary = SummaryOf(index);
        Say() << "[" << summary.pszName << "]  id " << summary.nId << ", type "
              << Shown(summary.pszType) << ", mode " << summary.nMode
              << (bLoadedAtCreation ? " (value loaded at creation)" : "")
              << (summary.bQueue ? ", queue" : ", no queue")
              << (bHide ? ", encrypted: its values are hidden (--reveal shows them)" : "") << "\n";
        if (!m_bJson)
            PrintTable(rows);
        Say() << "GetValue: "
              << (pszValue == nullptr ? "(empty)"
                  : bValueHidden      ? Hidden(static_cast<size_t>(nLength))
                                      : Shown(pszValue, nLength))
              << " (length " << nLength << ")\n";
        json shown = summary.Json();
        shown["loadedAtCreation"] = bLoadedAtCreation;
        shown["attributes"] = attributes;
        shown["getValue"] = TextJson(pszValue, nLength, bValueHidden);
        return shown;
    }

    Outcome Show(const Command &command) {
        Outcome outcome;
        if (!command.bAll) {
            outcome.result = ShowOne(Find(command.param), command.bReveal);
            return outcome;
        }
        outcome.result = json::array();
        for (size_t i = 0; i < m_host.Count(); ++i) {
            if (i > 0)
                Say() << "\n";
            outcome.result.push_back(ShowOne(i, command.bReveal));
        }
        return outcome;
    }

    Outcome Get(const Command &command) {
        size_t index = Find(command.param);
        CParamExt *pObject = Object(index);
        int32_t nLength = -1;
        const char *pszText = pObject->GetAttrib(command.key.c_str(), &nLength);
        // Only the value buffer reports a length; other texts run to their NUL.
        int32_t nGiven =
            TargetOf(command.key, m_plugin.KeyList()) == SetTarget::kValueBuffer ? nLength : -1;
        Outcome outcome;
        outcome.result = WithText({{"name", m_host.Param(index).pszName}, {"key", command.key}},
                                  TextJson(pszText, nGiven, false));
        if (pszText != nullptr)
            Say() << TextOf(pszText, nGiven) << "\n";
        else
            std::cerr << "attrhost: [" << m_host.Param(index).pszName << "] gives no text for "
                      << command.key << "\n";
        outcome.status = pszText != nullptr ? kExitOk : kExitNo;
        return outcome;
    }

    Outcome Value(const Command &command) {
        size_t index = Find(command.param);
        CParamExt *pObject = Object(index);
        bool bHide = m_host.IsEncrypted(index) && !command.bReveal;
        auto text = [bHide](const char *pszText, int32_t nLength) {
            if (pszText == nullptr)
                return std::string("(empty)");
            return bHide ? Hidden(static_cast<size_t>(nLength)) : Shown(pszText, nLength);
        };
        Outcome outcome;
        outcome.result = {{"name", m_host.Param(index).pszName}};
        char *pszText = nullptr;
        int32_t nLength = 0;
        pObject->PeekValue(&pszText, &nLength);
        Say() << "PeekValue:       " << text(pszText, nLength) << "\n";
        outcome.result["peekValue"] = TextJson(pszText, nLength, bHide);
        outcome.result["refreshValue"] = nullptr;
        if (command.bRefresh) {
            int status = pObject->RefreshValue(1);
            Say() << "RefreshValue(1): " << status << "\n";
            outcome.result["refreshValue"] = status;
        }
        int status = pObject->GetValue(&pszText, &nLength);
        Say() << "GetValue:        " << text(pszText, nLength) << " (length " << nLength
              << ", status " << status << ")\n";
        outcome.result["getValue"] = TextJson(pszText, nLength, bHide);
        outcome.result["status"] = status;
        return outcome;
    }

    Outcome Keys() {
        Outcome outcome;
        outcome.result = json::array();
        std::stringstream list(m_plugin.KeyList());
        std::string key;
        while (std::getline(list, key, ',')) {
            Say() << key << "\n";
            outcome.result.push_back(key);
        }
        return outcome;
    }

    // The section as the host reads it: every attribute in the order first written, which is
    // file order for what the file held.
    Outcome Attrs(const Command &command) {
        size_t index = Find(command.param);
        const settingsfile_param &param = m_host.Param(index);
        bool bHide = !command.bReveal && m_host.IsEncrypted(index);
        Outcome outcome;
        outcome.result = {{"name", param.pszName}, {"attributes", json::array()}};
        std::vector<std::vector<std::string>> rows = {{"key", "value"}};
        uint32_t nCount = settingsbook_attrib_count(param.hSection);
        for (uint32_t i = 0; i < nCount; ++i) {
            const char *pszKey = nullptr;
            const char *pszValue = nullptr;
            if (settingsbook_attrib_at(param.hSection, i, &pszKey, &pszValue) != SETTINGSBOOK_OK)
                continue;
            bool bHidden = bHide && attrhost::CarriesValue(pszKey);
            json text = TextJson(pszValue, -1, bHidden);
            outcome.result["attributes"].push_back(WithText({{"key", pszKey}}, text));
            rows.push_back(
                {pszKey, bHidden ? Hidden(text["length"].get<size_t>()) : Shown(pszValue)});
        }
        if (!m_bJson)
            PrintTable(rows);
        return outcome;
    }

    static std::string KeyNames() {
        std::string names;
        for (const char *pszKey : attrhost::kAnsweredKeys)
            names += (names.empty() ? "" : ", ") + std::string(pszKey);
        return names;
    }

    // SetAttrib. The file changes only when the plug-in wrote to the section; an encrypted
    // parameter's value-bearing key keeps the new value from view unless --reveal.
    Outcome Set(const Command &command) {
        size_t index = Find(command.param);
        SetTarget target = TargetOf(command.key, m_plugin.KeyList());
        if (target == SetTarget::kUnknown)
            throw Failure{"the object knows no key " + settingsfile_text::Shown(command.key) +
                          " (its keys are " + KeyNames() +
                          ", and any leading part of \"value\" for the value)"};
        // The plug-in copies that many bytes of the value: no more than it has.
        if (command.nLen != INT64_MIN && command.nLen > static_cast<int64_t>(command.value.size()))
            throw Failure{"--len " + std::to_string(command.nLen) + " is longer than VALUE (" +
                          std::to_string(command.value.size()) + " bytes)"};
        CParamExt *pObject = Object(index);
        bool bHide =
            !command.bReveal && attrhost::CarriesValue(command.key) && m_host.IsEncrypted(index);
        int32_t nValueLen = command.nLen == INT64_MIN ? static_cast<int32_t>(command.value.size())
                                                      : static_cast<int32_t>(command.nLen);
        // The host sees every write the plug-in makes to its sections.
        struct Write {
            std::string key, value;
            int32_t status;
        };
        std::vector<Write> writes;
        settingsbook_set_observer(
            [](void *pContext, const settingsbook_event *pEvent) {
                if (pEvent->eKind == SETTINGSBOOK_EVENT_SET)
                    static_cast<std::vector<Write> *>(pContext)->push_back(
                        {pEvent->key, pEvent->value, pEvent->status});
            },
            &writes);
        int status = pObject->SetAttrib(command.key.c_str(), command.value.c_str(), nValueLen);
        settingsbook_set_observer(nullptr, nullptr);

        Outcome outcome;
        outcome.result = {{"name", m_host.Param(index).pszName},
                          {"key", command.key},
                          {"length", nValueLen},
                          {"status", status},
                          {"written", json::array()}};
        Say() << "SetAttrib(" << settingsfile_text::Shown(command.key) << ", "
              << (bHide ? Hidden(command.value.size()) : Shown(command.value.c_str())) << ", "
              << nValueLen << ") = " << status << "\n";
        for (const Write &write : writes) {
            bool bHideWrite = bHide && attrhost::CarriesValue(write.key);
            Say() << "  the plug-in wrote " << write.key << " = "
                  << (bHideWrite ? Hidden(write.value.size()) : Shown(write.value.c_str()))
                  << " to the section (status " << write.status << ")\n";
            outcome.result["written"].push_back(
                WithText({{"key", write.key}}, TextJson(write.value.c_str(), -1, bHideWrite)));
            outcome.result["written"].back()["status"] = write.status;
            outcome.bChanged = outcome.bChanged || write.status == SETTINGSBOOK_OK;
        }
        if (writes.empty())
            Say() << "  the section was not written\n";
        int32_t nNow = -1;
        const char *pszNow = pObject->GetAttrib(command.key.c_str(), &nNow);
        if (target != SetTarget::kValueBuffer)
            nNow = -1;
        std::string now = Shown(pszNow, nNow);
        bool bNowHidden = bHide && pszNow != nullptr;
        if (bNowHidden)
            now = Hidden(TextOf(pszNow, nNow).size());
        Say() << "GetAttrib(" << settingsfile_text::Shown(command.key) << ") now gives " << now
              << "\n";
        outcome.result["now"] = TextJson(pszNow, nNow, bNowHidden);
        if (status != 0) {
            outcome.status = kExitNo;
        } else if (target == SetTarget::kValueBuffer) {
            outcome.status = kExitNo;
            outcome.result["why"] = "the value buffer lives in the object's memory only";
            Say() << "nothing to save: the value buffer lives in the object's memory only\n";
        } else if (target == SetTarget::kNotWritten) {
            outcome.status = kExitNo;
            outcome.result["why"] = "the object does not write " + command.key;
            Say() << "nothing to save: the object does not write " << command.key << "\n";
        } else if (writes.empty()) {
            outcome.status = kExitNo;
            outcome.result["why"] = "the object wrote nothing to the section";
            Say() << "nothing to save: the object wrote nothing to the section\n";
        }
        return outcome;
    }

    Outcome Add(const Command &command) {
        settingsfile_error error;
        uint32_t index = 0;
        if (settingsfile_add(m_pFile, command.param.c_str(), static_cast<int32_t>(command.nId),
                             command.type.c_str(), command.nMode, &index,
                             &error) != SETTINGSFILE_OK)
            throw Failure{error.szMessage};
        m_host.Reload();
        Outcome outcome;
        outcome.bChanged = true;
        outcome.result = {{"name", command.param},
                          {"id", command.nId},
                          {"type", command.type},
                          {"mode", command.nMode}};
        Say() << "added [" << command.param << "]  id " << command.nId << ", type "
              << settingsfile_text::Shown(command.type) << ", mode " << command.nMode << "\n";
        return outcome;
    }

    Outcome Remove(const Command &command) {
        size_t index = Find(command.param);
        std::string name = m_host.Param(index).pszName;
        settingsfile_error error;
        m_host.DeleteAll(); // no object outlives its section
        if (settingsfile_remove(m_pFile, static_cast<uint32_t>(index), &error) != SETTINGSFILE_OK)
            throw Failure{error.szMessage};
        m_host.Reload();
        Outcome outcome;
        outcome.bChanged = true;
        outcome.result = {{"name", name}};
        Say() << "removed [" << name << "]\n";
        return outcome;
    }

    Outcome Unset(const Command &command) {
        size_t index = Find(command.param);
        std::string name = m_host.Param(index).pszName;
        settingsfile_error error;
        m_host.DeleteAll(); // the section is made anew: no object may keep the old one
        if (settingsfile_unset(m_pFile, static_cast<uint32_t>(index), command.key.c_str(),
                               &error) != SETTINGSFILE_OK)
            throw Failure{error.szMessage};
        m_host.Reload();
        Outcome outcome;
        outcome.bChanged = true;
        outcome.result = {{"name", name}, {"key", command.key}};
        Say() << "unset [" << name << "] " << command.key << "\n";
        return outcome;
    }

    const Plugin &m_plugin;
    Host &m_host;
    settingsfile *m_pFile;
    bool m_bJson;
};

// The bytes of standard input, as much as a settings file may hold.
std::string ReadStandardInput() {
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        text.append(buffer, n);
        if (text.size() > SETTINGSFILE_MAX_BYTES)
            throw Failure{"standard input is larger than a settings file may be (256 MiB)"};
    }
    if (std::ferror(stdin))
        throw Failure{"cannot read standard input"};
    return text;
}

// The file, for reading or for a change (then locked until it is closed).
settingsfile *Open(const Request &request, bool bWrites) {
    settingsfile *pFile = nullptr;
    settingsfile_error error;
    int32_t status;
    if (request.file == "-") {
        if (bWrites)
            throw Failure{"a writing command needs a FILE, not standard input"};
        std::string text = ReadStandardInput();
        status = settingsfile_parse(text.data(), text.size(), "standard input", &pFile, &error);
    } else if (bWrites && !request.bDryRun) {
        // A dry run writes nothing, so it needs neither the lock nor the right to write.
        status = settingsfile_load_for_update(request.file.c_str(), request.nWaitSeconds * 1000u,
                                              &pFile, &error);
    } else {
        status = settingsfile_load(request.file.c_str(), &pFile, &error);
    }
    if (status != SETTINGSFILE_OK)
        throw Failure{error.szMessage};
    return pFile;
}

// The batch's commands, every line read and checked before the first is applied.
std::vector<Command> ReadBatch() {
    std::string text = ReadStandardInput();
    std::vector<Command> commands;
    std::stringstream lines(text);
    std::string line;
    size_t nLine = 0;
    while (std::getline(lines, line)) {
        ++nLine;
        Command command;
        std::string why;
        if (!attrhost::ParseBatchLine(line, command, &why))
            throw Failure{"standard input line " + std::to_string(nLine) + ": " + why};
        command.nLine = nLine;
        if (!command.name.empty())
            commands.push_back(command);
    }
    return commands;
}

int Run(const Request &request, bool *pbSaved) {
    const Command &command = request.command;
    bool bWrites = attrhost::Writes(command.name);
    std::vector<Command> commands;
    if (command.name == "batch")
        commands = ReadBatch();
    else
        commands.push_back(command);

    // The plug-in first: a host that cannot load it has nothing to do.
    Plugin plugin;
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

    // Closed on every way out: its sections go, and its lock with them.
    std::unique_ptr<settingsfile, void (*)(settingsfile *)> file(
        Open(request, bWrites), [](settingsfile *pFile) { settingsfile_close(pFile); });
    settingsfile *pFile = file.get();
    std::string before = bWrites ? FileText(pFile) : std::string();
    int exitStatus = kExitOk;
    bool bChanged = false;
    json results = json::array();
    plugin.Init();
    try {
        Host host(plugin, pFile);
        Session session(plugin, host, pFile, request.bJson);
        for (const Command &each : commands) {
            Outcome outcome;
            try {
                outcome = session.Run(each);
            } catch (const Failure &failure) {
                if (each.nLine == 0)
                    throw;
                throw Failure{"standard input line " + std::to_string(each.nLine) + ": " +
                              failure.message + "; nothing saved"};
            }
            if (each.nLine != 0 && outcome.status != kExitOk)
                throw Failure{"standard input line " + std::to_string(each.nLine) + ": " +
                              each.name + " did not change the file (exit status " +
                              std::to_string(outcome.status) + "); nothing saved"};
            exitStatus = std::max(exitStatus, outcome.status);
            bChanged = bChanged || outcome.bChanged;
            results.push_back(outcome.result);
        }
        host.DeleteAll();
    } catch (...) {
        plugin.Terminate();
        throw;
    }
    plugin.Terminate();

    // Every object is gone, so the plug-in must hold no memory any more.
    memhub_stats stats;
    memhub_get_stats(&stats);

    json document = command.name == "batch" ? json(results) : results.front();
    if (bWrites && request.bDryRun) {
        std::string diff = attrhost::UnifiedDiff(request.file, before, FileText(pFile));
        if (request.bJson)
            document = {{"result", document}, {"diff", diff}};
        else
            std::cout << diff;
    } else if (bWrites) {
        // A text the file cannot hold is for the save to refuse, in its own words.
        std::string after;
        settingsfile_error error;
        bool bSame = RenderFile(pFile, after, error) && after == before;
        // The save renders its own copy: these two go first, so a large file is held twice at most.
        std::string().swap(after);
        std::string().swap(before);
        bool bSave = bChanged && !bSame;
        if (bSave) {
            if (settingsfile_save(pFile, &error) != SETTINGSFILE_OK)
                throw Failure{error.szMessage};
            *pbSaved = true;
            if (!request.bJson)
                std::cout << "saved " << request.file << "\n";
        } else if (bChanged && !request.bJson) {
            std::cout << "the file already holds this: not rewritten\n";
        }
        if (request.bJson)
            document = {{"result", document}, {"saved", bSave}};
    }
    file.reset();
    if (request.bJson)
        PrintJson(document);

    if (stats.nLiveBlocks != 0 || stats.nBadFrees != 0) {
        std::cerr << "attrhost: after every object was deleted, memhub still holds "
                  << stats.nLiveBlocks << " blocks (" << stats.nLiveBytes
                  << " bytes) of the plug-in's, and saw " << stats.nBadFrees << " bad frees\n";
        return kExitLeak;
    }
    return exitStatus;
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

} // namespace

int main(int argc, char **argv) {
#if defined(SIGXFSZ)
    // Past a file size limit a write then fails, and the save reports it, rather than the
    // process being killed half-way.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
#if defined(_WIN32)
    // Output is the same bytes on every system: lines end in LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    Request request;
    std::string why;
    try {
        if (!attrhost::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), request,
                                        &why))
            throw Failure{why};
        if (request.bVersion) {
            std::cout << "attrhost " << ATTRHOST_VERSION << "\n";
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
        std::cerr << "attrhost: " << failure.message << "\n";
        Finish(kExitError);
        return kExitError;
    } catch (const std::exception &e) {
        std::cerr << "attrhost: " << e.what() << "\n";
        Finish(kExitError);
        return kExitError;
    }
}
