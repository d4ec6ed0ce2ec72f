// attrhost/commands/summary.cpp - what list and show say of a parameter first.
#include "summary.h"

#include "common/shown.h"

namespace attrhost {

Summary SummaryOf(Session &session, size_t index) {
    Customization &object = session.host.Object(index);
    const settingsfile_param &param = session.host.Param(index);
    const char *pszType = object.GetAttrib("Type", nullptr);
    return {param.pszName, object.GetParamId(),
            pszType != nullptr ? std::optional<std::string>(pszType) : std::nullopt, param.nMode,
            IsTableType(pszType)};
}

std::string ShownType(const Summary &summary) {
    return summary.type ? hostlib::Shown(*summary.type) : "(absent)";
}

json ToJson(const Summary &summary) {
    return {{"name", summary.name},
            {"id", summary.id},
            {"type", summary.type ? json(*summary.type) : json(nullptr)},
            {"mode", summary.mode},
            {"queue", summary.bQueue}};
}

} // namespace attrhost
