// attrhost/attrhost_fixture_win32.cpp - the fixture's folders and processes on Windows.
#include <windows.h>

#include "attrhost_fixture.h"
#include "support/scratch_files.h"

namespace attrhost_test {

namespace {

// The folder this program runs from, where the build puts attrhost.exe and the DLLs.
std::string ProgramFolder() {
    char szPath[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, szPath, sizeof szPath);
    std::string path(szPath, n);
    return path.substr(0, path.find_last_of("\\/"));
}

} // namespace

const char kPathSeparator[] = "\\";

std::string BuiltProgram() {
    return ProgramFolder() + "\\attrhost.exe";
}

// The source tree, read through Wine's drive Z:, the root.
std::string ExamplePath() {
    return std::string("Z:") + ATTRHOST_EXAMPLE;
}

bool MakeFolder(const std::string &path) {
    return CreateDirectoryA(path.c_str(), nullptr) != 0;
}

// A read-only file cannot be deleted on Windows.
void MakeRemovable(const std::string &dir) {
    for (const std::string &name : FolderEntries(dir))
        SetFileAttributesA((dir + "\\" + name).c_str(), FILE_ATTRIBUTE_NORMAL);
}

Result RunProgram(const std::string &program, const std::vector<std::string> &args,
                  const std::string &workingFolder, const std::string &inPath,
                  const std::string &outPath, const std::string &errPath, uint64_t nFileLimit) {
    EXPECT_EQ(nFileLimit, 0u) << "Windows has no cap on the size of a process's files";
    std::string command = "\"" + program + "\"";
    for (const std::string &arg : args)
        command += " \"" + arg + "\"";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    auto open = [&](const std::string &path, DWORD nAccess, DWORD nCreate) {
        return CreateFileA(path.c_str(), nAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           nCreate, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE hIn = open(inPath, GENERIC_READ, OPEN_EXISTING);
    HANDLE hOut = open(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE hErr = open(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = hIn;
    startup.hStdOutput = hOut;
    startup.hStdError = hErr;
    PROCESS_INFORMATION process{};
    Result result;
    result.status = 999;
    if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                       workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup,
                       &process)) {
        DWORD nStatus = 999;
        if (WaitForSingleObject(process.hProcess, 60000) == WAIT_TIMEOUT) {
            ADD_FAILURE() << "the program still ran after a minute: " << command;
            TerminateProcess(process.hProcess, 999);
            WaitForSingleObject(process.hProcess, INFINITE);
        }
        GetExitCodeProcess(process.hProcess, &nStatus);
        result.status = static_cast<int>(nStatus);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(hIn);
    CloseHandle(hOut);
    CloseHandle(hErr);
    return result;
}

} // namespace attrhost_test
