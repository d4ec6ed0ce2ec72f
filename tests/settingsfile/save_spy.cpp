// settingsfile/save_spy.cpp - the test program's own write, fsync, renameat, openat and fsetxattr,
// which reach the C library's through dlsym(RTLD_NEXT).
#include "save_spy.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>

namespace settingsfile_test {
namespace {

// Stands in for five C library calls, so that a test can make a chosen step of a save fail, raise
// a signal there or record what is written. Tests first set the global state; the replaced
// functions then ask Armed about their SaveCall and, unless told to fail, pass the call on to the
// next definition. fsync has two slots, one for files and one for folders, hence six for five
// functions. An armed error or signal fires once, but one that was not reached stays until
// ResetSpy.
struct Arming {
    int nError = 0;
    int nPassing = 0; /* calls that pass before the one that fails with nError */
    int nSignal = 0;
};

Arming g_armed[6];
bool g_bUnnamedAllowed = true;
bool g_bWatching = false;
std::vector<struct stat> g_seen;

// RTLD_NEXT finds the definition after this program's own; calling write by name from within write
// would recurse without end.
template <typename Fn> Fn Next(const char *pszName) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, pszName));
}

// True when the call is to fail (errno set); raises first where asked.
bool Armed(SaveCall call) {
    Arming &arming = g_armed[static_cast<int>(call)];
    // The signal ignores nPassing and comes at the first call. It is cleared before raise, so a
    // handler that makes the same call does not raise it again.
    if (arming.nSignal != 0) {
        int nSignal = arming.nSignal;
        arming.nSignal = 0;
        raise(nSignal);
    }
    if (arming.nError == 0)
        return false;
    // With nPassing = 2, calls one and two pass, the third fails and the fourth passes again, as
    // nError is then 0.
    if (arming.nPassing != 0) {
        --arming.nPassing;
        return false;
    }
    errno = arming.nError;
    arming.nError = 0;
    return true;
}

} // namespace

void FailNext(SaveCall call, int nError, int nPassing) {
    g_armed[static_cast<int>(call)].nError = nError;
    g_armed[static_cast<int>(call)].nPassing = nPassing;
}

void RaiseAt(SaveCall call, int nSignal) {
    g_armed[static_cast<int>(call)].nSignal = nSignal;
}

void AllowUnnamedFiles(bool bAllow) {
    g_bUnnamedAllowed = bAllow;
}

void WatchWrites() {
    g_bWatching = true;
}

std::vector<struct stat> WritesSeen() {
    return g_seen;
}

void ResetSpy() {
    for (Arming &arming : g_armed)
        arming = Arming{};
    g_bUnnamedAllowed = true;
    g_bWatching = false;
    g_seen.clear();
}

} // namespace settingsfile_test

using settingsfile_test::Armed;
using settingsfile_test::SaveCall;

extern "C" {

ssize_t write(int fd, const void *pData, size_t nBytes) {
    static auto next = settingsfile_test::Next<ssize_t (*)(int, const void *, size_t)>("write");
    struct stat st;
    // Pipes and terminals pass untouched, so output sent there uses up no armed failure.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (settingsfile_test::g_bWatching)
            settingsfile_test::g_seen.push_back(st);
        if (Armed(SaveCall::kWrite))
            return -1;
    }
    return next(fd, pData, nBytes);
}

int fsync(int fd) {
    static auto next = settingsfile_test::Next<int (*)(int)>("fsync");
    struct stat st;
    if (fstat(fd, &st) == 0 && (S_ISREG(st.st_mode)   ? Armed(SaveCall::kFlush)
                                : S_ISDIR(st.st_mode) ? Armed(SaveCall::kFlushFolder)
                                                      : false))
        return -1;
    return next(fd);
}

int renameat(int fromDirFd, const char *pszFrom, int toDirFd, const char *pszTo) {
    static auto next =
        settingsfile_test::Next<int (*)(int, const char *, int, const char *)>("renameat");
    if (Armed(SaveCall::kRename))
        return -1;
    return next(fromDirFd, pszFrom, toDirFd, pszTo);
}

int fsetxattr(int fd, const char *pszName, const void *pValue, size_t nBytes, int nFlags) {
    static auto next =
        settingsfile_test::Next<int (*)(int, const char *, const void *, size_t, int)>("fsetxattr");
    if (Armed(SaveCall::kSetAttribute))
        return -1;
    return next(fd, pszName, pValue, nBytes, nFlags);
}

int openat(int dirFd, const char *pszPath, int nFlags, ...) {
    static auto next = settingsfile_test::Next<int (*)(int, const char *, int, ...)>("openat");
    mode_t mode = 0;
    // The mode argument exists only for these flags, and reading it otherwise is undefined.
    // O_TMPFILE includes the O_DIRECTORY bit, so the whole mask is compared; otherwise opening a
    // folder would match.
    if ((nFlags & O_CREAT) != 0 || (nFlags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, nFlags);
        mode = static_cast<mode_t>(va_arg(args, unsigned));
        va_end(args);
    }
    if ((nFlags & O_TMPFILE) == O_TMPFILE && !settingsfile_test::g_bUnnamedAllowed) {
        errno = EOPNOTSUPP;
        return -1;
    }
    int fd = next(dirFd, pszPath, nFlags, mode);
    // Armed is asked last, so only successful opens with O_CREAT count. The file already exists
    // when the failure or signal comes.
    if (fd >= 0 && (nFlags & O_CREAT) != 0 && Armed(SaveCall::kCreate)) {
        close(fd);
        return -1;
    }
    return fd;
}
}
