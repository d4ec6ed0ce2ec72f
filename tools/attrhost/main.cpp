// attrhost/main.cpp - the commands: list, show, get, value, keys, set.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host.h"
#include "memhub/memhub_control.h"
#include "plugin.h"
#include "settingsbook/settingsbook_file.h"

namespace {

using attrhost::Host;
using attrhost::Plugin;
using attrhost::Reading;
using json = nlohmann::ordered_json;

// Exit statuses.
enum {
    kExitOk = 0,
    kExitNo = 1,    // get: no text for the key; set: SetAttrib gave a non-zero status
    kExitError = 2, // bad usage, file, parameter, plug-in, or a failed save
    kExitLeak = 3,  // the plug-in left memory or freed a block twice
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

// A text for a person: in double quotes, control bytes escaped; null is "(absent)".
std::string Shown(const char *pszText, int32_t nLength = -1) {
    if (pszText == nullptr)
        return "(absent)";
    std::string text = TextOf(pszText, nLength);
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// What a person sees instead of a text the host keeps from view.
std::string Hidden(size_t nBytes) {
    return "(hidden: " + std::to_string(nBytes) + (nBytes == 1 ? " byte)" : " bytes)");
}

json Text(const char *pszText) {
    return pszText != nullptr ? json(pszText) : json(nullptr);
}

// Settings files may hold any bytes; JSON output replaces what is not UTF-8.
void PrintJson(const json &document) {
    std::cout << document.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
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

class Session {
public:
    Session(Host &host) : m_host(host) {}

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

    int List(bool bJson) {
        json all = json::array();
        std::vector<std::vector<std::string>> rows = {{"name", "id", "type", "mode", "queue"}};
        for (size_t i = 0; i < m_host.Count(); ++i) {
            const settingsbook_file_param &param = m_host.Param(i);
            CParamExt *pObject = Object(i);
            int32_t nId = pObject->GetParamId();
            const char *pszType = pObject->GetAttrib("Type", nullptr);
            bool bQueue = attrhost::IsTableType(pszType);
            all.push_back({{"name", param.pszName},
                           {"id", nId},
                           {"type", Text(pszType)},
                           {"mode", param.nMode},
                           {"queue", bQueue}});
            rows.push_back({param.pszName, std::to_string(nId), Shown(pszType),
                            std::to_string(param.nMode), bQueue ? "yes" : "no"});
        }
        if (bJson)
            PrintJson(all);
        else
            PrintTable(rows);
        return kExitOk;
    }

    // bReveal: show the value-bearing texts of an encrypted parameter too.
    json ShowOne(size_t index, bool bPrint, bool bReveal) {
        const settingsbook_file_param &param = m_host.Param(index);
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
            size_t nBytes =
                reading.pszText != nullptr ? TextOf(reading.pszText, reading.nLength).size() : 0;
            json entry = {{"key", reading.key}};
            if (bHidden)
                entry["hidden"] = true;
            else
                entry["value"] = Text(reading.pszText);
            entry["from"] = reading.pszText != nullptr ? json(attrhost::SourceName(reading.source))
                                                       : json(nullptr);
            if (reading.nLength >= 0 || bHidden)
                entry["length"] =
                    reading.nLength >= 0 ? reading.nLength : static_cast<int32_t>(nBytes);
            attributes.push_back(entry);
            rows.push_back({reading.key,
                            bHidden ? Hidden(nBytes) : Shown(reading.pszText, reading.nLength),
                            attrhost::SourceName(reading.source)});
        }
        char *pszValue = nullptr;
        int32_t nLength = 0;
        pObject->GetValue(&pszValue, &nLength);
        const char *pszType = pObject->GetAttrib("Type", nullptr);
        bool bQueue = attrhost::IsTableType(pszType);
        bool bValueHidden = bHide && pszValue != nullptr;
        if (bPrint) {
            std::cout << "[" << param.pszName << "]  id " << pObject->GetParamId() << ", type "
                      << Shown(pszType) << ", mode " << param.nMode
                      << (bLoadedAtCreation ? " (value loaded at creation)" : "")
                      << (bQueue ? ", queue" : ", no queue")
                      << (bHide ? ", encrypted: its values are hidden (--reveal shows them)" : "")
                      << "\n";
            PrintTable(rows);
            std::cout << "GetValue: "
                      << (pszValue == nullptr ? "(empty)"
                          : bValueHidden      ? Hidden(static_cast<size_t>(nLength))
                                              : Shown(pszValue, nLength))
                      << " (length " << nLength << ")\n";
        }
        json value = json::object();
        if (bValueHidden)
            value["hidden"] = true;
        else
            value["text"] = pszValue != nullptr ? json(TextOf(pszValue, nLength)) : json(nullptr);
        value["length"] = nLength;
        return {{"name", param.pszName},    {"id", pObject->GetParamId()},
                {"type", Text(pszType)},    {"mode", param.nMode},
                {"queue", bQueue},          {"loadedAtCreation", bLoadedAtCreation},
                {"attributes", attributes}, {"value", value}};
    }

    int Show(const std::string &name, bool bAll, bool bJson, bool bReveal) {
        if (bAll == !name.empty())
            throw Failure{"show needs a PARAM or --all, not both"};
        if (!bAll) {
            json one = ShowOne(Find(name), !bJson, bReveal);
            if (bJson)
                PrintJson(one);
            return kExitOk;
        }
        json all = json::array();
        for (size_t i = 0; i < m_host.Count(); ++i) {
            if (i > 0 && !bJson)
                std::cout << "\n";
            all.push_back(ShowOne(i, !bJson, bReveal));
        }
        if (bJson)
            PrintJson(all);
        return kExitOk;
    }

    int Get(const std::string &name, const std::string &key, bool bJson) {
        size_t index = Find(name);
        CParamExt *pObject = Object(index);
        int32_t nLength = -1;
        const char *pszText = pObject->GetAttrib(key.c_str(), &nLength);
        if (bJson) {
            json result = {{"name", m_host.Param(index).pszName}, {"key", key}};
            result["value"] = pszText != nullptr ? json(TextOf(pszText, nLength)) : json(nullptr);
            if (nLength >= 0)
                result["length"] = nLength;
            PrintJson(result);
        } else if (pszText != nullptr) {
            std::cout << TextOf(pszText, nLength) << "\n";
        } else {
            std::cerr << "attrhost: [" << m_host.Param(index).pszName << "] gives no text for "
                      << key << "\n";
        }
        return pszText != nullptr ? kExitOk : kExitNo;
    }

    int Value(const std::string &name, bool bRefresh, bool bReveal) {
        size_t index = Find(name);
        CParamExt *pObject = Object(index);
        bool bHide = m_host.IsEncrypted(index) && !bReveal;
        auto text = [bHide](const char *pszText, int32_t nLength) {
            if (pszText == nullptr)
                return std::string("(empty)");
            return bHide ? Hidden(static_cast<size_t>(nLength)) : Shown(pszText, nLength);
        };
        char *pszText = nullptr;
        int32_t nLength = 0;
        pObject->PeekValue(&pszText, &nLength);
        std::cout << "PeekValue:       " << text(pszText, nLength) << "\n";
        if (bRefresh)
            std::cout << "RefreshValue(1): " << pObject->RefreshValue(1) << "\n";
        int status = pObject->GetValue(&pszText, &nLength);
        std::cout << "GetValue:        " << text(pszText, nLength) << " (length " << nLength
                  << ", status " << status << ")\n";
        return kExitOk;
    }

    int Keys(const Plugin &plugin) {
        std::stringstream list(plugin.KeyList());
        std::string key;
        while (std::getline(list, key, ','))
            std::cout << key << "\n";
        return kExitOk;
    }

    // SetAttrib; *pbWritten tells whether the plug-in stored anything in the section.
    // An encrypted parameter's value-bearing key keeps the new value from view unless
    // bReveal.
    int Set(const std::string &name, const std::string &key, const std::string &value, int64_t nLen,
            bool bReveal, bool *pbWritten) {
        size_t index = Find(name);
        CParamExt *pObject = Object(index);
        bool bHide = !bReveal && attrhost::CarriesValue(key) && m_host.IsEncrypted(index);
        int32_t nValueLen =
            nLen == INT64_MIN ? static_cast<int32_t>(value.size()) : static_cast<int32_t>(nLen);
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
        int status = pObject->SetAttrib(key.c_str(), value.c_str(), nValueLen);
        settingsbook_set_observer(nullptr, nullptr);

        std::cout << "SetAttrib(" << Shown(key.c_str()) << ", "
                  << (bHide ? Hidden(value.size()) : Shown(value.c_str())) << ", " << nValueLen
                  << ") = " << status << "\n";
        *pbWritten = false;
        for (const Write &write : writes) {
            bool bHideWrite = bHide && attrhost::CarriesValue(write.key);
            std::cout << "  the plug-in wrote " << write.key << " = "
                      << (bHideWrite ? Hidden(write.value.size()) : Shown(write.value.c_str()))
                      << " to the section (status " << write.status << ")\n";
            *pbWritten = *pbWritten || write.status == SETTINGSBOOK_OK;
        }
        if (writes.empty())
            std::cout << "  the section was not written\n";
        int32_t nNow = -1;
        const char *pszNow = pObject->GetAttrib(key.c_str(), &nNow);
        std::string now = Shown(pszNow, nNow);
        if (bHide && pszNow != nullptr)
            now = Hidden(TextOf(pszNow, nNow).size());
        std::cout << "GetAttrib(" << Shown(key.c_str()) << ") now gives " << now << "\n";
        return status == 0 ? kExitOk : kExitNo;
    }

private:
    Host &m_host;
};

// What the command line asked for.
struct Request {
    std::string file;
    std::string plugin;
    std::string command;
    std::string param, key, value;
    bool bJson = false, bAll = false, bRefresh = false;
    bool bReveal = false;     // show an encrypted parameter's value-bearing texts
    int64_t nLen = INT64_MIN; // INT64_MIN: the value's own length
};

int Run(const Request &request) {
    // The plug-in first: a host that cannot load it has nothing to do.
    Plugin plugin;
    std::string why;
    std::string lookedAt;
    std::string path = request.plugin.empty() ? Plugin::DefaultPath(&lookedAt) : request.plugin;
    if (!plugin.Load(path, &why)) {
        if (!lookedAt.empty())
            why += " (looked at " + lookedAt + "; give --plugin PATH)";
        throw Failure{why};
    }

    settingsbook_file *pFile = nullptr;
    settingsbook_file_error error;
    if (settingsbook_file_load(request.file.c_str(), &pFile, &error) != SETTINGSBOOK_FILE_OK)
        throw Failure{error.szMessage};

    int exitStatus = kExitOk;
    bool bSave = false;
    plugin.Init();
    try {
        Host host(plugin, pFile);
        Session session(host);
        if (request.command == "list")
            exitStatus = session.List(request.bJson);
        else if (request.command == "show")
            exitStatus = session.Show(request.param, request.bAll, request.bJson, request.bReveal);
        else if (request.command == "get")
            exitStatus = session.Get(request.param, request.key, request.bJson);
        else if (request.command == "value")
            exitStatus = session.Value(request.param, request.bRefresh, request.bReveal);
        else if (request.command == "keys")
            exitStatus = session.Keys(plugin);
        else if (request.command == "set")
            exitStatus = session.Set(request.param, request.key, request.value, request.nLen,
                                     request.bReveal, &bSave);
        host.DeleteAll();
    } catch (...) {
        plugin.Terminate();
        settingsbook_file_close(pFile);
        throw;
    }
    plugin.Terminate();

    // Every object is gone, so the plug-in must hold no memory any more.
    memhub_stats stats;
    memhub_get_stats(&stats);

    if (bSave) {
        int32_t status = settingsbook_file_save(pFile, nullptr, &error);
        if (status != SETTINGSBOOK_FILE_OK) {
            settingsbook_file_close(pFile);
            throw Failure{error.szMessage};
        }
        std::cout << "saved " << request.file << "\n";
    } else if (request.command == "set") {
        std::cout << "the file is unchanged\n";
    }
    settingsbook_file_close(pFile);

    if (stats.nLiveBlocks != 0 || stats.nBadFrees != 0) {
        std::cerr << "attrhost: after every object was deleted, memhub still holds "
                  << stats.nLiveBlocks << " blocks (" << stats.nLiveBytes
                  << " bytes) of the plug-in's, and saw " << stats.nBadFrees << " bad frees\n";
        return kExitLeak;
    }
    return exitStatus;
}

} // namespace

int main(int argc, char **argv) {
    CLI::App app{"attrhost: loads the attrplug plug-in and works with the parameters of a "
                 "settings file through it.\n"
                 "Exit status: 0 done; 1 get found no text, or set got a non-zero status; "
                 "2 an error (usage, file, parameter, plug-in, save); 3 the plug-in left memory "
                 "behind.",
                 "attrhost"};
    Request request;
    app.add_option("FILE", request.file, "the settings file (one [section] per parameter)")
        ->required();
    std::string defaultWhere = "the plug-in beside attrhost, else " ATTRHOST_BUILT_PLUGIN;
    app.add_option("--plugin", request.plugin,
                   "the plug-in to load; a bare file name is taken in the current folder "
                   "(default: " +
                       defaultWhere + ")");

    CLI::App *list = app.add_subcommand(
        "list", "every parameter: id, type name, mode, and whether it has a queue (a table type)");
    list->add_flag("--json", request.bJson, "print JSON");

    CLI::App *show = app.add_subcommand(
        "show", "the thirteen keys an object answers, with where each answer came from "
                "(the object's cache, the section, or the object itself), then GetValue");
    show->add_option("PARAM", request.param, "the parameter's [section] name");
    show->add_flag("--all", request.bAll, "every parameter of the file");
    show->add_flag("--json", request.bJson, "print JSON");
    show->add_flag("--reveal", request.bReveal,
                   "show the value-bearing texts of an encrypted parameter (IsEncrypt YES); "
                   "without it they are hidden, only their length shown");

    CLI::App *get = app.add_subcommand(
        "get", "one key as GetAttrib answers it, raw, also for an encrypted parameter: an explicit "
               "request for that text (exit 1: no text)");
    get->add_option("PARAM", request.param, "the parameter's [section] name")->required();
    get->add_option("KEY", request.key, "the attribute key, in any letter case")->required();
    get->add_flag("--json", request.bJson, "print JSON");

    CLI::App *value = app.add_subcommand("value", "PeekValue, then GetValue");
    value->add_option("PARAM", request.param, "the parameter's [section] name")->required();
    value->add_flag("--refresh", request.bRefresh, "RefreshValue(1) first: reload the value");
    value->add_flag("--reveal", request.bReveal,
                    "show the value of an encrypted parameter (IsEncrypt YES); without it only "
                    "its length is shown");

    app.add_subcommand("keys", "the attribute keys the plug-in advertises, one a line");

    CLI::App *set =
        app.add_subcommand("set", "SetAttrib; saves the file when the plug-in wrote to the section "
                                  "(exit 1: non-zero status)");
    set->add_option("PARAM", request.param, "the parameter's [section] name")->required();
    set->add_option("KEY", request.key, "the attribute key, in any letter case")->required();
    set->add_option("VALUE", request.value, "the new text")->required();
    set->add_option("--len", request.nLen,
                    "the length argument of SetAttrib (default: VALUE's length)")
        ->check(CLI::Range(static_cast<int64_t>(INT32_MIN), static_cast<int64_t>(INT32_MAX)));
    set->add_flag("--reveal", request.bReveal,
                  "echo the new value of an encrypted parameter's value-bearing key (value, "
                  "CurrentValue, OriginalValue, DefaultValue, ComponentRuntimeValue); without it "
                  "only its length is shown");

    app.require_subcommand(0, 1);
    app.allow_extras(true);
    try {
        app.parse(argc, argv);
        std::vector<std::string> extras = app.remaining();
        if (app.get_subcommands().empty()) {
            for (const char *pszCommand : {"list", "show", "get", "value", "keys", "set"}) {
                if (request.file == pszCommand)
                    throw Failure{"no settings FILE given before the command " + request.file +
                                  " (see attrhost --help)"};
            }
            if (!extras.empty())
                throw Failure{"unknown command " + extras.front() +
                              " (the commands are list, show, get, value, keys, set)"};
            throw Failure{"no command given (see attrhost --help)"};
        }
        if (!extras.empty())
            throw Failure{"unexpected argument " + extras.front()};
        if (request.file.empty())
            throw Failure{"no settings FILE given (see attrhost --help)"};
        request.command = app.get_subcommands().front()->get_name();
        return Run(request);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        std::cerr << "attrhost: " << e.what() << " (see attrhost --help)\n";
        return kExitError;
    } catch (const Failure &failure) {
        std::cerr << "attrhost: " << failure.message << "\n";
        return kExitError;
    } catch (const std::exception &e) {
        std::cerr << "attrhost: " << e.what() << "\n";
        return kExitError;
    }
}
