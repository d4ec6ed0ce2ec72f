/* settingsfile/foreign_lines.cpp - lines of other programs' INI files that a settings file
 * cannot hold, told for what they are. */
#include "foreign_lines.h"

#include "common/shown.h"
#include "syntax.h"

namespace settingsfile_impl {

namespace {

// Recognises lines that other INI dialects allow and this format does not, and builds messages
// saying what to write instead. AboveOf classifies the line above from the caller's two flags or
// its text, and Continues uses that kind to decide whether the next line carries the value on.
// ForeignEntry and ForeignName explain refused entry lines and section names, with replacement
// names from Suggested. An empty string from either means there is nothing to say. No state is
// kept between calls.
std::string Quoted(std::string_view text) {
    return hostlib::Shown(std::string(text), 80);
}

size_t Indent(std::string_view line) {
    size_t n = 0;
    while (n < line.size() && IsBlank(line[n]))
        ++n;
    return n;
}

std::string_view TrimmedEnd(std::string_view text) {
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

/* A name or key of the format for text: each run of other characters one '_', none at either
 * end; a subsection ("remote \"origin\"") joined to its section by '.'. */
std::string Suggested(std::string_view text) {
    size_t quote = text.find('"');
    size_t blank = text.find_first_of(" \t");
    // A blank before the first quote marks a subsection: remote "origin" splits into remote and
    // "origin", giving remote.origin. Both recursive calls get shorter text, so the recursion
    // ends.
    if (quote != std::string_view::npos && blank != std::string_view::npos && blank < quote) {
        std::string outer = Suggested(text.substr(0, blank));
        std::string inner = Suggested(text.substr(blank + 1));
        return outer.empty() || inner.empty() ? outer + inner : outer + "." + inner;
    }
    std::string out;
    bool bGap = false;
    for (char c : text) {
        if (!IsKeyChar(c)) {
            // A gap counts only once something has been written, and its '_' waits for the next
            // key character, so neither end gets one: " server  string " gives server_string.
            bGap = !out.empty();
            continue;
        }
        if (bGap)
            out += '_';
        bGap = false;
        out += c;
    }
    return out;
}

/* ", such as [server_string]": a name of the format for text, where one can be made. */
std::string SuchAs(std::string_view text, const char *pszOpen, const char *pszClose) {
    std::string suggested = Suggested(text);
    return suggested.empty() ? "" : std::string(", such as ") + pszOpen + suggested + pszClose;
}

// True for empty text, so ForeignEntry tests for an empty key separately.
bool OnlyKeyCharsOr(std::string_view text, std::string_view others) {
    for (char c : text) {
        if (!IsKeyChar(c) && others.find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

} // namespace

Above AboveOf(std::string_view above, bool bContinuation, bool bHoldsValue) {
    // This must come first: a continuation may itself contain '=' or ':' and would otherwise be
    // taken for a value line, which changes the indent rule in Continues.
    if (bContinuation)
        return Above::kContinuation;
    if (bHoldsValue)
        return Above::kValue;
    size_t first = Indent(above);
    // The size test comes first because a blank or empty line has no character at first.
    if (first == above.size() || above[first] == '#' || above[first] == ';' || above[first] == '[')
        return Above::kNothing;
    return above.find_first_of("=:") != std::string_view::npos ? Above::kValue : Above::kNothing;
}

bool Continues(std::string_view above, Above kind, std::string_view line) {
    size_t indent = Indent(line);
    if (kind == Above::kNothing || indent == line.size())
        return false;
    std::string_view end = TrimmedEnd(above);
    // A trailing backslash continues the value whatever the indent, even with blanks after it.
    if (!end.empty() && end.back() == '\\')
        return true;
    /* Below a continuation, a line indented as far or further goes on with it; one less
       indented, as the keys of a section often are, is a line of its own. */
    return kind == Above::kValue ? indent > Indent(above) : indent > 0 && indent >= Indent(above);
}

std::string ContinuationWords() {
    return "continuation lines are not part of this format: a value is the rest of its "
           "key's line (join this line onto the one above)";
}

std::string ForeignEntry(std::string_view text) {
    if (text.substr(0, 8) == "!include")
        return "!include lines are not part of this format: the file they name would not be "
               "read (copy its sections into this file)";
    // The first separator decides, so "a:b = c" is judged by its ':' with key a.
    size_t at = text.find_first_of("=:");
    // With no separator, at is npos and substr takes the whole text as the key.
    std::string_view key = TrimmedEnd(text.substr(0, at));
    if (at == std::string_view::npos)
        return IsKey(key) ? "expected '=' after " + Quoted(key) +
                                ": a key holds a value in this format (\"" + std::string(key) +
                                " =\" gives it an empty one)"
                          : "";
    if (text[at] == ':' && IsKey(key))
        return "':' does not separate a key from its value in this format: write \"" +
               std::string(key) + " = ...\"";
    if (text[at] != '=' || key.empty() || !OnlyKeyCharsOr(key, " \t[]"))
        return "";
    // Brackets are tested before blanks, so a key with both gets this message; "path[tmp] = x"
    // suggests path_tmp.
    if (key.find_first_of("[]") != std::string_view::npos)
        return "a key cannot hold '[' or ']': " + Quoted(key) + " (keys are " + kKeyChars +
               SuchAs(key, "", "") + ")";
    if (key.find_first_of(" \t") != std::string_view::npos)
        return "a key cannot hold a blank: " + Quoted(key) + " (keys are " + kKeyChars +
               SuchAs(key, "", "") + ")";
    return "";
}

// Expects a name already found invalid, since any non-empty one gets a message.
std::string ForeignName(std::string_view name) {
    if (name.empty())
        return "";
    size_t quote = name.find('"');
    size_t blank = name.find_first_of(" \t");
    std::string rule =
        std::string(" (a section name is ") + kKeyChars + SuchAs(name, "[", "]") + ")";
    if (quote != std::string_view::npos && blank != std::string_view::npos && blank < quote)
        return "subsections are not part of this format: " + Quoted(name) + " is no section name" +
               rule;
    if (blank != std::string_view::npos)
        return "a section name cannot hold a blank: " + Quoted(name) + rule;
    // "a/b" suggests [a_b], while "***" has no usable character and gets no suggestion.
    std::string suggested = Suggested(name);
    return "the section name " + Quoted(name) + " is not " + kKeyChars +
           (suggested.empty() ? "" : " (such as [" + suggested + "])");
}

} // namespace settingsfile_impl
