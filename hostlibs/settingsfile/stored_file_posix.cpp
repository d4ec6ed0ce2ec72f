/* settingsfile/stored_file_posix.cpp - reading, locking and replacing a settings file on POSIX. */
#include "stored_file.h"

#include "settingsfile/settingsfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

/*
 * The save follows the lock file scheme: the writer creates or reuses
 * "<file>.lock" beside the file, takes an exclusive flock on it, reads the
 * file, writes the new text into the lock file and renames the lock file
 * over the file. Every step after the path's one resolution is made relative
 * to the folder opened then, so a name swapped for a link later cannot send
 * the write anywhere else; and just before the rename the name must still
 * refer to the file that was read.
 */

namespace settingsfile_impl {

namespace {

bool SystemFail(Failure &failure, int32_t status, const std::string &what, int nError) {
    return Fail(failure, status, ": " + what + ": " + std::strerror(nError));
}

const char *KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

/* Reads the regular file open as fd, whose status is st, into text. */
bool ReadOpen(int fd, const struct stat &st, std::string &text, Failure &failure) {
    if (!S_ISREG(st.st_mode))
        return Fail(failure, SETTINGSFILE_E_READ,
                    std::string(" is ") + KindOf(st.st_mode) + ", not a settings file");
    if (static_cast<uint64_t>(st.st_size) > SETTINGSFILE_MAX_BYTES)
        return Fail(failure, SETTINGSFILE_E_READ, " is " + TooLarge());
    text.clear();
    text.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return SystemFail(failure, SETTINGSFILE_E_READ, "cannot read", errno);
        if (n == 0)
            return true;
        /* The file may grow while it is read. */
        if (text.size() + static_cast<size_t>(n) > SETTINGSFILE_MAX_BYTES)
            return Fail(failure, SETTINGSFILE_E_READ, " is " + TooLarge());
        text.append(buffer, static_cast<size_t>(n));
    }
}

/* Opens for reading without waiting: a FIFO must not hang the open itself. */
int OpenToRead(int dirFd, const char *pszName, int nFlags) {
    return openat(dirFd, pszName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | nFlags);
}

bool WriteAll(int fd, const std::string &content, Failure &failure) {
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = FailsAt(SETTINGSFILE_STEP_WRITE)
                        ? (errno = EIO, -1)
                        : write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot write the new text", errno);
        done += static_cast<size_t>(n);
    }
    return true;
}

bool SameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void Pause(long nMilliseconds) {
    struct timespec pause = {0, nMilliseconds * 1000000L};
    nanosleep(&pause, nullptr);
}

long long NowMilliseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

bool ReadWhole(const std::string &path, std::string &text, Failure &failure) {
    int fd = OpenToRead(AT_FDCWD, path.c_str(), 0);
    if (fd < 0)
        return SystemFail(failure, SETTINGSFILE_E_READ, "cannot read", errno);
    struct stat st;
    bool bRead = fstat(fd, &st) == 0
                     ? ReadOpen(fd, st, text, failure)
                     : SystemFail(failure, SETTINGSFILE_E_READ, "cannot read", errno);
    close(fd);
    return bRead;
}

struct StoredFile::State {
    int dirFd = -1;       /* the folder of the resolved file */
    std::string name;     /* the file's name in it */
    std::string lockName; /* name + ".lock" */
    int lockFd = -1;      /* open and flocked while the file is held */
    int readFd = -1;      /* the file read, kept open so that no other file can take its inode */
    struct stat read {};  /* the file as it was read */
    bool bRenamed = false;

    ~State() {
        if (lockFd >= 0) {
            /* Still ours under the lock: a waiting writer finds the name gone and makes its
             * own. */
            if (!bRenamed)
                unlinkat(dirFd, lockName.c_str(), 0);
            close(lockFd);
        }
        if (readFd >= 0)
            close(readFd);
        if (dirFd >= 0)
            close(dirFd);
    }

    /*
     * Takes the lock on "<name>.lock". A lock won on a file that is no longer
     * under that name (a writer before us renamed it into place, or removed
     * it) is let go and the next one tried; a lock file that is not ours
     * alone (another owner, a second link) is removed rather than written.
     * A new lock file gets the owner's and the group's bits of the file's
     * mode, so that a group that shares the file can wait on one another's
     * locks; no one else may open it.
     */
    bool Lock(uint32_t nWaitMilliseconds, mode_t mode, const std::string &path, Failure &failure) {
        long long deadline = NowMilliseconds() + nWaitMilliseconds;
        for (;;) {
            int fd = openat(dirFd, lockName.c_str(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
            if (fd < 0 && errno == ELOOP && unlinkat(dirFd, lockName.c_str(), 0) == 0)
                continue; /* a link where the lock file belongs: never followed */
            /* Another user's lock file, as where a group shares the file: opened to be waited
               on only (a lock needs no write access); once won it is removed below. */
            if (fd < 0 && errno == EACCES)
                fd = openat(dirFd, lockName.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
            if (fd < 0)
                return SystemFail(failure, SETTINGSFILE_E_WRITE,
                                  "cannot make the lock file " + path + ".lock", errno);
            while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
                if (errno != EWOULDBLOCK && errno != EINTR) {
                    int nError = errno;
                    close(fd);
                    return SystemFail(failure, SETTINGSFILE_E_WRITE,
                                      "cannot lock " + path + ".lock", nError);
                }
                if (NowMilliseconds() >= deadline) {
                    close(fd);
                    failure = Busy(path, nWaitMilliseconds);
                    return false;
                }
                Pause(10);
            }
            struct stat held, named;
            if (fstat(fd, &held) != 0 ||
                fstatat(dirFd, lockName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                !SameFile(held, named)) {
                close(fd);
                continue;
            }
            if (!S_ISREG(held.st_mode) || held.st_uid != geteuid() || held.st_nlink != 1) {
                int nGone = unlinkat(dirFd, lockName.c_str(), 0);
                int nError = errno;
                close(fd);
                if (nGone != 0)
                    return SystemFail(failure, SETTINGSFILE_E_WRITE,
                                      "cannot replace the lock file " + path +
                                          ".lock, which is not this user's",
                                      nError);
                continue;
            }
            lockFd = fd;
            return true;
        }
    }
};

StoredFile::StoredFile() : m_pState(new State) {}

StoredFile::~StoredFile() = default;

bool StoredFile::Begin(const std::string &path, uint32_t nWaitMilliseconds, std::string &text,
                       Failure &failure) {
    State &state = *m_pState;
    /* Links are followed here, once; from now on the folder is the one found now. */
    char *pszReal = realpath(path.c_str(), nullptr);
    if (pszReal == nullptr)
        return SystemFail(failure, SETTINGSFILE_E_READ, "cannot read", errno);
    std::string real = pszReal;
    std::free(pszReal);
    size_t slash = real.rfind('/');
    std::string folder = slash == 0 ? "/" : real.substr(0, slash);
    state.name = real.substr(slash + 1);
    state.lockName = state.name + ".lock";
    state.dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (state.dirFd < 0)
        return SystemFail(failure, SETTINGSFILE_E_READ, "cannot open its folder " + folder, errno);

    /* What the file is, before any lock file is made beside it. */
    struct stat st;
    if (fstatat(state.dirFd, state.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return SystemFail(failure, SETTINGSFILE_E_READ, "cannot read", errno);
    if (!S_ISREG(st.st_mode))
        return Fail(failure, SETTINGSFILE_E_READ,
                    std::string(" is ") + KindOf(st.st_mode) + ", not a settings file");
    /* root may write anything; it still leaves a file nobody may write alone. */
    bool bReadOnly = geteuid() == 0
                         ? (st.st_mode & 0222) == 0
                         : faccessat(state.dirFd, state.name.c_str(), W_OK, AT_EACCESS) != 0;
    if (bReadOnly)
        return Fail(failure, SETTINGSFILE_E_READ_ONLY, " is read-only");

    if (!state.Lock(nWaitMilliseconds, st.st_mode & 0660, path, failure))
        return false;
    state.readFd = OpenToRead(state.dirFd, state.name.c_str(), O_NOFOLLOW);
    if (state.readFd < 0)
        return SystemFail(failure, SETTINGSFILE_E_READ, "cannot read", errno);
    if (fstat(state.readFd, &state.read) != 0)
        return SystemFail(failure, SETTINGSFILE_E_READ, "cannot read", errno);
    return ReadOpen(state.readFd, state.read, text, failure);
}

bool StoredFile::Replace(const std::string &content, Failure &failure) {
    State &state = *m_pState;
    if (state.lockFd < 0 || state.bRenamed)
        return Fail(failure, SETTINGSFILE_E_ARGUMENT, ": not held for update");
    int fd = state.lockFd;
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0)
        return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot write the new text", errno);
    if (!WriteAll(fd, content, failure))
        return false;
    /* The owner first: a change of owner may clear the set-id bits that the mode restores. */
    const struct stat &old = state.read;
    struct stat now;
    if (fstat(fd, &now) != 0)
        return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot write the new text", errno);
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        fchown(fd, old.st_uid, old.st_gid) != 0) {
        if (geteuid() == 0)
            return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot give the new file its owner",
                              errno);
        /* Another user's file shared through its group stays in that group where it may;
         * where not, the new file is the writer's, as an editor's would be. */
        int nKept = fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        (void)nKept;
    }
    if (fchmod(fd, old.st_mode & 07777) != 0)
        return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot give the new file its mode",
                          errno);
    if (FailsAt(SETTINGSFILE_STEP_FLUSH) ? (errno = EIO, true) : fsync(fd) != 0)
        return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot flush the new text", errno);

    struct stat named;
    if (fstatat(state.dirFd, state.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(named.st_mode) || !SameFile(named, old))
        return Fail(failure, SETTINGSFILE_E_CHANGED,
                    " was replaced by another file since it was read: not saved");
    /* A program that takes no lock may have written into the file itself. */
    struct stat current;
    if (fstat(state.readFd, &current) != 0 || current.st_size != old.st_size ||
        current.st_mtim.tv_sec != old.st_mtim.tv_sec ||
        current.st_mtim.tv_nsec != old.st_mtim.tv_nsec)
        return Fail(failure, SETTINGSFILE_E_CHANGED,
                    " was changed by another program since it was read: not saved");
    if (FailsAt(SETTINGSFILE_STEP_RENAME)
            ? (errno = EIO, true)
            : renameat(state.dirFd, state.lockName.c_str(), state.dirFd, state.name.c_str()) != 0)
        return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot put the new text in its place",
                          errno);
    state.bRenamed = true;
    /* The rename itself reaches the disk with the folder. */
    fsync(state.dirFd);
    return true;
}

} // namespace settingsfile_impl
