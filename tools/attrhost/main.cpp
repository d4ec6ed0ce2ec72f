// attrhost/main.cpp - the commands: reading ones (list, show, get, value, keys, attrs) and
// writing ones (set, add, remove, unset, batch).
#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <sys/stat.h>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "command_line.h"
#include "common/shown.h"
#include "host.h"
#include "memhub/memhub_control.h"
#include "plugin.h"
#include "settingsfile/settingsfile.h"
#include "unified_diff.h"

namespace {

using attrhost::Command;
using attrhost::Grammar;
using attrhost::Host;
using attrhost::Plugin;
using attrhost::Reading;
using attrhost::Request;
using attrhost::SetTarget;
using attrhost::TargetOf;
using hostlib::Shown;
using json = nlohmann::ordered_json;

// Exit statuses.
enum {
    kExitOk = 0,
    kExitNo = 1,    // get: no text; set: a non-zero status, or nothing the file could keep;
                    // unset: no such attribute
    kExitError = 2, // usage, file, parameter, key, plug-in, lock, save or output
    kExitLeak = 3,  // after every object was deleted, memhub held the plug-in's blocks or saw a
                    // bad free
};

// Thrown with the one line to print; main prints it and exits with kExitError.
struct Failure {
    std::string message;
};

// A text an operation gave, or none. A hidden one keeps only its length: nothing that
// renders it can let the text out.
struct Text {
    bool bPresent = false;
    bool bHidden = false;
    std::string value; // empty when hidden
    size_t nLength = 0;
};

// The text is nLength bytes, or runs up to its NUL when the operation gave no length
// (nLength < 0).
Text TextFrom(const char *pszText, int32_t nLength, bool bHidden) {
    if (pszText == nullptr)
        return {};
    size_t nBytes = nLength >= 0 ? static_cast<size_t>(nLength) : std::strlen(pszText);
    return {true, bHidden, bHidden ? std::string() : std::string(pszText, nBytes), nBytes};
}

// What the commands answer, one kind of result each. Each renders as text (the command's
// renderer) or as JSON (ToJson), never both.
struct Summary { // what list and show say of a parameter first
    std::string name;
    int32_t id;
    std::optional<std::string> type;
    int32_t mode;
    bool bQueue;
};
struct ListResult {
    std::vector<Summary> parameters;
};

struct ShownAttribute {
    std::string key;
    const char *pszFrom; // null when the object gave no text
    Text text;
};
struct ShowResult { // one parameter
    Summary summary;
    bool bLoadedAtCreation;
    bool bValuesHidden;
    std::vector<ShownAttribute> attributes;
    Text value;
};
struct ShowAllResult {
    std::vector<ShowResult> parameters;
};

struct GetResult {
    std::string name, key;
    Text text;
};

struct ValueResult {
    std::string name;
    Text peek;
    std::optional<int> refresh; // with --refresh
    Text value;
    int status;
};

struct KeysResult {
    std::vector<std::string> keys;
};

struct SectionAttribute {
    std::string key;
    Text text;
};
struct AttrsResult {
    std::string name;
    std::vector<SectionAttribute> attributes;
};

struct Written { // one write the plug-in made to the section
    std::string key;
    Text text;
    int32_t status;
};
struct SetResult {
    std::string name, key;
    Text value;
    int32_t nLength;
    int status;
    std::vector<Written> written;
    std::string readKey; // what GetAttrib was asked afterwards: "value" for the value buffer
    Text now;
    std::optional<std::string> why; // why there is nothing to save
};

struct AddResult {
    std::string name;
    int64_t id;
    std::string type;
    int32_t mode;
};

struct RemoveResult {
    std::string name;
};

struct UnsetResult {
    std::string name, key;
    bool bAbsent; // the section had no such attribute
};

struct BatchResult {
    std::vector<attrhost::Outcome> lines;
};

using Result =
    std::variant<ListResult, ShowResult, ShowAllResult, GetResult, ValueResult, KeysResult,
                 AttrsResult, SetResult, AddResult, RemoveResult, UnsetResult, BatchResult>;

// What a person sees instead of a text the host keeps from view.
std::string Hidden(size_t nBytes) {
    return "(hidden: " + std::to_string(nBytes) + (nBytes == 1 ? " byte)" : " bytes)");
}

// Every text in JSON has the same fields: "value" (null when absent or hidden), "hidden",
// and "length" in bytes (null when absent); they follow the fields of the object it is in.
json WithText(json fields, const Text &text) {
    fields["value"] = text.bPresent && !text.bHidden ? json(text.value) : json(nullptr);
    fields["hidden"] = text.bPresent && text.bHidden;
    fields["length"] = text.bPresent ? json(text.nLength) : json(nullptr);
    return fields;
}

json TextJson(const Text &text) {
    return WithText(json::object(), text);
}

// A text shown to a person: hidden, absent, or quoted.
std::string ShownText(const Text &text, const char *pszAbsent = "(absent)") {
    if (text.bHidden)
        return Hidden(text.nLength);
    if (!text.bPresent)
        return pszAbsent;
    return Shown(text.value);
}

std::string Pad(const std::string &text, size_t nWidth) {
    return text.size() >= nWidth ? text : text + std::string(nWidth - text.size(), ' ');
}

// A table with aligned columns; the last column is not padded.
void PrintTable(const std::vector<std::vector<std::string>> &rows, std::ostream &out) {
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
        out << line << "\n";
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

// A file, parameter or key name as the user gave it, or quoted and escaped when it holds a
// control byte, which would garble the line it is printed on (a Windows path's backslashes
// are no reason to quote it).
std::string ShownName(const std::string &name) {
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f)
            return Shown(name);
    }
    return name;
}

} // namespace

namespace attrhost {

// What one command did: its exit status, whether it changed the file, its answer (printed as
// JSON, or in text by the command's renderer), and a line for standard error.
struct Outcome {
    int status = kExitOk;
    bool bChanged = false;
    Result result;
    std::string note;
};

// What the commands work on: the plug-in, the objects of the file's parameters, the file.
struct Session {
    Session(const Plugin &plugin, Host &host, settingsfile *pFile, const std::string &path)
        : plugin(plugin), host(host), pFile(pFile), path(path) {}

    size_t Find(const std::string &name) {
        size_t index;
        if (!host.Find(name, &index))
            throw Failure{"no parameter [" + ShownName(name) + "] in " + ShownName(path)};
        return index;
    }

    const Plugin &plugin;
    Host &host;
    settingsfile *pFile;
    const std::string &path;
};

} // namespace attrhost

namespace {

using attrhost::Outcome;
using attrhost::Session;

json ResultJson(const Result &result);

Summary SummaryOf(Session &session, size_t index) {
    CParamExt &object = session.host.Object(index);
    const settingsfile_param &param = session.host.Param(index);
    const char *pszType = object.GetAttrib("Type", nullptr);
    return {param.pszName, object.GetParamId(),
            pszType != nullptr ? std::optional<std::string>(pszType) : std::nullopt, param.nMode,
            attrhost::IsTableType(pszType)};
}

std::string ShownType(const Summary &summary) {
    return summary.type ? Shown(*summary.type) : "(absent)";
}

json ToJson(const Summary &summary) {
    return {{"name", summary.name},
            {"id", summary.id},
            {"type", summary.type ? json(*summary.type) : json(nullptr)},
            {"mode", summary.mode},
            {"queue", summary.bQueue}};
}

Outcome List(Session &session, const Command &) {
    ListResult list;
    list.parameters.reserve(session.host.Count());
    for (size_t i = 0; i < session.host.Count(); ++i)
        list.parameters.push_back(SummaryOf(session, i));
    Outcome outcome;
    outcome.result = std::move(list);
    return outcome;
}

void RenderList(const Command &, const Outcome &outcome, std::ostream &out) {
    const ListResult &list = std::get<ListResult>(outcome.result);
    std::vector<std::vector<std::string>> rows = {{"name", "id", "type", "mode", "queue"}};
    rows.reserve(list.parameters.size() + 1);
    for (const Summary &summary : list.parameters)
        rows.push_back({summary.name, std::to_string(summary.id), ShownType(summary),
                        std::to_string(summary.mode), summary.bQueue ? "yes" : "no"});
    PrintTable(rows, out);
}

json ToJson(const ListResult &list) {
    json parameters = json::array();
    for (const Summary &summary : list.parameters)
        parameters.push_back(ToJson(summary));
    return parameters;
}

ShowResult ShowOne(Session &session, size_t index, bool bReveal) {
    CParamExt &object = session.host.Object(index);
    bool bHide = !bReveal && session.host.IsEncrypted(index);
    // PeekValue never loads: it tells whether the value was loaded at creation.
    char *pszPeek = nullptr;
    int32_t nPeek = 0;
    object.PeekValue(&pszPeek, &nPeek);

    ShowResult shown;
    shown.attributes.reserve(std::size(attrhost::kAnsweredKeys));
    for (const char *pszKey : attrhost::kAnsweredKeys) {
        Reading reading = session.host.Read(index, pszKey);
        bool bHidden = bHide && reading.pszText != nullptr && attrhost::CarriesValue(pszKey);
        shown.attributes.push_back(
            {reading.key,
             reading.pszText != nullptr ? attrhost::SourceName(reading.source) : nullptr,
             TextFrom(reading.pszText, reading.nLength, bHidden)});
    }
    char *pszValue = nullptr;
    int32_t nLength = 0;
    object.GetValue(&pszValue, &nLength);
    shown.summary = SummaryOf(session, index);
    shown.bLoadedAtCreation = pszPeek != nullptr;
    shown.bValuesHidden = bHide;
    shown.value = TextFrom(pszValue, nLength, bHide && pszValue != nullptr);
    return shown;
}

Outcome Show(Session &session, const Command &command) {
    Outcome outcome;
    if (!command.bAll) {
        outcome.result = ShowOne(session, session.Find(command.param), command.bReveal);
        return outcome;
    }
    ShowAllResult all;
    all.parameters.reserve(session.host.Count());
    for (size_t i = 0; i < session.host.Count(); ++i)
        all.parameters.push_back(ShowOne(session, i, command.bReveal));
    outcome.result = std::move(all);
    return outcome;
}

void RenderShownParameter(const ShowResult &shown, std::ostream &out) {
    const Summary &summary = shown.summary;
    out << "[" << summary.name << "]  id " << summary.id << ", type " << ShownType(summary)
        << ", mode " << summary.mode
        << (shown.bLoadedAtCreation ? " (value loaded at creation)" : "")
        << (summary.bQueue ? ", queue" : ", no queue")
        << (shown.bValuesHidden ? ", encrypted: its values are hidden (--reveal shows them)" : "")
        << "\n";
    std::vector<std::vector<std::string>> rows = {{"key", "value", "from"}};
    for (const ShownAttribute &attribute : shown.attributes)
        rows.push_back({attribute.key, ShownText(attribute.text),
                        attribute.pszFrom != nullptr ? attribute.pszFrom : "-"});
    PrintTable(rows, out);
    out << "GetValue: " << ShownText(shown.value, "(empty)") << " (length " << shown.value.nLength
        << ")\n";
}

void RenderShow(const Command &, const Outcome &outcome, std::ostream &out) {
    if (const auto *pShown = std::get_if<ShowResult>(&outcome.result)) {
        RenderShownParameter(*pShown, out);
        return;
    }
    const ShowAllResult &all = std::get<ShowAllResult>(outcome.result);
    for (size_t i = 0; i < all.parameters.size(); ++i) {
        if (i > 0)
            out << "\n";
        RenderShownParameter(all.parameters[i], out);
    }
}

json ToJson(const ShowResult &shown) {
    json attributes = json::array();
    for (const ShownAttribute &attribute : shown.attributes)
        attributes.push_back(WithText(
            {{"key", attribute.key},
             {"from", attribute.pszFrom != nullptr ? json(attribute.pszFrom) : json(nullptr)}},
            attribute.text));
    json result = ToJson(shown.summary);
    result["loadedAtCreation"] = shown.bLoadedAtCreation;
    result["valuesHidden"] = shown.bValuesHidden;
    result["attributes"] = std::move(attributes);
    result["getValue"] = TextJson(shown.value);
    return result;
}

json ToJson(const ShowAllResult &all) {
    json parameters = json::array();
    for (const ShowResult &shown : all.parameters)
        parameters.push_back(ToJson(shown));
    return parameters;
}

Outcome Get(Session &session, const Command &command) {
    size_t index = session.Find(command.param);
    int32_t nLength = -1;
    const char *pszText = session.host.Object(index).GetAttrib(command.key.c_str(), &nLength);
    // Only the value buffer reports a length; other texts run to their NUL.
    int32_t nGiven =
        TargetOf(command.key, session.plugin.KeyList()) == SetTarget::kValueBuffer ? nLength : -1;
    const char *pszName = session.host.Param(index).pszName;
    Outcome outcome;
    outcome.result = GetResult{pszName, command.key, TextFrom(pszText, nGiven, false)};
    if (pszText == nullptr) {
        outcome.status = kExitNo;
        outcome.note = "[" + std::string(pszName) + "] gives no text for " + ShownName(command.key);
    }
    return outcome;
}

void RenderGet(const Command &, const Outcome &outcome, std::ostream &out) {
    const Text &text = std::get<GetResult>(outcome.result).text;
    if (text.bPresent)
        out << text.value << "\n";
}

json ToJson(const GetResult &got) {
    return WithText({{"name", got.name}, {"key", got.key}}, got.text);
}

Outcome Value(Session &session, const Command &command) {
    size_t index = session.Find(command.param);
    CParamExt &object = session.host.Object(index);
    bool bHide = session.host.IsEncrypted(index) && !command.bReveal;
    ValueResult value;
    value.name = session.host.Param(index).pszName;
    char *pszText = nullptr;
    int32_t nLength = 0;
    object.PeekValue(&pszText, &nLength);
    value.peek = TextFrom(pszText, nLength, bHide && pszText != nullptr);
    if (command.bRefresh)
        value.refresh = object.RefreshValue(1);
    value.status = object.GetValue(&pszText, &nLength);
    value.value = TextFrom(pszText, nLength, bHide && pszText != nullptr);
    Outcome outcome;
    outcome.result = std::move(value);
    return outcome;
}

void RenderValue(const Command &, const Outcome &outcome, std::ostream &out) {
    const ValueResult &value = std::get<ValueResult>(outcome.result);
    out << "PeekValue:       " << ShownText(value.peek, "(empty)") << "\n";
    if (value.refresh)
        out << "RefreshValue(1): " << *value.refresh << "\n";
    out << "GetValue:        " << ShownText(value.value, "(empty)") << " (length "
        << value.value.nLength << ", status " << value.status << ")\n";
}

json ToJson(const ValueResult &value) {
    return {{"name", value.name},
            {"peekValue", TextJson(value.peek)},
            {"refreshValue", value.refresh ? json(*value.refresh) : json(nullptr)},
            {"getValue", TextJson(value.value)},
            {"status", value.status}};
}

Outcome Keys(Session &session, const Command &) {
    KeysResult keys;
    std::stringstream list(session.plugin.KeyList());
    std::string key;
    while (std::getline(list, key, ','))
        keys.keys.push_back(key);
    Outcome outcome;
    outcome.result = std::move(keys);
    return outcome;
}

void RenderKeys(const Command &, const Outcome &outcome, std::ostream &out) {
    for (const std::string &key : std::get<KeysResult>(outcome.result).keys)
        out << key << "\n";
}

json ToJson(const KeysResult &keys) {
    return keys.keys;
}

// The section as the host reads it: every attribute in the order first written, which is
// file order for what the file held.
Outcome Attrs(Session &session, const Command &command) {
    size_t index = session.Find(command.param);
    const settingsfile_param &param = session.host.Param(index);
    bool bHide = !command.bReveal && session.host.IsEncrypted(index);
    AttrsResult attrs;
    attrs.name = param.pszName;
    uint32_t nCount = settingsbook_attrib_count(param.hSection);
    for (uint32_t i = 0; i < nCount; ++i) {
        const char *pszKey = nullptr;
        const char *pszValue = nullptr;
        if (settingsbook_attrib_at(param.hSection, i, &pszKey, &pszValue) != SETTINGSBOOK_OK)
            continue;
        bool bHidden = bHide && attrhost::CarriesValue(pszKey);
        attrs.attributes.push_back({pszKey, TextFrom(pszValue, -1, bHidden)});
    }
    Outcome outcome;
    outcome.result = std::move(attrs);
    return outcome;
}

void RenderAttrs(const Command &, const Outcome &outcome, std::ostream &out) {
    std::vector<std::vector<std::string>> rows = {{"key", "value"}};
    for (const SectionAttribute &attribute : std::get<AttrsResult>(outcome.result).attributes)
        rows.push_back({attribute.key, ShownText(attribute.text)});
    PrintTable(rows, out);
}

json ToJson(const AttrsResult &attrs) {
    json attributes = json::array();
    for (const SectionAttribute &attribute : attrs.attributes)
        attributes.push_back(WithText({{"key", attribute.key}}, attribute.text));
    return {{"name", attrs.name}, {"attributes", std::move(attributes)}};
}

std::string KeyNames() {
    std::string names;
    for (const char *pszKey : attrhost::kAnsweredKeys)
        names += (names.empty() ? "" : ", ") + std::string(pszKey);
    return names;
}

// SetAttrib. The file changes only when the plug-in wrote to the section; an encrypted
// parameter's value-bearing key keeps the new value from view unless --reveal.
Outcome Set(Session &session, const Command &command) {
    size_t index = session.Find(command.param);
    SetTarget target = TargetOf(command.key, session.plugin.KeyList());
    if (target == SetTarget::kUnknown)
        throw Failure{"the object knows no key " + Shown(command.key) + " (its keys are " +
                      KeyNames() + ", and any leading part of \"value\" for the value)"};
    // The plug-in copies the value up to its NUL and pads the rest of the
    // N bytes with NULs, so a longer --len reads nothing past VALUE. It is
    // refused as our own policy: it is far likelier a mistake than a wish
    // for padding.
    if (command.nLen != INT64_MIN && command.nLen > static_cast<int64_t>(command.value.size()))
        throw Failure{"--len " + std::to_string(command.nLen) + " is longer than VALUE (" +
                      std::to_string(command.value.size()) + " bytes)"};
    CParamExt &object = session.host.Object(index);
    bool bHide =
        !command.bReveal && attrhost::CarriesValue(command.key) && session.host.IsEncrypted(index);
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
    int status = object.SetAttrib(command.key.c_str(), command.value.c_str(), nValueLen);
    settingsbook_set_observer(nullptr, nullptr);

    Outcome outcome;
    SetResult set;
    set.name = session.host.Param(index).pszName;
    set.key = command.key;
    set.value = TextFrom(command.value.c_str(), -1, bHide);
    set.nLength = nValueLen;
    set.status = status;
    for (const Write &write : writes) {
        set.written.push_back(
            {write.key,
             TextFrom(write.value.c_str(), -1, bHide && attrhost::CarriesValue(write.key)),
             write.status});
        outcome.bChanged = outcome.bChanged || write.status == SETTINGSBOOK_OK;
    }
    // SetAttrib takes any leading part of "value" for the value buffer; GetAttrib answers it
    // only under its whole name.
    set.readKey = target == SetTarget::kValueBuffer ? "value" : command.key;
    int32_t nNow = -1;
    const char *pszNow = object.GetAttrib(set.readKey.c_str(), &nNow);
    if (target != SetTarget::kValueBuffer)
        nNow = -1;
    set.now = TextFrom(pszNow, nNow, bHide && pszNow != nullptr);
    if (status != 0) {
        outcome.status = kExitNo;
    } else if (target == SetTarget::kValueBuffer) {
        outcome.status = kExitNo;
        set.why = "the value buffer lives in the object's memory only";
    } else if (target == SetTarget::kNotWritten) {
        outcome.status = kExitNo;
        set.why = "the object does not write " + command.key;
    } else if (writes.empty()) {
        outcome.status = kExitNo;
        set.why = "the object wrote nothing to the section";
    }
    outcome.result = std::move(set);
    return outcome;
}

void RenderSet(const Command &, const Outcome &outcome, std::ostream &out) {
    const SetResult &set = std::get<SetResult>(outcome.result);
    out << "SetAttrib(" << Shown(set.key) << ", " << ShownText(set.value) << ", " << set.nLength
        << ") = " << set.status << "\n";
    for (const Written &write : set.written)
        out << "  the plug-in wrote " << write.key << " = " << ShownText(write.text)
            << " to the section (status " << write.status << ")\n";
    if (set.written.empty())
        out << "  the section was not written\n";
    out << "GetAttrib(" << Shown(set.readKey) << ") now gives " << ShownText(set.now) << "\n";
    if (set.why)
        out << "nothing to save: " << *set.why << "\n";
}

json ToJson(const SetResult &set) {
    json written = json::array();
    for (const Written &write : set.written) {
        json entry = WithText({{"key", write.key}}, write.text);
        entry["status"] = write.status;
        written.push_back(std::move(entry));
    }
    json result = {
        {"name", set.name},        {"key", set.key},       {"value", TextJson(set.value)},
        {"length", set.nLength},   {"status", set.status}, {"written", std::move(written)},
        {"now", TextJson(set.now)}};
    if (set.why)
        result["why"] = *set.why;
    return result;
}

Outcome Add(Session &session, const Command &command) {
    settingsfile_error error;
    uint32_t index = 0;
    if (settingsfile_add(session.pFile, command.param.c_str(), static_cast<int32_t>(command.nId),
                         command.type.c_str(), command.nMode, &index, &error) != SETTINGSFILE_OK)
        throw Failure{error.szMessage};
    session.host.Reload();
    Outcome outcome;
    outcome.bChanged = true;
    outcome.result = AddResult{command.param, command.nId, command.type, command.nMode};
    return outcome;
}

void RenderAdd(const Command &, const Outcome &outcome, std::ostream &out) {
    const AddResult &added = std::get<AddResult>(outcome.result);
    out << "added [" << added.name << "]  id " << added.id << ", type " << Shown(added.type)
        << ", mode " << added.mode << "\n";
}

json ToJson(const AddResult &added) {
    return {{"name", added.name}, {"id", added.id}, {"type", added.type}, {"mode", added.mode}};
}

Outcome Remove(Session &session, const Command &command) {
    size_t index = session.Find(command.param);
    std::string name = session.host.Param(index).pszName;
    settingsfile_error error;
    session.host.DeleteAll(); // no object outlives its section
    if (settingsfile_remove(session.pFile, static_cast<uint32_t>(index), &error) != SETTINGSFILE_OK)
        throw Failure{error.szMessage};
    session.host.Reload();
    Outcome outcome;
    outcome.bChanged = true;
    outcome.result = RemoveResult{name};
    return outcome;
}

void RenderRemove(const Command &, const Outcome &outcome, std::ostream &out) {
    out << "removed [" << std::get<RemoveResult>(outcome.result).name << "]\n";
}

json ToJson(const RemoveResult &removed) {
    return {{"name", removed.name}};
}

// An attribute that is not there is no error, as a set that changes nothing is none: the
// file already is as asked.
Outcome Unset(Session &session, const Command &command) {
    size_t index = session.Find(command.param);
    std::string name = session.host.Param(index).pszName;
    settingsfile_error error;
    session.host.DeleteAll(); // the section is made anew: no object may keep the old one
    int32_t status = settingsfile_unset(session.pFile, static_cast<uint32_t>(index),
                                        command.key.c_str(), &error);
    Outcome outcome;
    if (status == SETTINGSFILE_E_NOT_FOUND) {
        outcome.status = kExitNo;
        outcome.result = UnsetResult{name, command.key, true};
        outcome.note =
            "[" + name + "] has no attribute " + Shown(command.key) + ": nothing changed";
        return outcome;
    }
    if (status != SETTINGSFILE_OK)
        throw Failure{error.szMessage};
    session.host.Reload();
    outcome.bChanged = true;
    outcome.result = UnsetResult{name, command.key, false};
    return outcome;
}

void RenderUnset(const Command &, const Outcome &outcome, std::ostream &out) {
    const UnsetResult &unset = std::get<UnsetResult>(outcome.result);
    if (!unset.bAbsent)
        out << "unset [" << unset.name << "] " << unset.key << "\n";
}

json ToJson(const UnsetResult &unset) {
    json result = {{"name", unset.name}, {"key", unset.key}};
    if (unset.bAbsent)
        result["why"] = "no such attribute";
    return result;
}

// Every line in order; the first that fails or changes nothing ends the batch, and nothing
// is saved.
Outcome Batch(Session &session, const Command &command) {
    Outcome outcome;
    BatchResult batch;
    for (const Command &each : command.lines) {
        const std::string where = "standard input line " + std::to_string(each.nLine) + ": ";
        Outcome done;
        try {
            done = each.pGrammar->handler(session, each);
        } catch (const Failure &failure) {
            throw Failure{where + failure.message + "; nothing saved"};
        } catch (const std::exception &e) {
            throw Failure{where + e.what() + "; nothing saved"};
        }
        if (done.status != kExitOk)
            throw Failure{where + each.name + " did not change the file (exit status " +
                          std::to_string(done.status) + "); nothing saved"};
        outcome.bChanged = outcome.bChanged || done.bChanged;
        batch.lines.push_back(std::move(done));
    }
    outcome.result = std::move(batch);
    return outcome;
}

void RenderBatch(const Command &command, const Outcome &outcome, std::ostream &out) {
    const BatchResult &batch = std::get<BatchResult>(outcome.result);
    for (size_t i = 0; i < command.lines.size(); ++i) {
        const Command &each = command.lines[i];
        each.pGrammar->render(each, batch.lines[i], out);
    }
}

json ToJson(const BatchResult &batch) {
    json lines = json::array();
    for (const Outcome &done : batch.lines)
        lines.push_back(ResultJson(done.result));
    return lines;
}

json ResultJson(const Result &result) {
    return std::visit([](const auto &each) { return ToJson(each); }, result);
}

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

// Whether nothing is at path: a writing command then says how to make the file.
// (Never by opening it: a FIFO would block.)
bool Missing(const std::string &path) {
    struct stat status;
    return stat(path.c_str(), &status) != 0 && errno == ENOENT;
}

// The file, for reading or for a change (then locked until it is closed).
settingsfile *Open(const Request &request, bool bWrites) {
    settingsfile *pFile = nullptr;
    settingsfile_error error;
    int32_t status;
    const Command &command = request.command;
    bool bMissing = bWrites && request.file != "-" && Missing(request.file);
    if (bMissing && !command.bCreate)
        throw Failure{ShownName(request.file) + " does not exist" +
                      (attrhost::UsageOf(*command.pGrammar).find("--create") != std::string::npos
                           ? " (--create makes it)"
                           : " (attrhost FILE add PARAM --id N --type TYPE --create makes it)")};
    if (request.file == "-") {
        if (bWrites)
            throw Failure{"a writing command needs a FILE, not standard input"};
        std::string text = ReadStandardInput();
        status = settingsfile_parse(text.data(), text.size(), "standard input", &pFile, &error);
    } else if (bMissing && request.bDryRun) {
        status = settingsfile_parse("", 0, request.file.c_str(), &pFile, &error);
    } else if (bWrites && !request.bDryRun) {
        if (bMissing) {
            // Empty, so that the lock and the save treat it as any other file; the save then
            // fills it, or, when the command fails, an empty settings file stays.
            std::FILE *pStream = std::fopen(request.file.c_str(), "ab");
            if (pStream == nullptr || std::fclose(pStream) != 0)
                throw Failure{"cannot create " + ShownName(request.file) + ": " +
                              std::strerror(errno)};
        }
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
        if (command.pGrammar != nullptr)
            commands.push_back(command);
    }
    return commands;
}

int Run(Request &request, bool *pbSaved) {
    Command &command = request.command;
    const Grammar &grammar = *command.pGrammar;
    bool bWrites = grammar.bWrites;
    if (command.name == "batch")
        command.lines = ReadBatch();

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
    Outcome outcome;
    plugin.Init();
    try {
        Host host(plugin, pFile);
        Session session(plugin, host, pFile, request.file);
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

    // A dry run's standard output is the patch alone; what the command did goes to standard
    // error, where it cannot get into the patch.
    std::ostream &said = bWrites && request.bDryRun ? std::cerr : std::cout;
    bool bSay = !request.bJson && !request.bQuiet;
    if (bSay)
        grammar.render(command, outcome, said);
    if (!outcome.note.empty())
        std::cerr << "attrhost: " << outcome.note << "\n";
    // Text output costs no JSON document.
    json document = request.bJson ? ResultJson(outcome.result) : json();
    if (bWrites && request.bDryRun) {
        std::string diff = attrhost::UnifiedDiff(ShownName(request.file), before, FileText(pFile));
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
        bool bSave = outcome.bChanged && !bSame;
        if (bSave) {
            if (settingsfile_save(pFile, &error) != SETTINGSFILE_OK)
                throw Failure{error.szMessage};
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
    if (request.bJson)
        PrintJson(document);

    if (stats.nLiveBlocks != 0 || stats.nBadFrees != 0) {
        std::cerr << "attrhost: after every object was deleted, memhub still holds "
                  << stats.nLiveBlocks << " blocks (" << stats.nLiveBytes
                  << " bytes) of the plug-in's, and saw " << stats.nBadFrees << " bad frees\n";
        return kExitLeak;
    }
    return outcome.status;
}

// An error is told in one line: a control byte in it (from a file name the library quotes as
// given) is escaped with the rest of the line.
std::string OneLine(const std::string &message) {
    std::string shown = ShownName(message);
    return shown.size() == message.size() ? message : shown.substr(1, shown.size() - 2);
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

namespace attrhost {

const std::vector<Grammar> &Commands() {
    static const std::vector<Grammar> commands = {
        {"list",
         {},
         {},
         false,
         "every parameter: id (GetParamId), type name (GetAttrib \"Type\"), mode, and whether it "
         "has a queue (the table types \"Table\" and \"Spreadsheet\")",
         List,
         RenderList},
        {"show",
         {"[PARAM]"},
         {{Option::kAll, false}, {Option::kReveal, false}},
         false,
         "the thirteen keys an object answers, with where each answer came from (the object's "
         "cache, the section, or the object itself), then GetValue; --all: every parameter",
         Show,
         RenderShow},
        {"get",
         {"PARAM", "KEY"},
         {},
         false,
         "one key as GetAttrib answers it, raw, also for an encrypted parameter (exit 1: no text)",
         Get,
         RenderGet},
        {"value",
         {"PARAM"},
         {{Option::kRefresh, false}, {Option::kReveal, false}},
         false,
         "PeekValue, RefreshValue(1) with --refresh, then GetValue",
         Value,
         RenderValue},
        {"keys",
         {},
         {},
         false,
         "the attribute keys the plug-in advertises, one a line",
         Keys,
         RenderKeys},
        {"attrs",
         {"PARAM"},
         {{Option::kReveal, false}},
         false,
         "every attribute the parameter's section holds, in file order, as the host reads them",
         Attrs,
         RenderAttrs},
        {"set",
         {"PARAM", "KEY", "VALUE"},
         {{Option::kLen, false}, {Option::kReveal, false}},
         true,
         "SetAttrib with the length argument N (default: VALUE's length); saves the file when "
         "the plug-in wrote to the section (exit 1: a non-zero status, or nothing for the file)",
         Set,
         RenderSet},
        {"add",
         {"PARAM"},
         {{Option::kId, true},
          {Option::kType, true},
          {Option::kMode, false},
          {Option::kCreate, false}},
         true,
         "a new parameter at the end of the file, with an empty section; --create: make the "
         "file when there is none",
         Add,
         RenderAdd},
        {"remove", {"PARAM"}, {}, true, "the parameter goes, with its lines", Remove, RenderRemove},
        {"unset",
         {"PARAM", "KEY"},
         {},
         true,
         "the attribute's line goes (exit 1: the section has no such attribute)",
         Unset,
         RenderUnset},
        {"batch",
         {},
         {{Option::kCreate, false}},
         true,
         "writing commands from standard input, one a line, applied in order under one lock and "
         "saved at once, all or nothing; --create: make the file when there is none",
         Batch,
         RenderBatch},
    };
    return commands;
}

} // namespace attrhost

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
        std::cerr << "attrhost: " << OneLine(failure.message) << "\n";
        Finish(kExitError);
        return kExitError;
    } catch (const std::exception &e) {
        std::cerr << "attrhost: " << OneLine(e.what()) << "\n";
        Finish(kExitError);
        return kExitError;
    }
}
