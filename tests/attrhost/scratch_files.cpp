// attrhost/scratch_files.cpp - a test's scratch folder and whole-file reads and writes in it.
#include "scratch_files.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace attrhost_test {

// The stream buffer is copied whole, in binary, so line endings and NUL bytes arrive as they stand
// in the file.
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

// Names come in whatever order readdir gives, so a caller expecting more than one sorts them
// before comparing.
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

std::string MakeScratchFolder(const std::string &prefix) {
    std::error_code error;
    std::string folder = std::filesystem::temp_directory_path(error).string();
    if (error)
        return "";
    std::string path = folder + "/" + prefix + ".XXXXXX";
    // mkdtemp writes over the six X's in path's own buffer, so path is then the folder's real
    // name.
    return mkdtemp(path.data()) != nullptr ? path : "";
}

void RemoveTree(const std::string &path) {
    struct stat st;
    // lstat, not stat: a link to a folder must reach unlink below, not be walked into.
    if (lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        // rmdir takes only an empty folder, so the entries go first.
        for (const std::string &name : FolderEntries(path))
            RemoveTree(path + "/" + name);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

} // namespace attrhost_test
