// support/scratch_files.h - a test's scratch folder, whole-file reads and writes in it, and
// the example's text edited.
#ifndef ATTRPLUG_TESTS_SUPPORT_SCRATCH_FILES_H
#define ATTRPLUG_TESTS_SUPPORT_SCRATCH_FILES_H

#include <string>
#include <vector>

namespace attrhost_test {

// The file's bytes; empty when it cannot be read.
std::string ReadAll(const std::string &path);
// Replaces the file's bytes with text.
void WriteAll(const std::string &path, const std::string &text);
// The names in a folder, without "." and "..", in no particular order.
std::vector<std::string> FolderEntries(const std::string &dir);
// A fresh folder <prefix>.<number> in the system's temporary folder (TMPDIR, else /tmp; on
// Windows its TEMP); "" when none could be made.
std::string MakeScratchFolder(const std::string &prefix);
// Removes path and, for a folder, everything in it (a link, not what it points to).
void RemoveTree(const std::string &path);
// text with its first from replaced by to; a failure of the test when it has no from.
std::string Replaced(std::string text, const std::string &from, const std::string &to);

} // namespace attrhost_test

#endif
