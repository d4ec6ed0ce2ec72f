// attrhost/scratch_files.h - whole-file reads and writes in a test's scratch folder.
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

} // namespace attrhost_test

#endif
