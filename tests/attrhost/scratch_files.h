// attrhost/scratch_files.h - a test's scratch folder and whole-file reads and writes in it.
#ifndef ATTRPLUG_TESTS_ATTRHOST_SCRATCH_FILES_H
#define ATTRPLUG_TESTS_ATTRHOST_SCRATCH_FILES_H

#include <string>
#include <vector>

namespace attrhost_test {

// The file's bytes; empty when it cannot be read.
std::string ReadAll(const std::string &path);
// Replaces the file's bytes with text.
void WriteAll(const std::string &path, const std::string &text);
// The names in a folder, without "." and "..".
std::vector<std::string> FolderEntries(const std::string &dir);
// A fresh folder <prefix>.XXXXXX in the system's temporary folder (TMPDIR, else /tmp);
// "" when none could be made.
std::string MakeScratchFolder(const std::string &prefix);
// Removes path and, for a folder, everything in it (a link, not what it points to).
void RemoveTree(const std::string &path);

} // namespace attrhost_test

#endif
