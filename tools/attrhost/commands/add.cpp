// attrhost/commands/add.cpp - add: a new parameter at the end of the file.
#include "common/shown.h"
#include "outcome.h"

namespace attrhost {

namespace {

struct AddAnswer final : Answer {
    std::string name;
    int64_t id;
    std::string type;
    int32_t mode;

    void Render(std::ostream &out) const override {
        out << "added [" << name << "]  id " << id << ", type " << hostlib::Shown(type) << ", mode "
            << mode << "\n";
    }
    json ToJson() const override {
        return {{"name", name}, {"id", id}, {"type", type}, {"mode", mode}};
    }
};

} // namespace

Outcome Add(Session &session, const Command &command) {
    settingsfile_error error;
    uint32_t index = 0;
    if (settingsfile_add(session.pFile, command.param.c_str(), static_cast<int32_t>(command.nId),
                         command.type.c_str(), command.nMode, &index, &error) != SETTINGSFILE_OK)
        throw FailureOf(error, session.path);
    session.host.Reload();
    auto added = std::make_unique<AddAnswer>();
    added->name = command.param;
    added->id = command.nId;
    added->type = command.type;
    added->mode = command.nMode;
    Outcome outcome;
    outcome.bChanged = true;
    outcome.answer = std::move(added);
    return outcome;
}

} // namespace attrhost
