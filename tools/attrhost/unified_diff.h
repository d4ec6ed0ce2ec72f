// attrhost/unified_diff.h - what a change does to a file, as a unified diff.
#ifndef ATTRHOST_UNIFIED_DIFF_H
#define ATTRHOST_UNIFIED_DIFF_H

#include <string>
#include <string_view>

namespace attrhost {

// The unified diff (three lines of context) that turns before into after, both named name;
// "" when they are equal. Lines are compared with their endings; a last line without one is
// followed by "\ No newline at end of file", as patch reads it.
std::string UnifiedDiff(const std::string &name, std::string_view before, std::string_view after);

} // namespace attrhost

#endif
