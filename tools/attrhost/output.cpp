// attrhost/output.cpp - how answers are shown: texts as a person sees them or as JSON holds
// them, and tables.
#include "output.h"

#include <algorithm>
#include <cstring>

#include "common/shown.h"

namespace attrhost {

namespace {

// What a person sees instead of a text the host keeps from view.
std::string Hidden(size_t nBytes) {
    return "(hidden: " + std::to_string(nBytes) + (nBytes == 1 ? " byte)" : " bytes)");
}

} // namespace

Text TextFrom(const char *pszText, int32_t nLength, bool bHidden) {
    if (pszText == nullptr)
        return {};
    size_t nBytes = nLength >= 0 ? static_cast<size_t>(nLength) : std::strlen(pszText);
    return {true, bHidden, bHidden ? std::string() : std::string(pszText, nBytes), nBytes};
}

Text Concealed(const Text &text, bool bHide) {
    if (!bHide || !text.bPresent)
        return text;
    return {true, true, std::string(), text.nLength};
}

json WithText(json fields, const Text &text) {
    fields["value"] = text.bPresent && !text.bHidden ? json(text.value) : json(nullptr);
    fields["hidden"] = text.bPresent && text.bHidden;
    fields["length"] = text.bPresent ? json(text.nLength) : json(nullptr);
    return fields;
}

json TextJson(const Text &text) {
    return WithText(json::object(), text);
}

std::string ShownText(const Text &text, const char *pszAbsent) {
    if (text.bHidden)
        return Hidden(text.nLength);
    if (!text.bPresent)
        return pszAbsent;
    return hostlib::Shown(text.value);
}

namespace {

void AppendRow(const std::vector<std::string> &row, const std::vector<size_t> &widths,
               std::string &out) {
    // Each cell but the last takes its column's width and two blanks. The row's room is made
    // blank at once and the cells copied into it: a list of a large file is a row a parameter.
    auto room = [&](size_t c) {
        return c + 1 < row.size() ? std::max(widths[c], row[c].size()) + 2 : row[c].size();
    };
    size_t at = out.size(), nRow = 1;
    for (size_t c = 0; c < row.size(); ++c)
        nRow += room(c);
    out.resize(at + nRow, ' ');
    for (size_t c = 0; c < row.size(); ++c) {
        std::memcpy(&out[at], row[c].data(), row[c].size());
        at += room(c);
    }
    out[at] = '\n';
}

} // namespace

void PrintTable(const std::vector<std::vector<std::string>> &rows, std::ostream &out) {
    std::vector<size_t> widths;
    for (const auto &row : rows) {
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], row[c].size());
    }
    std::string text;
    for (const auto &row : rows)
        AppendRow(row, widths, text);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void PrintRow(const std::vector<std::string> &row, const std::vector<size_t> &widths,
              std::ostream &out) {
    std::string line;
    size_t nBytes = 1;
    for (size_t c = 0; c < row.size(); ++c)
        nBytes += row[c].size() + 2 + (c < widths.size() ? widths[c] : 0);
    line.reserve(nBytes); // a row of a large list, in one allocation
    AppendRow(row, widths, line);
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

std::string ShownName(const std::string &name) {
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f)
            return hostlib::Shown(name);
    }
    return name;
}

} // namespace attrhost
