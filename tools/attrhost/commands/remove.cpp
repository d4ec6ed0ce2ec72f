// attrhost/commands/remove.cpp - remove: a parameter goes, with its lines.
#include "outcome.h"

namespace attrhost {

namespace {

struct RemoveAnswer final : Answer {
    std::string name;

    void Render(std::ostream &out) const override { out << "removed [" << name << "]\n"; }
    json ToJson() const override { return {{"name", name}}; }
};

} // namespace

Outcome Remove(Session &session, const Command &command) {
    size_t index = session.Find(command.param);
    auto removed = std::make_unique<RemoveAnswer>();
    removed->name = session.host.Name(index);
    settingsfile_error error;
    session.host.DeleteAll(); // no object outlives its section
    if (settingsfile_remove(session.pFile, static_cast<uint32_t>(index), &error) != SETTINGSFILE_OK)
        throw FailureOf(error, session.path);
    session.host.Renumbered();
    Outcome outcome;
    outcome.bChanged = true;
    outcome.answer = std::move(removed);
    return outcome;
}

} // namespace attrhost
