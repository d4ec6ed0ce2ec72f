// support/scratch_files.cpp - a test's scratch folder, whole-file reads and writes in it, and
// the example's text edited.
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace attrhost_test {

namespace fs = std::filesystem;

// Tests use these helpers to read, write and edit whole files in a folder of their own; both
// stream directions are binary, so line endings survive byte for byte, and only Replaced reports a
// failure to the running test.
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
    std::error_code error;
    // A folder that cannot be opened gives the end iterator, so the list comes back empty.
    for (const fs::directory_entry &entry : fs::directory_iterator(dir, error))
        names.push_back(entry.path().filename().string());
    return names;
}

std::string MakeScratchFolder(const std::string &prefix) {
    std::error_code error;
    fs::path folder = fs::temp_directory_path(error);
    if (error)
        return "";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path path = folder / (prefix + "." + std::to_string(random()));
        // False for a name already taken, so the loop draws another number; a returned path is one
        // this call created.
        if (fs::create_directory(path, error))
            return path.string();
    }
    return "";
}

void RemoveTree(const std::string &path) {
    std::error_code error;
    fs::remove_all(path, error);
}

std::string Replaced(std::string text, const std::string &from, const std::string &to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // EXPECT_NE does not stop the test, and replace() at npos would throw.
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

} // namespace attrhost_test
