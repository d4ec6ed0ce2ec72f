// attrhost/output.h - how answers are shown: texts as a person sees them or as JSON holds
// them, and tables.
#ifndef ATTRHOST_OUTPUT_H
#define ATTRHOST_OUTPUT_H

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace attrhost {

using json = nlohmann::ordered_json;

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
Text TextFrom(const char *pszText, int32_t nLength, bool bHidden);

// The text, kept from view when bHide.
Text Concealed(const Text &text, bool bHide);

// Every text in JSON has the same fields: "value" (null when absent or hidden), "hidden",
// and "length" in bytes (null when absent); they follow the fields of the object it is in.
json WithText(json fields, const Text &text);
json TextJson(const Text &text);

// A text shown to a person: hidden, absent, or quoted.
std::string ShownText(const Text &text, const char *pszAbsent = "(absent)");

// A table with aligned columns; the last column is not padded. In one write.
void PrintTable(const std::vector<std::vector<std::string>> &rows, std::ostream &out);
// One row of a table whose columns are widths[c] wide, for a table printed a row at a time; a
// cell wider than its column still has two blanks after it.
void PrintRow(const std::vector<std::string> &row, const std::vector<size_t> &widths,
              std::ostream &out);

// A file, parameter or key name as the user gave it, or quoted and escaped when it holds a
// control byte, which would garble the line it is printed on (a Windows path's backslashes
// are no reason to quote it).
std::string ShownName(const std::string &name);

} // namespace attrhost

#endif
