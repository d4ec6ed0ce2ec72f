// attrhost/commands/list.cpp - list: every parameter in a line.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "commands/summary.h"
#include "common/shown.h"

namespace attrhost {

namespace {

const std::vector<std::string> kHeader = {"name", "id", "type", "mode", "queue"};

// The widths of the columns before any row is printed, from what the file says of each
// parameter: no object, and no section, is made for them. An object that answers a wider id
// or type than its section holds widens its own row only.
std::vector<size_t> ColumnWidths(Session &session) {
    std::vector<size_t> widths;
    for (const std::string &name : kHeader)
        widths.push_back(name.size());
    for (size_t i = 0; i < session.host.Count(); ++i) {
        const settingsfile_param param = session.host.Described(i);
        size_t nType = param.pszType != nullptr ? hostlib::Shown(param.pszType).size()
                                                : std::string("(absent)").size();
        widths[0] = std::max(widths[0], std::strlen(param.pszName));
        widths[1] = std::max(widths[1], std::to_string(param.nId).size());
        widths[2] = std::max(widths[2], nType);
        widths[3] = std::max(widths[3], std::to_string(param.nMode).size());
    }
    return widths;
}

} // namespace

Outcome List(Session &session, const Command &) {
    Stream &stream = session.stream;
    std::ostream *pText = stream.Text();
    std::vector<size_t> widths = pText != nullptr ? ColumnWidths(session) : std::vector<size_t>();
    if (pText != nullptr)
        PrintRow(kHeader, widths, *pText);
    // One row's cells, whose texts are written over for each parameter of a large file.
    std::vector<std::string> row(kHeader.size());
    for (size_t i = 0; i < session.host.Count(); ++i) {
        Summary summary = SummaryOf(session, i);
        session.host.Done(i);
        if (pText != nullptr) {
            row[0] = summary.name;
            row[1] = std::to_string(summary.id);
            row[2] = ShownType(summary);
            row[3] = std::to_string(summary.mode);
            row[4] = summary.bQueue ? "yes" : "no";
            PrintRow(row, widths, *pText);
        }
        if (stream.Json())
            stream.Item(ToJson(summary));
    }
    Outcome outcome;
    outcome.held = stream.End();
    return outcome;
}

} // namespace attrhost
