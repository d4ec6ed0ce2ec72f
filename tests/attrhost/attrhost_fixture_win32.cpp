// attrhost/attrhost_fixture_win32.cpp - the fixture's folders and processes on Windows.
#include <windows.h>

#include "attrhost_fixture.h"
#include "common/utf16.h"
#include "support/scratch_files.h"

namespace attrhost_test {

namespace {

// The folder this program runs from, where the build puts attrhost.exe and the DLLs.
std::string ProgramFolder() {
    char szPath[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, szPath, sizeof szPath);
    std::string path(szPath, n);
    // Cuts at the last separator of either kind and drops it, so callers add their own:
    // "C:\\b\\t.exe" gives "C:\\b".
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

// No assertion here: tests start programs from threads of their own.
void *StartProgram(const std::string &program, const std::vector<std::string> &args,
                   const std::string &workingFolder, const std::string &inPath,
                   const std::string &outPath, const std::string &errPath,
                   unsigned long nCreationFlags) {
    // UTF-8 in, the program's command line in UTF-16, as a user's shell gives it.
    std::string command = "\"" + program + "\"";
    // The quotes keep an empty argument, or one with blanks, a single word of the command line.
    for (const std::string &arg : args)
        command += " \"" + arg + "\"";
    std::wstring wideCommand, wideFolder;
    if (!hostlib::Utf16(command, wideCommand) || !hostlib::Utf16(workingFolder, wideFolder))
        return nullptr;
    // The TRUE makes the three handles inheritable; without it the child could not use them as its
    // standard streams, whatever CreateProcessW is told.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    auto open = [&](const std::string &path, DWORD nAccess, DWORD nCreate) {
        return CreateFileA(path.c_str(), nAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           nCreate, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE hIn = open(inPath, GENERIC_READ, OPEN_EXISTING);
    HANDLE hOut = open(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE hErr = open(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = hIn;
    startup.hStdOutput = hOut;
    startup.hStdError = hErr;
    PROCESS_INFORMATION process{};
    HANDLE hProcess = nullptr;
    // With no application name given, the program is taken from the first quoted word of the
    // command. CreateProcessW may write into that buffer, so it gets the string's own storage and
    // not a constant. The TRUE lets the child inherit the stream handles.
    if (CreateProcessW(nullptr, &wideCommand[0], nullptr, nullptr, TRUE, nCreationFlags, nullptr,
                       workingFolder.empty() ? nullptr : wideFolder.c_str(), &startup, &process)) {
        hProcess = process.hProcess;
        CloseHandle(process.hThread);
    }
    // The child has inherited its own handles by now. These are closed on the failure path too, so
    // that the files are not held open by this process.
    CloseHandle(hIn);
    CloseHandle(hOut);
    CloseHandle(hErr);
    return hProcess;
}

Result RunProgram(const std::string &program, const std::vector<std::string> &args,
                  const std::string &workingFolder, const std::string &inPath,
                  const std::string &outPath, const std::string &errPath, uint64_t nFileLimit) {
    EXPECT_EQ(nFileLimit, 0u) << "Windows has no cap on the size of a process's files";
    Result result;
    // Stays 999 when the program could not be started, so a test that expects 0, 1 or 2 fails.
    result.status = 999;
    HANDLE hProcess = StartProgram(program, args, workingFolder, inPath, outPath, errPath, 0);
    if (hProcess != nullptr) {
        DWORD nStatus = 999;
        if (WaitForSingleObject(hProcess, 60000) == WAIT_TIMEOUT) {
            ADD_FAILURE() << "the program still ran after a minute: " << program;
            TerminateProcess(hProcess, 999);
            // TerminateProcess returns before the process is gone. Waiting makes the exit code
            // final and lets go of the files that TearDown removes.
            WaitForSingleObject(hProcess, INFINITE);
        }
        GetExitCodeProcess(hProcess, &nStatus);
        result.status = static_cast<int>(nStatus);
        CloseHandle(hProcess);
    }
    // The output texts are still empty here; the fixture's Run fills them from the redirected
    // files.
    return result;
}

} // namespace attrhost_test
