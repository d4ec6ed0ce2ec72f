// attrhost/file_names.h - the command line's words and the files they name, in UTF-8 on every
// system: on Windows through the wide calls, so that no code page turns a name into another.
#ifndef ATTRHOST_FILE_NAMES_H
#define ATTRHOST_FILE_NAMES_H

#include <string>
#include <vector>

namespace attrhost {

// The words after the program's name (on Windows from the command line as it was given,
// whatever argv holds).
std::vector<std::string> ProgramArguments(int argc, char **argv);

// Whether nothing is at path: a writing command then says how to make the file. (Never by
// opening it: a FIFO would block.)
bool Missing(const std::string &path);

// Makes an empty file at path where there is none; false with the system's reason in *pWhy.
bool MakeEmptyFile(const std::string &path, std::string *pWhy);

// The bytes of the file at path, whatever they are; false with the system's reason in *pWhy.
bool ReadWholeFile(const std::string &path, std::string &text, std::string *pWhy);

} // namespace attrhost

#endif
