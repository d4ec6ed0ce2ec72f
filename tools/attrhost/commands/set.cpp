// attrhost/commands/set.cpp - set: SetAttrib, and what the plug-in wrote to the section.
#include <optional>
#include <vector>

#include "common/shown.h"
#include "outcome.h"
#include "settingsbook/settingsbook_control.h"

namespace attrhost {

namespace {

using hostlib::Shown;

struct Written { // one write the plug-in made to the section
    std::string key;
    Text text;
    int32_t status;
};

struct SetAnswer final : Answer {
    std::string name, key;
    Text value;
    int32_t nLength;
    int status;
    std::vector<Written> written;
    std::string readKey; // what GetAttrib was asked afterwards: "value" for the value buffer
    Text now;
    std::optional<std::string> why; // why there is nothing to save

    void Render(std::ostream &out) const override {
        out << "SetAttrib(" << Shown(key) << ", " << ShownText(value) << ", " << nLength
            << ") = " << status << "\n";
        for (const Written &write : written)
            out << "  the plug-in wrote " << write.key << " = " << ShownText(write.text)
                << " to the section (status " << write.status << ")\n";
        if (written.empty())
            out << "  the section was not written\n";
        out << "GetAttrib(" << Shown(readKey) << ") now gives " << ShownText(now) << "\n";
        if (why)
            out << "nothing to save: " << *why << "\n";
    }

    json ToJson() const override {
        json writes = json::array();
        for (const Written &write : written) {
            json entry = WithText({{"key", write.key}}, write.text);
            entry["status"] = write.status;
            writes.push_back(std::move(entry));
        }
        json result = {{"name", name},        {"key", key},       {"value", TextJson(value)},
                       {"length", nLength},   {"status", status}, {"written", std::move(writes)},
                       {"now", TextJson(now)}};
        if (why)
            result["why"] = *why;
        return result;
    }
};

std::string KeyNames() {
    std::string names;
    for (const char *pszKey : kAnsweredKeys)
        names += (names.empty() ? "" : ", ") + std::string(pszKey);
    return names;
}

} // namespace

// The file changes only when the plug-in wrote to the section; an encrypted parameter's
// value-bearing key keeps the new value from view unless --reveal.
Outcome Set(Session &session, const Command &command) {
    size_t index = session.Find(command.param);
    if (!KnowsKey(command.key, session.plugin.KeyList()))
        throw Failure{"the object knows no key " + Shown(command.key) + " (its keys are " +
                      KeyNames() + ", and any leading part of \"value\" for the value)"};
    // The plug-in copies the value up to its NUL and pads the rest of the
    // N bytes with NULs, so a longer --len reads nothing past VALUE. It is
    // refused as our own policy: it is far likelier a mistake than a wish
    // for padding.
    if (command.nLen != INT64_MIN && command.nLen > static_cast<int64_t>(command.value.size()))
        throw Failure{"--len " + std::to_string(command.nLen) + " is longer than VALUE (" +
                      std::to_string(command.value.size()) + " bytes)"};
    Customization &object = session.host.Object(index);
    bool bHide = !command.bReveal && CarriesValue(command.key) && session.host.IsEncrypted(index);
    int32_t nValueLen = command.nLen == INT64_MIN ? static_cast<int32_t>(command.value.size())
                                                  : static_cast<int32_t>(command.nLen);
    // The host sees every write the plug-in makes to its sections.
    std::vector<HostCall> writes;
    int status;
    {
        Trace::Watch watch(session.trace);
        status = object.SetAttrib(command.key.c_str(), command.value.c_str(), nValueLen);
        for (const HostCall &call : session.trace.LatestCalls()) {
            if (call.eKind == HostCall::kSet)
                writes.push_back(call);
        }
    }

    Outcome outcome;
    auto set = std::make_unique<SetAnswer>();
    set->name = session.host.Param(index).pszName;
    set->key = command.key;
    set->value = TextFrom(command.value.c_str(), -1, bHide);
    set->nLength = nValueLen;
    set->status = status;
    for (const HostCall &write : writes) {
        set->written.push_back(
            {write.key, Concealed(write.text, bHide && CarriesValue(write.key)), write.nResult});
        outcome.bChanged = outcome.bChanged || write.nResult == SETTINGSBOOK_OK;
    }
    // SetAttrib takes any leading part of "value" for the value buffer; GetAttrib answers it
    // only under its whole name, and stores a length for it alone.
    const bool bValueBuffer = SelectsValueBuffer(command.key);
    set->readKey = bValueBuffer ? "value" : command.key;
    int32_t nNow = -1;
    const char *pszNow = object.GetAttrib(set->readKey.c_str(), &nNow);
    set->now = TextFrom(pszNow, nNow, bHide && pszNow != nullptr);
    if (status != 0) {
        outcome.status = kExitNo;
    } else if (bValueBuffer) {
        outcome.status = kExitNo;
        set->why = "the value buffer lives in the object's memory only";
    } else if (writes.empty()) {
        // A key it knows and answers 0 for without a write: "ParamName" and "Type".
        outcome.status = kExitNo;
        set->why = "the object does not write " + command.key;
    }
    outcome.answer = std::move(set);
    return outcome;
}

} // namespace attrhost
