/* settingsfile/stored_file_win32.cpp - reading, locking and replacing a settings file on Windows.
 */
#include "stored_file.h"

#include "common/system_message.h"
#include "settingsfile/settingsfile.h"

#include <algorithm>

#include <windows.h>

/*
 * The writer holds "<file>.lock" open with a LockFileEx lock (the system
 * releases it when the process ends), writes the new text to
 * "<file>.lock.tmp" and lets ReplaceFileW put it in the file's place, which
 * keeps the file's attributes and security. A temporary a killed writer left
 * is removed by the next one under the lock; the name is the lock file's own,
 * so no file of the user's is ever taken for one.
 */

namespace settingsfile_impl {

namespace {

bool SystemFail(Failure &failure, int32_t status, const std::string &what, DWORD nError) {
    return Fail(failure, status, ": " + what + ": " + hostlib::SystemMessage(nError));
}

/* Paths come in the process's code page, as the command line gives them. */
std::wstring Wide(const std::string &text) {
    int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], n);
    wide.resize(wide.size() - 1);
    return wide;
}

/* Opens an existing file to read, refusing what is not a regular file on disk. */
HANDLE OpenToRead(const std::wstring &path, BY_HANDLE_FILE_INFORMATION &info, Failure &failure) {
    DWORD nAttributes = GetFileAttributesW(path.c_str());
    if (nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        Fail(failure, SETTINGSFILE_E_READ, " is a folder, not a settings file");
        return INVALID_HANDLE_VALUE;
    }
    HANDLE hFile = CreateFileW(path.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        SystemFail(failure, SETTINGSFILE_E_READ, "cannot read", GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    if (GetFileType(hFile) != FILE_TYPE_DISK || !GetFileInformationByHandle(hFile, &info)) {
        CloseHandle(hFile);
        Fail(failure, SETTINGSFILE_E_READ, " is not a regular file, not a settings file");
        return INVALID_HANDLE_VALUE;
    }
    return hFile;
}

bool ReadOpen(HANDLE hFile, const BY_HANDLE_FILE_INFORMATION &info, std::string &text,
              Failure &failure) {
    if (info.nFileSizeHigh != 0 || info.nFileSizeLow > SETTINGSFILE_MAX_BYTES)
        return Fail(failure, SETTINGSFILE_E_READ, " is " + TooLarge());
    text.clear();
    text.reserve(info.nFileSizeLow);
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(hFile, buffer, sizeof buffer, &n, nullptr))
            return SystemFail(failure, SETTINGSFILE_E_READ, "cannot read", GetLastError());
        if (n == 0)
            return true;
        if (text.size() + n > SETTINGSFILE_MAX_BYTES)
            return Fail(failure, SETTINGSFILE_E_READ, " is " + TooLarge());
        text.append(buffer, n);
    }
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION &a, const BY_HANDLE_FILE_INFORMATION &b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

} // namespace

bool ReadWhole(const std::string &path, std::string &text, Failure &failure) {
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE hFile = OpenToRead(Wide(path), info, failure);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    bool bRead = ReadOpen(hFile, info, text, failure);
    CloseHandle(hFile);
    return bRead;
}

struct StoredFile::State {
    std::wstring path, lockPath, tempPath;
    std::string tempName; /* tempPath as the caller spelled the file, for messages */
    HANDLE hLock = INVALID_HANDLE_VALUE;
    BY_HANDLE_FILE_INFORMATION read{};
    bool bSaved = false;

    ~State() {
        if (hLock == INVALID_HANDLE_VALUE)
            return;
        OVERLAPPED at{};
        UnlockFileEx(hLock, 0, 1, 0, &at);
        CloseHandle(hLock);
        /* Fails while another writer has it open, waiting; the last one out removes it. */
        DeleteFileW(lockPath.c_str());
    }

    bool Lock(uint32_t nWaitMilliseconds, const std::string &path, Failure &failure) {
        ULONGLONG deadline = GetTickCount64() + nWaitMilliseconds;
        for (;;) {
            if (hLock == INVALID_HANDLE_VALUE)
                hLock = CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
            DWORD nError = GetLastError();
            if (hLock == INVALID_HANDLE_VALUE && nError != ERROR_SHARING_VIOLATION &&
                nError != ERROR_ACCESS_DENIED)
                return SystemFail(failure, SETTINGSFILE_E_WRITE,
                                  "cannot make the lock file " + path + ".lock", nError);
            OVERLAPPED at{};
            if (hLock != INVALID_HANDLE_VALUE &&
                LockFileEx(hLock, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                           &at))
                return true;
            if (GetTickCount64() >= deadline) {
                failure = Busy(path + ".lock", nWaitMilliseconds);
                return false;
            }
            Sleep(10);
        }
    }
};

StoredFile::StoredFile() : m_pState(new State) {}

StoredFile::~StoredFile() = default;

bool StoredFile::Begin(const std::string &path, uint32_t nWaitMilliseconds, std::string &text,
                       Failure &failure) {
    State &state = *m_pState;
    std::wstring given = Wide(path);
    DWORD n = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return SystemFail(failure, SETTINGSFILE_E_READ, "cannot read", GetLastError());
    state.path.assign(n, L'\0');
    n = GetFullPathNameW(given.c_str(), n, &state.path[0], nullptr);
    state.path.resize(n);
    state.lockPath = state.path + L".lock";
    state.tempPath = state.lockPath + L".tmp";
    state.tempName = path + ".lock.tmp";

    DWORD nAttributes = GetFileAttributesW(state.path.c_str());
    if (nAttributes == INVALID_FILE_ATTRIBUTES)
        return SystemFail(failure, SETTINGSFILE_E_READ, "cannot read", GetLastError());
    if (nAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return Fail(failure, SETTINGSFILE_E_READ, " is a folder, not a settings file");
    if (nAttributes & FILE_ATTRIBUTE_READONLY)
        return Fail(failure, SETTINGSFILE_E_READ_ONLY, " is read-only");

    if (!state.Lock(nWaitMilliseconds, path, failure))
        return false;
    DeleteFileW(state.tempPath.c_str());
    HANDLE hFile = OpenToRead(state.path, state.read, failure);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    bool bRead = ReadOpen(hFile, state.read, text, failure);
    CloseHandle(hFile);
    return bRead;
}

bool StoredFile::Replace(const std::string &content, Failure &failure) {
    State &state = *m_pState;
    if (state.hLock == INVALID_HANDLE_VALUE || state.bSaved)
        return Fail(failure, SETTINGSFILE_E_ARGUMENT, ": not held for update");
    HANDLE hTemp = CreateFileW(state.tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hTemp == INVALID_HANDLE_VALUE)
        return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot make the temporary file",
                          GetLastError());
    auto discard = [&](const std::string &what, DWORD nError) {
        CloseHandle(hTemp);
        DeleteFileW(state.tempPath.c_str());
        return SystemFail(failure, SETTINGSFILE_E_WRITE, what, nError);
    };
    size_t done = 0;
    while (done < content.size()) {
        DWORD nPart = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1u << 20));
        DWORD n = 0;
        if (!WriteFile(hTemp, content.data() + done, nPart, &n, nullptr))
            return discard("cannot write the new text", GetLastError());
        done += n;
    }
    if (!FlushFileBuffers(hTemp))
        return discard("cannot flush the new text", GetLastError());
    CloseHandle(hTemp);

    BY_HANDLE_FILE_INFORMATION now;
    Failure ignored;
    HANDLE hNow = OpenToRead(state.path, now, ignored);
    bool bSame = hNow != INVALID_HANDLE_VALUE && SameFile(now, state.read);
    if (hNow != INVALID_HANDLE_VALUE)
        CloseHandle(hNow);
    if (!bSame) {
        DeleteFileW(state.tempPath.c_str());
        return Fail(failure, SETTINGSFILE_E_CHANGED,
                    " was replaced by another file since it was read: not saved");
    }
    /* A program that takes no lock may have written into the file itself. */
    if (now.nFileSizeHigh != state.read.nFileSizeHigh ||
        now.nFileSizeLow != state.read.nFileSizeLow ||
        CompareFileTime(&now.ftLastWriteTime, &state.read.ftLastWriteTime) != 0) {
        DeleteFileW(state.tempPath.c_str());
        return Fail(failure, SETTINGSFILE_E_CHANGED,
                    " was changed by another program since it was read: not saved");
    }
    DWORD nError = ERROR_SUCCESS;
    bool bReplaced =
        ReplaceFileW(state.path.c_str(), state.tempPath.c_str(), nullptr, 0, nullptr, nullptr) != 0;
    if (!bReplaced)
        nError = GetLastError();
    if (!bReplaced && (nError == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
                       nError == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)) {
        /* ReplaceFileW got as far as moving the file away: the temporary is then the only
           text left, so it is moved into the file's place instead of being removed. */
        bReplaced = MoveFileExW(state.tempPath.c_str(), state.path.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        if (!bReplaced)
            return SystemFail(failure, SETTINGSFILE_E_WRITE,
                              "cannot put the new text in its place (it is kept in " +
                                  state.tempName + ")",
                              GetLastError());
    }
    if (!bReplaced) {
        DeleteFileW(state.tempPath.c_str());
        return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot put the new text in its place",
                          nError);
    }
    state.bSaved = true;
    /* ReplaceFileW keeps them on Windows; where it does not (Wine), they are set again. */
    const DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                        FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    DWORD nWanted = state.read.dwFileAttributes & kKept;
    DWORD nNow = GetFileAttributesW(state.path.c_str());
    if (nNow != INVALID_FILE_ATTRIBUTES && (nNow & kKept) != nWanted) {
        DWORD nSet = (nNow & ~(kKept | FILE_ATTRIBUTE_NORMAL)) | nWanted;
        SetFileAttributesW(state.path.c_str(), nSet != 0 ? nSet : FILE_ATTRIBUTE_NORMAL);
    }
    return true;
}

} // namespace settingsfile_impl
