/* settingsfile/foreign_lines.h - lines of other programs' INI files that a settings file
 * cannot hold: what each is, in words that say what to write instead. */
#ifndef HOSTLIBS_SETTINGSFILE_FOREIGN_LINES_H
#define HOSTLIBS_SETTINGSFILE_FOREIGN_LINES_H

#include <stdint.h>

#include <string>
#include <string_view>

namespace settingsfile_impl {

/* What the line above another is, for telling whether that one continues a value: nothing a
 * value goes on from (the start, a blank line, a comment, a header), a line that holds a value
 * (an attribute or a field), or a line taken for a continuation itself. */
enum class Above : uint8_t { kNothing, kValue, kContinuation };

/* What the line above is: a continuation itself, a line the parser took for a field or an
 * attribute, or, by its text, one that holds a value in another program's format though the
 * parser refused it ("server string = %h"). */
Above AboveOf(std::string_view above, bool bContinuation, bool bHoldsValue);

/*
 * Whether line goes on with the value above it, as other programs' INI files have it: the line
 * above ends in '\', or this one is indented deeper than the value's line, or as deep as a
 * continuation above it. A settings file has no such lines: a value is the rest of its line.
 */
bool Continues(std::string_view above, Above kind, std::string_view line);

/* What is said of a continuation line. */
std::string ContinuationWords();

/* What a line the parser refused (its text from its first non-blank character) is in another
 * INI dialect, with what to write instead; "" when it is nothing we know. */
std::string ForeignEntry(std::string_view text);

/* The same for a section name that is no name (the header's text between its brackets,
 * without the blanks around it); "" for an empty one. */
std::string ForeignName(std::string_view name);

} // namespace settingsfile_impl

#endif
