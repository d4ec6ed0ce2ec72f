// attrhost/commands/unset.cpp - unset: an attribute's line goes.
#include "common/shown.h"
#include "outcome.h"

namespace attrhost {

namespace {

struct UnsetAnswer final : Answer {
    std::string name, key;
    bool bAbsent; // the section had no such attribute

    void Render(std::ostream &out) const override {
        if (!bAbsent)
            out << "unset [" << name << "] " << key << "\n";
    }
    json ToJson() const override {
        json result = {{"name", name}, {"key", key}};
        if (bAbsent)
            result["why"] = "no such attribute";
        return result;
    }
};

} // namespace

// An attribute that is not there is no error, as a set that changes nothing is none: the
// file already is as asked.
Outcome Unset(Session &session, const Command &command) {
    size_t index = session.Find(command.param);
    auto unset = std::make_unique<UnsetAnswer>();
    unset->name = session.host.Name(index);
    unset->key = command.key;
    settingsfile_error error;
    session.host.DeleteAll(); // the section is made anew: no object may keep the old one
    int32_t status = settingsfile_unset(session.pFile, static_cast<uint32_t>(index),
                                        command.key.c_str(), &error);
    Outcome outcome;
    unset->bAbsent = status == SETTINGSFILE_E_NOT_FOUND;
    if (unset->bAbsent) {
        outcome.status = kExitNo;
        outcome.note = "[" + unset->name + "] has no attribute " + hostlib::Shown(command.key) +
                       ": nothing changed";
        outcome.answer = std::move(unset);
        return outcome;
    }
    if (status != SETTINGSFILE_OK)
        throw FailureOf(error, session.path);
    session.host.Reload();
    outcome.bChanged = true;
    outcome.answer = std::move(unset);
    return outcome;
}

} // namespace attrhost
