// attrhost/scratch_files.cpp - whole-file reads and writes in a test's scratch folder.
#include "scratch_files.h"

#include <dirent.h>

#include <fstream>
#include <sstream>

namespace attrhost_test {

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::vector<std::string> FolderEntries(const std::string &dir) {
    std::vector<std::string> names;
    DIR *pDir = opendir(dir.c_str());
    if (pDir == nullptr)
        return names;
    while (dirent *pEntry = readdir(pDir)) {
        std::string name = pEntry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(pDir);
    return names;
}

} // namespace attrhost_test
