// attrhost/commands/summary.h - what list and show say of a parameter first.
#ifndef ATTRHOST_COMMANDS_SUMMARY_H
#define ATTRHOST_COMMANDS_SUMMARY_H

#include <cstdint>
#include <optional>
#include <string>

#include "outcome.h"

namespace attrhost {

struct Summary {
    std::string name;
    int32_t id;
    std::optional<std::string> type;
    int32_t mode;
    bool bQueue;
};

Summary SummaryOf(Session &session, size_t index);
// The type name quoted, or "(absent)".
std::string ShownType(const Summary &summary);
json ToJson(const Summary &summary);

} // namespace attrhost

#endif
