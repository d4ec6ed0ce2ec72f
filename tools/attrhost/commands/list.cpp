// attrhost/commands/list.cpp - list: every parameter in a line.
#include <vector>

#include "commands/summary.h"

namespace attrhost {

namespace {

struct ListAnswer final : Answer {
    std::vector<Summary> parameters;

    void Render(std::ostream &out) const override {
        std::vector<std::vector<std::string>> rows = {{"name", "id", "type", "mode", "queue"}};
        rows.reserve(parameters.size() + 1);
        for (const Summary &summary : parameters)
            rows.push_back({summary.name, std::to_string(summary.id), ShownType(summary),
                            std::to_string(summary.mode), summary.bQueue ? "yes" : "no"});
        PrintTable(rows, out);
    }

    json ToJson() const override {
        json list = json::array();
        for (const Summary &summary : parameters)
            list.push_back(attrhost::ToJson(summary));
        return list;
    }
};

} // namespace

Outcome List(Session &session, const Command &) {
    auto list = std::make_unique<ListAnswer>();
    list->parameters.reserve(session.host.Count());
    for (size_t i = 0; i < session.host.Count(); ++i) {
        list->parameters.push_back(SummaryOf(session, i));
        session.host.Delete(i);
    }
    Outcome outcome;
    outcome.answer = std::move(list);
    return outcome;
}

} // namespace attrhost
