// attrhost/attrhost_fixture.h - the demo host run as a user runs it, on a copy of the example
// in a folder of the test's own: one fixture for POSIX systems and Windows.
#ifndef ATTRPLUG_TESTS_ATTRHOST_FIXTURE_H
#define ATTRPLUG_TESTS_ATTRHOST_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace attrhost_test {

struct Result {
    int status = -1; // the exit status; on POSIX 128 + the signal that ended the program
    std::string out, err;
};

class AttrhostFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs m_program with args, from m_workingFolder (this process's own when empty); a FILE
    // argument stands for the copy. input is its standard input; nFileLimit (bytes, 0: none)
    // caps the size of any file it writes, where the system has such a cap (POSIX); outPath,
    // when given, is where its standard output goes instead of Result::out. A program that
    // hangs for a minute fails the test.
    Result Run(std::vector<std::string> args, const std::string &input = "",
               uint64_t nFileLimit = 0, const std::string &outPath = "");

    std::string m_root, m_dir, m_file, m_example;
    std::string m_program; // the program Run starts: the attrhost the build made
    std::string m_workingFolder;
};

// What each system does its own way (attrhost_fixture_posix.cpp, attrhost_fixture_win32.cpp).
extern const char kPathSeparator[];
std::string BuiltProgram();
std::string ExamplePath();
bool MakeFolder(const std::string &path);
// Before a folder is removed: the tests may leave files read-only or hidden in it.
void MakeRemovable(const std::string &dir);
Result RunProgram(const std::string &program, const std::vector<std::string> &args,
                  const std::string &workingFolder, const std::string &inPath,
                  const std::string &outPath, const std::string &errPath, uint64_t nFileLimit);
#if defined(_WIN32)
// The program started as RunProgram starts it (nCreationFlags: CreateProcessW's), not waited
// for: its process handle, or null when it could not be started.
void *StartProgram(const std::string &program, const std::vector<std::string> &args,
                   const std::string &workingFolder, const std::string &inPath,
                   const std::string &outPath, const std::string &errPath,
                   unsigned long nCreationFlags);
#endif

} // namespace attrhost_test

#endif
