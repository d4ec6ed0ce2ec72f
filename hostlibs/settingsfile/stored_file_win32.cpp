/* settingsfile/stored_file_win32.cpp - reading, locking and replacing a settings file on Windows.
 */
#include "stored_file.h"

#include "common/system_message.h"
#include "common/utf16.h"
#include "settingsfile/settingsfile.h"

#include <algorithm>
#include <vector>

#include <windows.h>

#include <aclapi.h>

/*
 * Names come as UTF-8 and go to the wide calls in the extended form, so no
 * code page chooses the file and no path is too long. The file is opened once
 * by its name, a link followed then; from there on the file is the one that
 * open found (GetFinalPathNameByHandleW), and the lock, the temporary and the
 * replace are made beside it. Writers take turns through a LockFileEx lock on
 * "<file>.lock" (the system releases it when the process ends). The file is
 * held open for reading, shared with readers but no writer, until the
 * replace. The new text goes to ".<file>.<pid>.<n>.tmp", made new with the
 * file's access list and attributes and open to the writer alone, marked for
 * deletion from the start so that the system removes it however the writer
 * ends, until the rename that puts it in the file's place: a rename that
 * replaces, so that the name holds the old text or the new one at every
 * moment.
 */

namespace settingsfile_impl {

namespace {

// Puts what and the system's text for nError into one message, such as ": cannot read: " followed
// by that text, and hands back Fail's result so that a caller can return it directly. nError is a
// parameter because a later system call may overwrite the thread's last error.
bool SystemFail(Failure &failure, int32_t status, const std::string &what, DWORD nError) {
    return Fail(failure, status, ": " + what + ": " + hostlib::SystemMessage(nError));
}

/* The path as the caller gave it, or the reason it cannot be one. */
bool ExtendedName(const std::string &path, std::wstring &full, Failure &failure) {
    std::wstring wide;
    if (!hostlib::Utf16(path, wide))
        return Fail(failure, SETTINGSFILE_E_READ, ": cannot read: the name is not UTF-8");
    full = hostlib::ExtendedPath(wide);
    return !full.empty() || SystemFail(failure, SETTINGSFILE_E_READ, "cannot read", GetLastError());
}

/* A path of the extended form as a person writes it. */
std::string Shown(const std::wstring &path) {
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        return "\\\\" + hostlib::Utf8(path.substr(8));
    return hostlib::Utf8(path.compare(0, 4, L"\\\\?\\") == 0 ? path.substr(4) : path);
}

size_t NameStart(const std::wstring &path) {
    return path.find_last_of(L'\\') + 1;
}

/*
 * The temporaries of a save that did not end (its process killed in the
 * moment of the rename, or the machine stopped), beside the file at path:
 * ".<file>.<pid>.<n>.tmp", and "<file>.lock.tmp" of earlier versions. Only
 * those no process holds open count; a writer holds its own open to the end.
 */
std::vector<std::wstring> Leftovers(const std::wstring &path) {
    std::wstring folder = path.substr(0, NameStart(path));
    std::wstring name = path.substr(NameStart(path));
    std::vector<std::wstring> found;
    auto look = [&](const std::wstring &pattern, bool bNumbered) {
        WIN32_FIND_DATAW entry;
        HANDLE hFind = FindFirstFileW((folder + pattern).c_str(), &entry);
        if (hFind == INVALID_HANDLE_VALUE)
            return;
        do {
            std::wstring each = entry.cFileName;
            if (bNumbered && each.size() < name.size() + 9)
                continue;
            if (bNumbered) {
                /* "." name "." digits "." digits ".tmp" */
                std::wstring middle = each.substr(name.size() + 2, each.size() - name.size() - 6);
                size_t dot = middle.find(L'.');
                bool bDigits = dot != std::wstring::npos && dot > 0 && dot + 1 < middle.size() &&
                               middle.find_first_not_of(L"0123456789.") == std::wstring::npos &&
                               middle.find(L'.', dot + 1) == std::wstring::npos;
                if (!bDigits)
                    continue;
            }
            if (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
                continue;
            HANDLE hHeld = CreateFileW((folder + each).c_str(), GENERIC_READ, 0, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (hHeld == INVALID_HANDLE_VALUE)
                continue;
            CloseHandle(hHeld);
            found.push_back(folder + each);
        } while (FindNextFileW(hFind, &entry));
        FindClose(hFind);
    };
    look(L"." + name + L".*.tmp", true);
    look(name + L".lock.tmp", false);
    return found;
}

/* Why the file at path cannot be opened; where a cut-short save left its text beside a file
 * that is missing, that is said too, for nothing removes it. */
bool CannotOpen(Failure &failure, const std::wstring &path, DWORD nError) {
    SystemFail(failure, SETTINGSFILE_E_READ, "cannot read", nError);
    if (nError == ERROR_FILE_NOT_FOUND) {
        std::vector<std::wstring> left = Leftovers(path);
        if (!left.empty())
            failure.what += " (" + Shown(left.front()) +
                            " holds the text of a save that did not end: rename it to " +
                            Shown(path.substr(NameStart(path))) + " to have it back)";
    }
    return false;
}

/* Opens an existing file to read, refusing what is not a regular file on disk; nError is why
 * it could not be opened. With nFlags FILE_FLAG_OPEN_REPARSE_POINT a link is not followed. */
HANDLE OpenToRead(const std::wstring &path, DWORD nAccess, DWORD nShare, DWORD nFlags,
                  BY_HANDLE_FILE_INFORMATION &info, Failure &failure, DWORD &nError) {
    nError = ERROR_SUCCESS;
    DWORD nAttributes = GetFileAttributesW(path.c_str());
    if (nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        Fail(failure, SETTINGSFILE_E_READ, " is a folder, not a settings file");
        return INVALID_HANDLE_VALUE;
    }
    /* A writer holds the file it has just put in place, open to itself alone, for the moment
     * it takes to let it go. */
    ULONGLONG deadline = GetTickCount64() + 1000;
    HANDLE hFile;
    while ((hFile = CreateFileW(path.c_str(), nAccess, nShare, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | nFlags, nullptr)) == INVALID_HANDLE_VALUE &&
           GetLastError() == ERROR_SHARING_VIOLATION && GetTickCount64() < deadline)
        Sleep(1);
    if (hFile == INVALID_HANDLE_VALUE) {
        nError = GetLastError();
        CannotOpen(failure, path, nError);
        return INVALID_HANDLE_VALUE;
    }
    if (GetFileType(hFile) != FILE_TYPE_DISK || !GetFileInformationByHandle(hFile, &info)) {
        CloseHandle(hFile);
        Fail(failure, SETTINGSFILE_E_READ, " is not a regular file, not a settings file");
        return INVALID_HANDLE_VALUE;
    }
    return hFile;
}

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Reads from the handle's current position to the end and leaves closing it to the caller. After a
// failure text may hold part of the file.
bool ReadOpen(HANDLE hFile, const BY_HANDLE_FILE_INFORMATION &info, std::string &text,
              Failure &failure) {
    // A nonzero high half means 4 GiB or more, so the low half alone would not tell. A file of
    // exactly SETTINGSFILE_MAX_BYTES is accepted.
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
        // The size in info was taken earlier and the file may have grown since, so the limit is
        // held against the bytes really read.
        if (text.size() + n > SETTINGSFILE_MAX_BYTES)
            return Fail(failure, SETTINGSFILE_E_READ, " is " + TooLarge());
        text.append(buffer, n);
    }
}

/* Where the open file is, a link resolved: "\\?\C:\..." or "\\?\UNC\...". */
bool FinalPath(HANDLE hFile, std::wstring &path) {
    /* A call whose buffer is too small answers the size it needs; Wine's may answer one short
     * of it, so the size is grown until the name fits. */
    path.assign(MAX_PATH, L'\0');
    for (int nTries = 0; nTries < 4; ++nTries) {
        DWORD n = GetFinalPathNameByHandleW(hFile, &path[0], static_cast<DWORD>(path.size()),
                                            FILE_NAME_NORMALIZED);
        if (n == 0 && GetLastError() != ERROR_MORE_DATA &&
            GetLastError() != ERROR_NOT_ENOUGH_MEMORY)
            return false;
        if (n != 0 && n < path.size()) {
            path.resize(n);
            return true;
        }
        path.assign(std::max<size_t>(n + 1, path.size() * 2), L'\0');
    }
    return false;
}

/* The file as a save compares it: which file, its size and its times. */
struct Seen {
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO times{};
};

bool Look(HANDLE hFile, Seen &seen) {
    return GetFileInformationByHandle(hFile, &seen.info) &&
           GetFileInformationByHandleEx(hFile, FileBasicInfo, &seen.times, sizeof seen.times);
}

// The volume serial number and the 64-bit file index identify the file itself, not its name. A
// program that saves by renaming a new file over the old one leaves the same path with another
// index.
bool SameFile(const BY_HANDLE_FILE_INFORMATION &a, const BY_HANDLE_FILE_INFORMATION &b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

/* A write that restores the size and the modification time still moves the change time. */
bool Unchanged(const Seen &now, const Seen &read) {
    return now.info.nFileSizeHigh == read.info.nFileSizeHigh &&
           now.info.nFileSizeLow == read.info.nFileSizeLow &&
           now.times.LastWriteTime.QuadPart == read.times.LastWriteTime.QuadPart &&
           now.times.ChangeTime.QuadPart == read.times.ChangeTime.QuadPart;
}

/* The attributes the new file takes from the old one. */
const DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

/*
 * Ctrl+C, Ctrl+Break and the console closing end the process by default,
 * and the system then removes a temporary marked for deletion. What must not
 * be cut is a commit: the mark taken away, the rename, the mark put back
 * when the rename failed. Commits hold this lock shared; the handler takes
 * it and keeps it, so that the process ends between commits.
 */
SRWLOCK g_commits = SRWLOCK_INIT;

BOOL WINAPI LetTheCommitEnd(DWORD) {
    AcquireSRWLockExclusive(&g_commits);
    return FALSE; /* on to the next handler, by default the end of the process */
}

bool MarkForDeletion(HANDLE hFile, bool bDelete) {
    FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(bDelete ? TRUE : FALSE)};
    return SetFileInformationByHandle(hFile, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

/* The new text's file, open to the writer alone and removed when it is closed, until it is
 * renamed into the file's place. */
class Temporary {
public:
    Temporary() { SetConsoleCtrlHandler(LetTheCommitEnd, TRUE); }
    ~Temporary() {
        if (m_hFile != INVALID_HANDLE_VALUE)
            CloseHandle(m_hFile);
        SetConsoleCtrlHandler(LetTheCommitEnd, FALSE);
    }
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;

    /* Makes ".<name>.<pid>.<n>.tmp" beside path, with the file's access list (security, its
     * self-relative descriptor) and its attributes from the start. */
    bool Make(const std::wstring &path, PSECURITY_DESCRIPTOR security, DWORD nAttributes) {
        std::wstring folder = path.substr(0, NameStart(path));
        std::wstring prefix = folder + L"." + path.substr(NameStart(path)) + L"." +
                              std::to_wstring(GetCurrentProcessId()) + L".";
        SECURITY_ATTRIBUTES attributes{sizeof attributes, security, FALSE};
        for (unsigned n = 0; n < 100; ++n) {
            m_path = prefix + std::to_wstring(n) + L".tmp";
            m_hFile = CreateFileW(m_path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                  &attributes, CREATE_NEW, nAttributes, nullptr);
            if (m_hFile != INVALID_HANDLE_VALUE)
                break;
            if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
                return false;
        }
        if (m_hFile == INVALID_HANDLE_VALUE)
            return false;
        if (MarkForDeletion(m_hFile, true))
            return true;
        DWORD nError = GetLastError();
        CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
        DeleteFileW(m_path.c_str());
        SetLastError(nError);
        return false;
    }

    HANDLE Handle() const { return m_hFile; }

    /* Puts the file in target's place in one rename, replacing what is there only when
     * bReplace; false (GetLastError says why) leaves both as they were, the temporary still
     * marked. */
    bool Commit(const std::wstring &target, bool bReplace = true) {
        /* The rename takes the name in the system's own form, "\??\C:\...". */
        std::wstring name = L"\\??\\" + target.substr(4);
        std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
        FILE_RENAME_INFO *pRename = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
        pRename->ReplaceIfExists = bReplace ? TRUE : FALSE;
        pRename->RootDirectory = nullptr;
        pRename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
        std::copy(name.begin(), name.end(), pRename->FileName);
        AcquireSRWLockShared(&g_commits);
        bool bDone = MarkForDeletion(m_hFile, false) &&
                     SetFileInformationByHandle(m_hFile, FileRenameInfo, pRename,
                                                static_cast<DWORD>(buffer.size())) != 0;
        DWORD nError = GetLastError();
        if (!bDone) {
            MarkForDeletion(m_hFile, true);
        } else {
            /* Readers wait while it is open to the writer alone. */
            CloseHandle(m_hFile);
            m_hFile = INVALID_HANDLE_VALUE;
        }
        ReleaseSRWLockShared(&g_commits);
        SetLastError(nError);
        return bDone;
    }

private:
    std::wstring m_path;
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
};

/* Writes each piece to a file whole, at most 1 MiB a call. */
class HandleSink final : public Sink {
public:
    explicit HandleSink(HANDLE hFile) : m_hFile(hFile) {}
    bool Write(const char *pBytes, size_t nBytes, Failure &failure) override {
        size_t done = 0;
        while (done < nBytes) {
            DWORD nPart = static_cast<DWORD>(std::min<size_t>(nBytes - done, 1u << 20));
            DWORD n = 0;
            if (!WriteFile(m_hFile, pBytes + done, nPart, &n, nullptr))
                return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot write the new text",
                                  GetLastError());
            done += n;
        }
        return true;
    }

private:
    HANDLE m_hFile;
};

bool WriteAll(HANDLE hFile, NewText &content, Failure &failure) {
    HandleSink sink(hFile);
    return content.WriteTo(sink, failure);
}

} // namespace

bool ReadWhole(const std::string &path, std::string &text, Failure &failure) {
    std::wstring full;
    if (!ExtendedName(path, full, failure))
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    DWORD nError;
    HANDLE hFile = OpenToRead(full, GENERIC_READ, kShareAll, 0, info, failure, nError);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    bool bRead = ReadOpen(hFile, info, text, failure);
    CloseHandle(hFile);
    return bRead;
}

struct StoredFile::State {
    std::wstring path;     /* the file found when it was first opened, in the extended form */
    std::wstring lockPath; /* path + ".lock" */
    std::string shownPath; /* path as messages name it: the caller's spelling, or where a link
                              led */
    HANDLE hLock = INVALID_HANDLE_VALUE;
    HANDLE hRead = INVALID_HANDLE_VALUE; /* the file read, shared with no writer */
    Seen read;
    uint32_t nWaitMilliseconds = 0;
    bool bSaved = false;

    ~State() {
        if (hRead != INVALID_HANDLE_VALUE)
            CloseHandle(hRead);
        if (hLock == INVALID_HANDLE_VALUE)
            return;
        OVERLAPPED at{};
        UnlockFileEx(hLock, 0, 1, 0, &at);
        CloseHandle(hLock);
        /* Fails while another writer has it open, waiting; the last one out removes it. */
        DeleteFileW(lockPath.c_str());
    }

    /*
     * Takes the lock. A lock file being removed by the writer before refuses to
     * open for a moment; one that stays so, or a folder in its place, is said
     * to be what it is, never taken for a lock another process holds.
     */
    bool Lock(Failure &failure) {
        const std::string shownLock = shownPath + ".lock";
        ULONGLONG deadline = GetTickCount64() + nWaitMilliseconds;
        for (;;) {
            DWORD nError = ERROR_SUCCESS;
            if (hLock == INVALID_HANDLE_VALUE) {
                hLock = CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
                nError = GetLastError();
            }
            if (hLock == INVALID_HANDLE_VALUE) {
                DWORD nAttributes = GetFileAttributesW(lockPath.c_str());
                if (nAttributes != INVALID_FILE_ATTRIBUTES &&
                    (nAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    return Fail(failure, SETTINGSFILE_E_WRITE,
                                ": cannot lock it: " + shownLock +
                                    " is a folder, not a lock file; remove it to change the file");
                if (nError != ERROR_SHARING_VIOLATION && nError != ERROR_ACCESS_DENIED)
                    return SystemFail(failure, SETTINGSFILE_E_WRITE,
                                      "cannot make the lock file " + shownLock, nError);
            }
            OVERLAPPED at{};
            if (hLock != INVALID_HANDLE_VALUE &&
                LockFileEx(hLock, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                           &at))
                return true;
            if (GetTickCount64() >= deadline) {
                if (hLock == INVALID_HANDLE_VALUE)
                    return SystemFail(failure, SETTINGSFILE_E_WRITE,
                                      "cannot open the lock file " + shownLock, nError);
                failure = Busy(shownLock, nWaitMilliseconds);
                return false;
            }
            Sleep(10);
        }
    }

    /* Whether path still names the file read, as seen now. */
    bool Named(Seen &seen) const {
        Failure ignored;
        BY_HANDLE_FILE_INFORMATION named;
        DWORD nError;
        HANDLE hNamed = OpenToRead(path, FILE_READ_ATTRIBUTES, kShareAll,
                                   FILE_FLAG_OPEN_REPARSE_POINT, named, ignored, nError);
        if (hNamed == INVALID_HANDLE_VALUE)
            return false;
        bool bSame = Look(hNamed, seen) && SameFile(seen.info, read.info) &&
                     !(seen.info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
        CloseHandle(hNamed);
        return bSame;
    }

    /* Opens the file found at path, under the lock, to be read and held until the save. */
    bool Hold(std::string &text, Failure &failure);
    /* Refuses, before any change is made, a file a save could only split; removes the
     * leftovers of saves that did not end, where the file shows they are not its only text. */
    bool Savable(const std::string &text, Failure &failure) const;
};

StoredFile::StoredFile() : m_pState(new State) {}

StoredFile::~StoredFile() = default;

bool StoredFile::Begin(const std::string &path, uint32_t nWaitMilliseconds, std::string &text,
                       Failure &failure) {
    State &state = *m_pState;
    state.nWaitMilliseconds = nWaitMilliseconds;
    std::wstring given;
    if (!ExtendedName(path, given, failure))
        return false;
    /* The one time a link is followed: from here on the file is the one found now. */
    BY_HANDLE_FILE_INFORMATION info;
    DWORD nError;
    HANDLE hFound = OpenToRead(given, GENERIC_READ, kShareAll, 0, info, failure, nError);
    if (hFound == INVALID_HANDLE_VALUE)
        return false;
    bool bFound = FinalPath(hFound, state.path);
    nError = GetLastError();
    if (!bFound && nError == ERROR_MORE_DATA) {
        /* Wine cannot tell where a file past MAX_PATH is. The name itself then serves, where
         * it is no link: it opens as the same file whether links are followed or not. */
        BY_HANDLE_FILE_INFORMATION named;
        Failure ignored;
        HANDLE hNamed = OpenToRead(given, FILE_READ_ATTRIBUTES, kShareAll,
                                   FILE_FLAG_OPEN_REPARSE_POINT, named, ignored, nError);
        bFound = hNamed != INVALID_HANDLE_VALUE && SameFile(named, info) &&
                 !(named.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
        if (hNamed != INVALID_HANDLE_VALUE)
            CloseHandle(hNamed);
        state.path = given;
        nError = ERROR_MORE_DATA;
    }
    CloseHandle(hFound);
    if (!bFound)
        return SystemFail(failure, SETTINGSFILE_E_READ, "cannot tell where it is", nError);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        return Fail(failure, SETTINGSFILE_E_READ_ONLY, " is read-only");
    state.lockPath = state.path + L".lock";
    state.shownPath = state.path == given ? path : Shown(state.path);
    if (!state.Lock(failure))
        return false;
    return state.Hold(text, failure) && state.Savable(text, failure);
}

bool StoredFile::State::Hold(std::string &text, Failure &failure) {
    /* Shared with readers, and with the rename that replaces it, but with no writer: one that
     * takes no lock cannot write into the file while it is held. */
    ULONGLONG deadline = GetTickCount64() + nWaitMilliseconds;
    for (;;) {
        DWORD nError;
        /* READ_CONTROL: the new file gets the access list read through it. */
        hRead = OpenToRead(path, GENERIC_READ | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           FILE_FLAG_OPEN_REPARSE_POINT, read.info, failure, nError);
        if (hRead != INVALID_HANDLE_VALUE)
            break;
        if (nError != ERROR_SHARING_VIOLATION)
            return false;
        if (GetTickCount64() >= deadline)
            return Fail(failure, SETTINGSFILE_E_BUSY,
                        " is open for writing in another program: not changed; close it there "
                        "first");
        Sleep(10);
    }
    /* Where Wine cannot tell where the file is (past MAX_PATH), its name alone is looked at. */
    std::wstring now;
    bool bPlaced = FinalPath(hRead, now) ? now == path : GetLastError() == ERROR_MORE_DATA;
    if (!bPlaced || (read.info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return Fail(failure, SETTINGSFILE_E_CHANGED,
                    " was moved or replaced by a link while it was opened: not changed");
    if (!GetFileInformationByHandleEx(hRead, FileBasicInfo, &read.times, sizeof read.times))
        return SystemFail(failure, SETTINGSFILE_E_READ, "cannot read", GetLastError());
    return ReadOpen(hRead, read.info, text, failure);
}

bool StoredFile::State::Savable(const std::string &text, Failure &failure) const {
    if (read.info.nNumberOfLinks > 1)
        return Fail(failure, SETTINGSFILE_E_READ_ONLY,
                    " has " + std::to_string(read.info.nNumberOfLinks) +
                        " names (hard links), and a save would leave the others with the old "
                        "text: not changed; to change this name alone, copy the file and move "
                        "the copy over it first");
    std::vector<std::wstring> left = Leftovers(path);
    if (!left.empty() && text.empty())
        return Fail(failure, SETTINGSFILE_E_CHANGED,
                    " is empty, and " + Shown(left.front()) +
                        " beside it holds the text of a save that did not end: not changed; "
                        "rename it to " +
                        Shown(path.substr(NameStart(path))) + " to have it back, or remove it");
    for (const std::wstring &each : left)
        DeleteFileW(each.c_str());
    return true;
}

bool StoredFile::Replace(NewText &content, Failure &failure) {
    State &state = *m_pState;
    if (state.hLock == INVALID_HANDLE_VALUE || state.hRead == INVALID_HANDLE_VALUE || state.bSaved)
        return Fail(failure, SETTINGSFILE_E_ARGUMENT, ": not held for update");
    /* Who may open the file: the new one has the same access list before it holds any text. */
    PSECURITY_DESCRIPTOR security = nullptr;
    DWORD nError = GetSecurityInfo(state.hRead, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                   nullptr, nullptr, nullptr, &security);
    if (nError != ERROR_SUCCESS)
        return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot read who may open it", nError);
    Temporary temporary;
    bool bMade = temporary.Make(state.path, security, state.read.info.dwFileAttributes & kKept);
    nError = GetLastError();
    LocalFree(security);
    if (!bMade)
        return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot make the new file", nError);
    if (!WriteAll(temporary.Handle(), content, failure))
        return false;
    if (!FlushFileBuffers(temporary.Handle()))
        return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot flush the new text",
                          GetLastError());

    /* The rename cannot replace a file that is open, this writer's own hold too. A reader
     * holds it for the time of one read: the rename is tried again while the writer would
     * wait for the lock, and each time the name must still hold the file read, unchanged. */
    CloseHandle(state.hRead);
    state.hRead = INVALID_HANDLE_VALUE;
    ULONGLONG deadline = GetTickCount64() + state.nWaitMilliseconds;
    for (;;) {
        /* As late as may be: a program that takes no lock may have replaced the file, or
         * written into it once it was no longer held. A file moved away from the name
         * changes too: the name is looked at again to tell which it was. */
        Seen seen;
        if (!state.Named(seen))
            return Fail(failure, SETTINGSFILE_E_CHANGED,
                        " was replaced by another file since it was read: not saved");
        if (!Unchanged(seen, state.read))
            return Fail(failure, SETTINGSFILE_E_CHANGED,
                        state.Named(seen)
                            ? " was changed by another program since it was read: not saved"
                            : " was replaced by another file since it was read: not saved");
        if (temporary.Commit(state.path))
            break;
        nError = GetLastError();
        if ((nError != ERROR_ACCESS_DENIED && nError != ERROR_SHARING_VIOLATION) ||
            GetTickCount64() >= deadline)
            return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot put the new text in its place",
                              nError);
        Sleep(5);
    }
    state.bSaved = true;
    return true;
}

namespace {

/* Whether nothing is at path yet. */
bool Free(const std::wstring &path, Failure &failure) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return Fail(failure, SETTINGSFILE_E_EXISTS, " is there already: not replaced");
    DWORD nError = GetLastError();
    return nError == ERROR_FILE_NOT_FOUND ||
           SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot make it", nError);
}

} // namespace

bool StoredFile::BeginNew(const std::string &path, uint32_t nWaitMilliseconds, Failure &failure) {
    State &state = *m_pState;
    state.nWaitMilliseconds = nWaitMilliseconds;
    if (!ExtendedName(path, state.path, failure) || !Free(state.path, failure))
        return false;
    state.lockPath = state.path + L".lock";
    state.shownPath = path;
    return state.Lock(failure) && Free(state.path, failure);
}

bool StoredFile::Create(NewText &content, Failure &failure) {
    State &state = *m_pState;
    if (state.hLock == INVALID_HANDLE_VALUE || state.bSaved)
        return Fail(failure, SETTINGSFILE_E_ARGUMENT, ": not held for update");
    /* A new file: the folder's inherited access list, no attributes of another's to keep. */
    Temporary temporary;
    if (!temporary.Make(state.path, nullptr, FILE_ATTRIBUTE_NORMAL))
        return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot make the new file",
                          GetLastError());
    if (!WriteAll(temporary.Handle(), content, failure))
        return false;
    if (!FlushFileBuffers(temporary.Handle()))
        return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot flush the new text",
                          GetLastError());
    /* Renamed in without replacing: a file another program made meanwhile stays as it is. */
    if (!temporary.Commit(state.path, false)) {
        DWORD nError = GetLastError();
        if (nError == ERROR_ALREADY_EXISTS || nError == ERROR_FILE_EXISTS)
            return Fail(failure, SETTINGSFILE_E_EXISTS,
                        " was made by another program meanwhile: not saved");
        return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot put the new text in its place",
                          nError);
    }
    state.bSaved = true;
    return true;
}

} // namespace settingsfile_impl
