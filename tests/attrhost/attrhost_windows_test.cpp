// attrhost/attrhost_windows_test.cpp - the Windows program end to end: the save that keeps the
// file's attributes, the lock other writers wait on, and the system's own messages.
#include <gtest/gtest.h>

#include <windows.h>

#include "attrhost_fixture.h"
#include "common/system_message.h"
#include "support/scratch_files.h"

#include <string>
#include <vector>

namespace {

using attrhost_test::AttrhostFixture;
using attrhost_test::FolderEntries;
using attrhost_test::ReadAll;
using attrhost_test::Replaced;
using attrhost_test::Result;
using attrhost_test::WriteAll;

using AttrhostWindowsTest = AttrhostFixture;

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

    Result version = Run({"--version"});
    EXPECT_EQ(version.out, "attrhost " ATTRHOST_VERSION "\n");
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

} // namespace
