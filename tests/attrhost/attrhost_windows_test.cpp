// attrhost/attrhost_windows_test.cpp - the Windows program end to end: the save that keeps the
// file's attributes and access list, the lock other writers wait on, writers at once and
// killed, names in any script and past MAX_PATH, links, and the system's own messages.
#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include "attrhost_fixture.h"
#include "common/system_message.h"
#include "common/utf16.h"
#include "support/scratch_files.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using attrhost_test::AttrhostFixture;
using attrhost_test::FolderEntries;
using attrhost_test::ReadAll;
using attrhost_test::Replaced;
using attrhost_test::Result;
using attrhost_test::WriteAll;

class AttrhostWindowsTest : public AttrhostFixture {
protected:
    // A run of m_program under way: its process and where its output goes.
    struct Child {
        HANDLE hProcess = nullptr;
        std::string out, err;
    };

    // Starts m_program as Run does, without waiting for it: several may run at once, and
    // from threads of their own.
    Child Start(std::vector<std::string> args, const std::string &input = "") {
        static std::atomic<unsigned> s_nRuns{0};
        const std::string tag = std::to_string(s_nRuns++);
        for (std::string &arg : args) {
            if (arg == "FILE")
                arg = m_file;
        }
        Child child{nullptr, m_root + "\\stdout." + tag, m_root + "\\stderr." + tag};
        const std::string in = m_root + "\\stdin." + tag;
        WriteAll(in, input);
        child.hProcess = attrhost_test::StartProgram(m_program, args, m_workingFolder, in,
                                                     child.out, child.err, m_nCreationFlags);
        return child;
    }
    Result Wait(const Child &child) {
        Result result;
        result.status = 999;
        if (child.hProcess != nullptr) {
            DWORD nStatus = 999;
            WaitForSingleObject(child.hProcess, 120000);
            GetExitCodeProcess(child.hProcess, &nStatus);
            result.status = static_cast<int>(nStatus);
            CloseHandle(child.hProcess);
        }
        result.out = ReadAll(child.out);
        result.err = ReadAll(child.err);
        return result;
    }
    // Many at once: Run's files are one set.
    Result RunAlongside(std::vector<std::string> args) { return Wait(Start(std::move(args))); }

    DWORD m_nCreationFlags = 0;
};

// The tests spell names in UTF-8, as attrhost takes them, and reach them through the wide
// calls in the extended form, past MAX_PATH too.
std::wstring Wide(const std::string &text) {
    std::wstring wide;
    EXPECT_TRUE(hostlib::Utf16(text, wide)) << "not UTF-8";
    return wide;
}
std::wstring Long(const std::string &path) {
    return hostlib::ExtendedPath(Wide(path));
}
std::string ReadName(const std::string &path) {
    HANDLE hFile = CreateFileW(Long(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    std::string text;
    if (hFile == INVALID_HANDLE_VALUE)
        return text;
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(hFile, buffer, sizeof buffer, &n, nullptr) && n > 0)
        text.append(buffer, n);
    CloseHandle(hFile);
    return text;
}
void WriteName(const std::string &path, const std::string &text) {
    HANDLE hFile = CreateFileW(Long(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE) << path;
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(hFile, text.data(), static_cast<DWORD>(text.size()), &n, nullptr));
    CloseHandle(hFile);
}
// The names in a folder, in UTF-8, sorted.
std::vector<std::string> Names(const std::string &dir) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry;
    HANDLE hFind = FindFirstFileW((Long(dir) + L"\\*").c_str(), &entry);
    if (hFind == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(hostlib::Utf8(name));
    } while (FindNextFileW(hFind, &entry));
    FindClose(hFind);
    std::sort(names.begin(), names.end());
    return names;
}
// A save's temporary beside the file at path, as it is while the save runs.
bool TemporaryExists(const std::string &dir, const std::string &name) {
    WIN32_FIND_DATAW entry;
    HANDLE hFind = FindFirstFileW((Long(dir) + L"\\." + Wide(name) + L".*.tmp").c_str(), &entry);
    if (hFind == INVALID_HANDLE_VALUE)
        return false;
    FindClose(hFind);
    return true;
}
// The access list of the file, in the system's own notation; empty when it cannot be read.
std::string AccessList(const std::string &path) {
    PSECURITY_DESCRIPTOR pSecurity = nullptr;
    if (GetNamedSecurityInfoW(Long(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &pSecurity) != ERROR_SUCCESS)
        return "";
    LPSTR pszText = nullptr;
    std::string text;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(
            pSecurity, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &pszText, nullptr)) {
        text = pszText;
        LocalFree(pszText);
    }
    LocalFree(pSecurity);
    return text;
}

// The folder this program runs from, where the build puts attrhost.exe and the DLLs.
std::string ProgramFolder() {
    std::string program = attrhost_test::BuiltProgram();
    return program.substr(0, program.find_last_of('\\'));
}

// The save replaces the file as Windows does, keeping its attributes, and leaves nothing
// beside it: no lock file and no temporary, also after a killed writer left one. A file of
// the user's that only looks like a temporary is left alone.
TEST_F(AttrhostWindowsTest, ASaveKeepsTheFilesAttributesAndLeavesNothingBehind) {
    ASSERT_TRUE(SetFileAttributesA(m_file.c_str(), FILE_ATTRIBUTE_HIDDEN));
    WriteAll(m_file + ".lock.tmp", "half a text a killed writer left");
    WriteAll(m_file + ".tmp", "the user's own");
    Result result = Run({"FILE", "set", "PricingServer", "CurrentValue", "pricing2"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.substr(result.out.rfind("saved ")), "saved " + m_file + "\n");
    EXPECT_EQ(ReadAll(m_file), Replaced(m_example, "= pricing.example.internal", "= pricing2"));
    EXPECT_NE(GetFileAttributesA(m_file.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(ReadAll(m_file + ".tmp"), "the user's own");
    ASSERT_TRUE(DeleteFileA((m_file + ".tmp").c_str()));
    EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"parameters.ini"});

    // A batch, one save for all of it; a dry run changes nothing.
    Result dry = Run({"FILE", "batch", "--dry-run"}, "add Discount --id 7 --type Number\n");
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("+[Discount]\n+@id = 7\n"), std::string::npos) << dry.out;
    Result batch = Run({"FILE", "batch"}, "add Discount --id 7 --type Number\nremove Region\n");
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_NE(ReadAll(m_file).find("\n\n[Discount]\n@id = 7\n@type = Number\n"), std::string::npos);
    EXPECT_EQ(ReadAll(m_file).find("[Region]"), std::string::npos);
}

// An import writes a new file as a save does, under the lock and from a temporary moved in
// whole; a file that is there is replaced only when asked, and keeps its attributes.
TEST_F(AttrhostWindowsTest, AnImportMakesANewFileOrReplacesOneOnlyWhenAsked) {
    const std::string source = m_dir + "\\source.ini";
    const std::string made = m_dir + "\\made.ini";
    WriteAll(source, "[global]\r\ntimeout = 60\r\n");
    Result result = Run({made, "import", source});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadAll(made), "[global]\r\n@id = 1\r\n@type = Text\r\ntimeout = 60\r\n");
    std::vector<std::string> entries = FolderEntries(m_dir);
    EXPECT_EQ(entries.size(), 3u) << "no lock file, no temporary";

    ASSERT_TRUE(SetFileAttributesA(made.c_str(), FILE_ATTRIBUTE_HIDDEN));
    Result again = Run({made, "import", source, "--first-id", "5"});
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find("is there already: not replaced (--replace replaces it)"),
              std::string::npos)
        << again.err;
    Result replaced = Run({made, "import", source, "--first-id", "5", "--replace"});
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(ReadAll(made), "[global]\r\n@id = 5\r\n@type = Text\r\ntimeout = 60\r\n");
    EXPECT_NE(GetFileAttributesA(made.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(FolderEntries(m_dir).size(), 3u);
}

TEST_F(AttrhostWindowsTest, AWriterWaitsForTheLockAnotherHolds) {
    HANDLE hLock = CreateFileA((m_file + ".lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(hLock, INVALID_HANDLE_VALUE);
    OVERLAPPED at{};
    ASSERT_TRUE(LockFileEx(hLock, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at));
    Result busy = Run({"FILE", "set", "Region", "Prompt", "p", "--wait", "1"});
    EXPECT_EQ(busy.status, 2);
    EXPECT_EQ(busy.err, "attrhost: " + m_file + " is being changed by another process (" + m_file +
                            ".lock stayed locked for 1 s)\n");
    EXPECT_EQ(ReadAll(m_file), m_example);
    EXPECT_EQ(Run({"FILE", "list"}).status, 0) << "readers take no lock";
    UnlockFileEx(hLock, 0, 1, 0, &at);
    CloseHandle(hLock);
    Result done = Run({"FILE", "set", "Region", "Prompt", "p", "--wait", "1"});
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(ReadAll(m_file), m_example + "Prompt = p\n");
}

TEST_F(AttrhostWindowsTest, RefusalsAreInTheSystemsOwnWords) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    ASSERT_TRUE(CreateDirectoryA((m_dir + "\\folder.ini").c_str(), nullptr));
    const Case cases[] = {
        {{m_dir + "\\missing.ini", "list"},
         m_dir + "\\missing.ini: cannot read: " + hostlib::SystemMessage(ERROR_FILE_NOT_FOUND)},
        {{m_dir + "\\missing.ini", "set", "Region", "Prompt", "p"},
         m_dir + "\\missing.ini does not exist (attrhost FILE add PARAM --id N --type TYPE "
                 "--create makes it)"},
        {{m_dir + "\\folder.ini", "list"}, m_dir + "\\folder.ini is a folder, not a settings file"},
    };
    for (const Case &c : cases) {
        Result result = Run(c.args);
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_EQ(result.err, "attrhost: " + c.message + "\n");
    }
    RemoveDirectoryA((m_dir + "\\folder.ini").c_str());

    ASSERT_TRUE(SetFileAttributesA(m_file.c_str(), FILE_ATTRIBUTE_READONLY));
    Result readOnly = Run({"FILE", "set", "Region", "Prompt", "p"});
    EXPECT_EQ(readOnly.status, 2);
    EXPECT_EQ(readOnly.err, "attrhost: " + m_file + " is read-only\n");
    EXPECT_EQ(ReadAll(m_file), m_example);
    EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"parameters.ini"});

    // The MinGW plug-in beside it, whose objects have the Itanium table.
    Result version = Run({"--version"});
    const std::string tail = "attrplug.dll: objects in the Itanium C++ ABI\n";
    EXPECT_EQ(version.out.rfind("attrhost " ATTRHOST_VERSION "\nplug-in ", 0), 0u) << version.out;
    EXPECT_TRUE(version.out.size() > tail.size() &&
                version.out.compare(version.out.size() - tail.size(), tail.size(), tail) == 0)
        << version.out;
}

// A copy of attrhost.exe with one of the DLLs it loads missing from its folder, run from a
// folder where a working copy of every one of them lies: nothing is taken from the working
// folder, which Windows searches by default, so whoever can write there would choose the
// code. Without the plug-in attrhost says it cannot load it; without a DLL it imports itself
// (every host library), it does not start.
TEST_F(AttrhostWindowsTest, NothingIsLoadedFromTheWorkingFolder) {
    const std::vector<std::string> dlls = {"attrplug.dll", "memhub.dll", "portkit.dll",
                                           "settingsbook.dll", "settingsfile.dll"};
    for (const std::string &dll : dlls)
        ASSERT_TRUE(
            CopyFileA((ProgramFolder() + "\\" + dll).c_str(), (m_dir + "\\" + dll).c_str(), TRUE));
    m_workingFolder = m_dir;
    struct Case {
        std::string missing;
        bool bStarts;
    };
    const Case cases[] = {
        {"attrplug.dll", true},
        {"portkit.dll", false},
        {"memhub.dll", false},
        {"settingsfile.dll", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.missing);
        const std::string app = m_root + "\\app." + c.missing;
        ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
        m_program = app + "\\attrhost.exe";
        ASSERT_TRUE(
            CopyFileA((ProgramFolder() + "\\attrhost.exe").c_str(), m_program.c_str(), TRUE));
        for (const std::string &dll : dlls) {
            if (dll != c.missing) {
                ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\" + dll).c_str(),
                                      (app + "\\" + dll).c_str(), TRUE));
            }
        }
        Result result = Run({"parameters.ini", "list"});
        EXPECT_EQ(result.out, "");
        if (c.bStarts) {
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(
                result.err.find("attrhost: cannot load the plug-in " + app + "/attrplug.dll: "), 0u)
                << result.err;
        } else {
            EXPECT_NE(result.status, 0);
        }
    }
}

// Eight writers at once, twenty sets each, each on parameters of its own, with readers listing
// the file all the while: every set lands, none is lost, and every read finds the file whole.
TEST_F(AttrhostWindowsTest, WritersAtOnceLoseNoEditAndReadersAlwaysFindTheFile) {
    const int kWriters = 8, kRounds = 20;
    std::string text;
    for (int i = 0; i < kWriters * kRounds; ++i)
        text += "[P" + std::to_string(i) + "]\n@id = " + std::to_string(i) +
                "\n@type = Text\nCurrentValue = old\n";
    WriteAll(m_file, text);
    std::vector<std::vector<Result>> results(kWriters);
    std::atomic<bool> bWriting{true};
    std::atomic<int> nReads{0}, nFailedReads{0};
    std::string failedRead;
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            for (int i = w * kRounds; i < (w + 1) * kRounds; ++i)
                results[w].push_back(
                    RunAlongside({"FILE", "set", "P" + std::to_string(i), "CurrentValue",
                                  "new" + std::to_string(i), "--wait", "60"}));
        });
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&] {
            while (bWriting) {
                Result read = RunAlongside({"FILE", "list"});
                ++nReads;
                if (read.status != 0 && nFailedReads++ == 0)
                    failedRead = read.err;
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    bWriting = false;
    for (std::thread &reader : readers)
        reader.join();
    std::string after = ReadAll(m_file);
    for (int w = 0; w < kWriters; ++w) {
        for (int r = 0; r < kRounds; ++r) {
            int i = w * kRounds + r;
            const Result &result = results[w][r];
            EXPECT_EQ(result.status, 0) << "P" << i << ": " << result.err;
            std::string section = "[P" + std::to_string(i) + "]\n@id = " + std::to_string(i) +
                                  "\n@type = Text\nCurrentValue = new" + std::to_string(i) + "\n";
            EXPECT_TRUE(result.status != 0 || after.find(section) != std::string::npos)
                << "lost: P" << i;
        }
    }
    std::cout << kWriters * kRounds << " sets, " << nReads << " reads alongside\n";
    EXPECT_GT(nReads.load(), 0);
    EXPECT_EQ(nFailedReads.load(), 0) << "of " << nReads << " reads; the first: " << failedRead;
    EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"parameters.ini"});
}

// A writer killed at any moment of its save leaves the file with the old text or the new,
// never without a name. The system removes the temporary with the writer, but for a kill in
// the moment between the temporary's making and its mark for deletion: that one has the
// file's access list, and the next writer removes it.
TEST_F(AttrhostWindowsTest, AWriterKilledAtAnyMomentLeavesTheFileWhole) {
    const std::string value(1 << 21, 'v'); // two MiB: the write takes a while
    const std::string saved = m_example + "Description = " + value + "\n";
    const std::string input = "set Region Description " + value + "\n";
    // The kills are spread over the time a whole save takes here.
    ULONGLONG start = GetTickCount64();
    ASSERT_EQ(Run({"FILE", "batch"}, input).status, 0);
    const DWORD nSaveMilliseconds = static_cast<DWORD>(GetTickCount64() - start) + 1;
    const std::string list = AccessList(m_file);
    std::mt19937 random(20270104);
    int nWhole = 0, nLeftovers = 0;
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        WriteAll(m_file, m_example);
        Child child = Start({"FILE", "batch"}, input);
        ASSERT_NE(child.hProcess, nullptr);
        Sleep(static_cast<DWORD>(random() % (nSaveMilliseconds + nSaveMilliseconds / 4)));
        TerminateProcess(child.hProcess, 9);
        Wait(child);
        std::string after = ReadAll(m_file);
        EXPECT_TRUE(after == m_example || after == saved) << "a file cut short";
        nWhole += after == saved;
        for (const std::string &name : FolderEntries(m_dir)) {
            const std::string path = m_dir + "\\" + name;
            if (name == "parameters.ini.lock") {
                EXPECT_EQ(ReadAll(path), "") << "the lock holds no text";
                DeleteFileA(path.c_str());
            } else if (name.compare(0, 16, ".parameters.ini.") == 0 && name.size() > 20 &&
                       name.compare(name.size() - 4, 4, ".tmp") == 0) {
                ++nLeftovers;
                EXPECT_EQ(AccessList(path), list) << name;
            } else {
                EXPECT_EQ(name, "parameters.ini") << "left beside the file";
            }
        }
    }
    std::cout << "a save took " << nSaveMilliseconds << " ms; of 30 writers killed, " << nWhole
              << " had saved; a temporary was found " << nLeftovers << " times\n";
    EXPECT_EQ(Run({"FILE", "set", "Region", "Prompt", "p"}).status, 0);
    EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"parameters.ini"});
}

// Names outside the process's code page reach the very file they name: a name the code page
// would spell with a look-alike letter never changes the look-alike's file.
TEST_F(AttrhostWindowsTest, ANameInAnyScriptIsTheFileItNames) {
    struct Case {
        std::string name, lookAlike; // UTF-8; lookAlike empty where there is none
    };
    const Case cases[] = {
        {"\xce\xa9mega.ini", "Omega.ini"},    // Greek capital omega
        {"\xd0\x96\xd1\x83\xd0\xba.ini", ""}, // Cyrillic
        {"\xe8\xa8\xad\xe5\xae\x9a.ini", ""}, // CJK
        {"\xf0\x9f\x98\x80 smile.ini", ""},   // outside the BMP: a surrogate pair
        {"caf\xc3\xa9.ini", "cafe.ini"},      // Latin with a mark
    };
    const std::string source = m_dir + "\\source.ini";
    WriteAll(source, "[global]\ntimeout = 60\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir + "\\" + c.name;
        WriteName(path, m_example);
        if (!c.lookAlike.empty())
            WriteName(m_dir + "\\" + c.lookAlike, m_example);
        Result set = Run({path, "set", "Region", "Prompt", "p"});
        EXPECT_EQ(set.status, 0) << set.err;
        EXPECT_EQ(set.out.substr(set.out.rfind("saved ")), "saved " + path + "\n");
        EXPECT_EQ(ReadName(path), m_example + "Prompt = p\n");
        if (!c.lookAlike.empty()) {
            EXPECT_EQ(ReadName(m_dir + "\\" + c.lookAlike), m_example);
        }
        Result list = Run({path, "list"});
        EXPECT_EQ(list.status, 0) << list.err;
        Result dry = Run({path, "import", source, "--replace", "--dry-run"});
        EXPECT_EQ(dry.status, 0) << dry.err;
        EXPECT_NE(dry.out.find("\n-Prompt = p\n"), std::string::npos) << dry.out;
        Result missing = Run({m_dir + "\\not " + c.name, "list"});
        EXPECT_EQ(missing.err, "attrhost: " + m_dir + "\\not " + c.name + ": cannot read: " +
                                   hostlib::SystemMessage(ERROR_FILE_NOT_FOUND) + "\n");
        std::vector<std::string> expected = {"parameters.ini", "source.ini", c.name};
        if (!c.lookAlike.empty())
            expected.push_back(c.lookAlike);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(m_dir), expected);
        DeleteFileW(Long(path).c_str());
        if (!c.lookAlike.empty())
            DeleteFileW(Long(m_dir + "\\" + c.lookAlike).c_str());
    }
}

// A path longer than MAX_PATH is read, changed and saved like any other.
TEST_F(AttrhostWindowsTest, APathPastMaxPathIsSavedAsAnyOther) {
    std::string dir = m_dir;
    while (dir.size() < 300) {
        dir += "\\" + std::string(40, 'd');
        ASSERT_TRUE(CreateDirectoryW(Long(dir).c_str(), nullptr)) << dir.size();
    }
    const std::string path = dir + "\\parameters.ini";
    WriteName(path, m_example);
    Result list = Run({path, "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    Result set = Run({path, "set", "Region", "Prompt", "p"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(ReadName(path), m_example + "Prompt = p\n");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"parameters.ini"});
    Result created =
        Run({dir + "\\new.ini", "add", "Discount", "--id", "7", "--type", "Number", "--create"});
    EXPECT_EQ(created.status, 0) << created.err;
    EXPECT_EQ(ReadName(dir + "\\new.ini"), "[Discount]\n@id = 7\n@type = Number\n");
}

// A save through a symbolic link edits the file the link names and leaves the link a link.
// Wine 8 answers CreateSymbolicLinkW without making a link; there the link is made on the
// system's side, which Wine follows as Windows follows its own.
TEST_F(AttrhostWindowsTest, ASaveThroughALinkEditsItsTargetAndKeepsTheLink) {
    ASSERT_TRUE(CreateDirectoryA((m_root + "\\real").c_str(), nullptr));
    const std::string target = m_root + "\\real\\parameters.ini", link = m_dir + "\\link.ini";
    WriteAll(target, m_example);
    CreateSymbolicLinkA(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    using UnixName = char *(CDECL *)(LPCWSTR);
    auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (GetFileAttributesA(link.c_str()) == INVALID_FILE_ATTRIBUTES && unixName != nullptr) {
        char *pszTarget = unixName(Wide(target).c_str());
        char *pszLink = unixName(Wide(link).c_str());
        std::string command = std::string("/bin/ln -s ") + pszTarget + " " + pszLink;
        HeapFree(GetProcessHeap(), 0, pszTarget);
        HeapFree(GetProcessHeap(), 0, pszLink);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (CreateProcessA("Z:\\bin\\ln", &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &process)) {
            // Wine does not wait for a program of the system's: the link is waited for.
            for (int i = 0; i < 500 && GetFileAttributesA(link.c_str()) == INVALID_FILE_ATTRIBUTES;
                 ++i)
                Sleep(10);
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
    }
    if (ReadAll(link) != m_example)
        GTEST_SKIP() << "this system made no symbolic link";
    ASSERT_TRUE(DeleteFileA(m_file.c_str()));
    Result set = Run({link, "set", "Region", "Prompt", "p"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(ReadAll(target), m_example + "Prompt = p\n");
    WriteAll(target, "written through the target's own name");
    EXPECT_EQ(ReadAll(link), "written through the target's own name") << "still a link";
    EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"link.ini"});
    EXPECT_EQ(FolderEntries(m_root + "\\real"), std::vector<std::string>{"parameters.ini"});
}

// The new file carries the old one's access list from the moment it is made: an owner-only
// file never becomes readable by others, not even as the save's temporary.
TEST_F(AttrhostWindowsTest, AnOwnerOnlyFileStaysOwnerOnly) {
    HANDLE hToken = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &hToken));
    char user[256];
    DWORD n = 0;
    ASSERT_TRUE(GetTokenInformation(hToken, TokenUser, user, sizeof user, &n));
    CloseHandle(hToken);
    LPSTR pszMe = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER *>(user)->User.Sid, &pszMe));
    std::string ownerOnly = std::string("D:P(A;;FA;;;") + pszMe + ")";
    LocalFree(pszMe);
    PSECURITY_DESCRIPTOR pSecurity = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
        ownerOnly.c_str(), SDDL_REVISION_1, &pSecurity, nullptr));
    ASSERT_TRUE(SetFileSecurityA(m_file.c_str(), DACL_SECURITY_INFORMATION, pSecurity));
    LocalFree(pSecurity);
    const std::string before = AccessList(m_file);
    ASSERT_EQ(before.find(";;;WD)"), std::string::npos) << before;
    ASSERT_EQ(before.find(";;;BU)"), std::string::npos) << before;

    // A reader holding the file open holds the writer at its rename, its temporary made.
    HANDLE hReader = CreateFileA(m_file.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hReader, INVALID_HANDLE_VALUE);
    Child child = Start({"FILE", "batch", "--wait", "20"}, "set Region Description vvv\n");
    WIN32_FIND_DATAA entry;
    HANDLE hFind = INVALID_HANDLE_VALUE;
    while (WaitForSingleObject(child.hProcess, 0) == WAIT_TIMEOUT &&
           (hFind = FindFirstFileA((m_dir + "\\.parameters.ini.*.tmp").c_str(), &entry)) ==
               INVALID_HANDLE_VALUE)
        Sleep(1);
    ASSERT_NE(hFind, INVALID_HANDLE_VALUE) << "no temporary seen";
    FindClose(hFind);
    const std::string temporary = m_dir + "\\" + entry.cFileName;
    HANDLE hOpen = CreateFileA(temporary.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(hOpen, INVALID_HANDLE_VALUE) << "the temporary opened by another";
    if (hOpen != INVALID_HANDLE_VALUE)
        CloseHandle(hOpen);
    EXPECT_EQ(AccessList(temporary), before) << "the temporary's access list";
    CloseHandle(hReader);
    Result result = Wait(child);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(ReadAll(m_file).find("Description = vvv"), std::string::npos);
    EXPECT_EQ(AccessList(m_file), before);
    EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"parameters.ini"});
}

// Opens the file to write into it as a program that takes no lock would: once the writer
// has let its hold go (it holds the file shared with no writer until its rename).
HANDLE OpenToWrite(const std::string &path) {
    HANDLE hFile = INVALID_HANDLE_VALUE;
    for (int i = 0; i < 2000 && hFile == INVALID_HANDLE_VALUE; ++i) {
        hFile = CreateFileA(path.c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
        if (hFile == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION)
            Sleep(5);
    }
    EXPECT_NE(hFile, INVALID_HANDLE_VALUE) << GetLastError();
    return hFile;
}

// A program that takes no lock and writes the file while a save runs keeps what it wrote: the
// save sees the change (by the change time where size and modification time were put back)
// and refuses. The save is held at its rename by a reader that keeps the file open meanwhile.
// A file moved away leaves the name free for a moment: a save that looked at the name just
// before may take it then, and the other program's own move into the name fails instead.
// Either way neither loses its text.
TEST_F(AttrhostWindowsTest, AWriteByAProgramThatTakesNoLockIsNeverOverwritten) {
    struct Case {
        const char *pszWhat;
        // Whether the other program's write landed.
        bool (*write)(const std::string &path, const std::string &text);
        std::string message;
    };
    const Case cases[] = {
        {"the same size, its modification time put back",
         [](const std::string &path, const std::string &text) {
             HANDLE hFile = OpenToWrite(path);
             FILETIME written;
             EXPECT_TRUE(GetFileTime(hFile, nullptr, nullptr, &written));
             std::string same = text;
             same[same.size() - 2] ^= 1;
             DWORD n = 0;
             EXPECT_TRUE(
                 WriteFile(hFile, same.data(), static_cast<DWORD>(same.size()), &n, nullptr));
             EXPECT_TRUE(SetFileTime(hFile, nullptr, nullptr, &written));
             CloseHandle(hFile);
             return true;
         },
         " was changed by another program since it was read: not saved"},
        {"a longer text",
         [](const std::string &path, const std::string &) {
             HANDLE hFile = OpenToWrite(path);
             DWORD n = 0;
             EXPECT_TRUE(SetFilePointer(hFile, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER);
             EXPECT_TRUE(WriteFile(hFile, "\n", 1, &n, nullptr));
             CloseHandle(hFile);
             return true;
         },
         " was changed by another program since it was read: not saved"},
        {"another file moved into its place",
         [](const std::string &path, const std::string &text) {
             // The file open, its name is moved away; a name that no longer exists may be
             // taken by another file.
             WriteAll(path + ".other", text);
             EXPECT_TRUE(MoveFileExA(path.c_str(), (path + ".old").c_str(), 0));
             if (MoveFileExA((path + ".other").c_str(), path.c_str(), 0))
                 return true;
             DWORD nError = GetLastError();
             EXPECT_TRUE(nError == ERROR_ALREADY_EXISTS || nError == ERROR_FILE_EXISTS) << nError;
             return false;
         },
         " was replaced by another file since it was read: not saved"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszWhat);
        WriteAll(m_file, m_example);
        HANDLE hReader = CreateFileA(m_file.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(hReader, INVALID_HANDLE_VALUE);
        Child child = Start({"FILE", "set", "Region", "Prompt", "p", "--wait", "20"});
        while (!TemporaryExists(m_dir, "parameters.ini") &&
               WaitForSingleObject(child.hProcess, 0) == WAIT_TIMEOUT)
            Sleep(1);
        bool bLanded = c.write(m_file, m_example);
        std::string written = ReadAll(m_file);
        CloseHandle(hReader);
        Result result = Wait(child);
        if (bLanded) {
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.err, "attrhost: " + m_file + c.message + "\n");
            EXPECT_EQ(ReadAll(m_file), written);
        } else {
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(ReadAll(m_file), m_example + "Prompt = p\n");
            EXPECT_EQ(ReadAll(m_file + ".other"), m_example) << "the other program's text";
            DeleteFileA((m_file + ".other").c_str());
        }
        DeleteFileA((m_file + ".old").c_str());
        EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"parameters.ini"});
    }
}

// A save that is refused says why in words that are true, and leaves the file as it was and
// nothing beside it but what was there.
TEST_F(AttrhostWindowsTest, ARefusedSaveSaysWhyAndLeavesNothingBehind) {
    struct Case {
        const char *pszWhat;
        HANDLE (*prepare)(const std::string &file); // what it holds open meanwhile
        std::string message;                        // after "attrhost: FILE"
        std::vector<std::string> leftAfter;         // beside parameters.ini, sorted
    };
    const Case cases[] = {
        {"a folder at the lock's name",
         [](const std::string &file) {
             EXPECT_TRUE(CreateDirectoryA((file + ".lock").c_str(), nullptr));
             return INVALID_HANDLE_VALUE;
         },
         ": cannot lock it: FILE.lock is a folder, not a lock file; remove it to change the file",
         {"parameters.ini.lock"}},
        {"a second name",
         [](const std::string &file) {
             EXPECT_TRUE(CreateHardLinkA((file + ".other").c_str(), file.c_str(), nullptr));
             return INVALID_HANDLE_VALUE;
         },
         " has 2 names (hard links), and a save would leave the others with the old text: not "
         "changed; to change this name alone, copy the file and move the copy over it first",
         {"parameters.ini.other"}},
        {"open for writing in another program",
         [](const std::string &file) {
             HANDLE hWriter = CreateFileA(file.c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, 0, nullptr);
             EXPECT_NE(hWriter, INVALID_HANDLE_VALUE);
             return hWriter;
         },
         " is open for writing in another program: not changed; close it there first",
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszWhat);
        HANDLE hHeld = c.prepare(m_file);
        Result result = Run({"FILE", "set", "Region", "Prompt", "p", "--wait", "1"});
        if (hHeld != INVALID_HANDLE_VALUE)
            CloseHandle(hHeld);
        EXPECT_EQ(result.status, 2);
        std::string message = c.message;
        for (size_t at; (at = message.find("FILE")) != std::string::npos;)
            message.replace(at, 4, m_file);
        EXPECT_EQ(result.err, "attrhost: " + m_file + message + "\n");
        EXPECT_EQ(ReadAll(m_file), m_example);
        std::vector<std::string> expected = c.leftAfter;
        expected.push_back("parameters.ini");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(m_dir), expected);
        for (const std::string &name : c.leftAfter) {
            RemoveDirectoryA((m_dir + "\\" + name).c_str());
            DeleteFileA((m_dir + "\\" + name).c_str());
        }
    }
}

// The text a save that did not end left is never removed while the file is missing or empty:
// the message names it. Beside a file with its text, the next writer removes it.
TEST_F(AttrhostWindowsTest, TheTextOfASaveThatDidNotEndIsKeptWhileTheFileIsGone) {
    const std::string leftover = m_dir + "\\.parameters.ini.4242.0.tmp";
    const std::string saved = m_example + "Prompt = saved\n";
    WriteAll(leftover, saved);
    ASSERT_TRUE(DeleteFileA(m_file.c_str()));
    Result list = Run({"FILE", "list"});
    EXPECT_EQ(list.status, 2);
    EXPECT_EQ(list.err, "attrhost: " + m_file + ": cannot read: " +
                            hostlib::SystemMessage(ERROR_FILE_NOT_FOUND) + " (" + leftover +
                            " holds the text of a save that did not end: rename it to "
                            "parameters.ini to have it back)\n");
    Result create = Run({"FILE", "add", "Discount", "--id", "7", "--type", "Number", "--create"});
    EXPECT_EQ(create.status, 2);
    EXPECT_EQ(create.err, "attrhost: " + m_file + " is empty, and " + leftover +
                              " beside it holds the text of a save that did not end: not "
                              "changed; rename it to parameters.ini to have it back, or remove "
                              "it\n");
    EXPECT_EQ(ReadAll(leftover), saved);

    WriteAll(m_file, m_example);
    Result set = Run({"FILE", "set", "Region", "Prompt", "p"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(FolderEntries(m_dir), std::vector<std::string>{"parameters.ini"});
}

// Ctrl+Break, which takes Ctrl+C's course, ends a save without leaving its temporary behind;
// the file keeps the old text or the new. The writer shares this process's console, in a
// process group of its own that the keys are sent to.
TEST_F(AttrhostWindowsTest, CtrlBreakLeavesNoTemporary) {
    const std::string value(8 << 20, 'v');
    if (GetConsoleWindow() == nullptr)
        AllocConsole();
    m_nCreationFlags = CREATE_NEW_PROCESS_GROUP;
    Child child = Start({"FILE", "batch"}, "set Region Description " + value + "\n");
    while (!TemporaryExists(m_dir, "parameters.ini") &&
           WaitForSingleObject(child.hProcess, 0) == WAIT_TIMEOUT)
        Sleep(1);
    bool bSent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, GetProcessId(child.hProcess));
    Result result = Wait(child);
    if (!bSent)
        GTEST_SKIP() << "no console to press Ctrl+Break in";
    EXPECT_NE(result.status, 0) << "the writer was not stopped";
    std::string after = ReadAll(m_file);
    EXPECT_TRUE(after == m_example || after.find("Description = vvv") != std::string::npos);
    std::vector<std::string> names = FolderEntries(m_dir);
    names.erase(std::remove(names.begin(), names.end(), "parameters.ini.lock"), names.end());
    EXPECT_EQ(names, std::vector<std::string>{"parameters.ini"}) << result.status;
}

} // namespace
