/* settingsfile/stored_file_posix.cpp - reading, locking and replacing a settings file on POSIX. */
#include "stored_file.h"

#include "prepared_memory.h"
#include "settingsfile/settingsfile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

/*
 * Writers take turns through an exclusive flock on "<file>.lock" beside the
 * file, a lock file that holds no text, owned by the file's owner when root
 * makes it: anyone who may write the file may open it to wait on it, and no
 * one else; one that a user who may not write the file left is exchanged for
 * the writer's own, never waited for. The new text goes to a fresh inode of
 * the writer's alone (unnamed where the file system allows it, else a
 * temporary of mode 0600), which gets the file's owner and group and its
 * extended attributes (the access list among them), is flushed, and gets its
 * mode last, just before it is renamed over the file. The folder is opened
 * once and every later step is made relative to it, so a folder or name
 * swapped for a link meanwhile cannot send the write anywhere else; and just
 * before the rename the name must still refer to the file that was read,
 * unchanged.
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

/* Whether a file of this mode may be a settings file; what it is when not. */
bool IsRegular(mode_t mode, Failure &failure) {
    return S_ISREG(mode) || Fail(failure, SETTINGSFILE_E_READ,
                                 std::string(" is ") + KindOf(mode) + ", not a settings file");
}

/* Reads the regular file open as fd, whose status is st, into text. */
bool ReadOpen(int fd, const struct stat &st, std::string &text, Failure &failure) {
    if (!IsRegular(st.st_mode, failure))
        return false;
    if (static_cast<uint64_t>(st.st_size) > SETTINGSFILE_MAX_BYTES)
        return Fail(failure, SETTINGSFILE_E_READ, " is " + TooLarge());
    text.clear();
    text.reserve(static_cast<size_t>(st.st_size));
    PrepareToFill(text.data(), static_cast<size_t>(st.st_size));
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

/* Writes each piece to a file descriptor whole, going on after a write cut short. */
class FdSink final : public Sink {
public:
    explicit FdSink(int fd) : m_fd(fd) {}
    bool Write(const char *pBytes, size_t nBytes, Failure &failure) override {
        size_t done = 0;
        while (done < nBytes) {
            ssize_t n = write(m_fd, pBytes + done, nBytes - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot write the new text",
                                  errno);
            done += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int m_fd;
};

bool WriteAll(int fd, NewText &content, Failure &failure) {
    FdSink sink(fd);
    return content.WriteTo(sink, failure);
}

bool SameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/* A write that restores the size and the modification time still moves the change time,
 * which no program may set. */
bool Unchanged(const struct stat &now, const struct stat &read) {
    return SameFile(now, read) && now.st_size == read.st_size &&
           now.st_mtim.tv_sec == read.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == read.st_mtim.tv_nsec &&
           now.st_ctim.tv_sec == read.st_ctim.tv_sec && now.st_ctim.tv_nsec == read.st_ctim.tv_nsec;
}

/*
 * Names made from the file's name: its lock file, and the temporaries of the
 * new text and of lock files being made. Where such a name would pass
 * NAME_MAX, the file's name is cut at a character's boundary and a hash of
 * the whole name follows, so that every writer finds the same names and no
 * two files share them.
 */
std::string Derived(const std::string &prefix, const std::string &name, const std::string &suffix) {
    if (prefix.size() + name.size() + suffix.size() <= NAME_MAX)
        return prefix + name + suffix;
    uint64_t hash = 14695981039346656037ull; /* FNV-1a */
    for (unsigned char c : name)
        hash = (hash ^ c) * 1099511628211ull;
    char szHash[18];
    std::snprintf(szHash, sizeof szHash, "~%016llx", static_cast<unsigned long long>(hash));
    size_t keep = NAME_MAX - prefix.size() - suffix.size() - (sizeof szHash - 1);
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return prefix + name.substr(0, keep) + szHash + suffix;
}

std::string LockNameOf(const std::string &name) {
    return Derived("", name, ".lock");
}

/* ".<name>.<pid>.<n>.tmp", shortened as Derived shortens. */
std::string TemporaryName(const std::string &forName, long nPid, unsigned n) {
    return Derived(".", forName, "." + std::to_string(nPid) + "." + std::to_string(n) + ".tmp");
}

/* The writer's pid when entry is a temporary name made for forName, else 0. */
long TemporaryOf(const std::string &entry, const std::string &forName) {
    const std::string tail = ".tmp";
    if (entry.size() <= tail.size() ||
        entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0)
        return 0;
    size_t nEnd = entry.size() - tail.size();
    size_t nDot = entry.rfind('.', nEnd - 1);
    if (nDot == std::string::npos || nDot == 0)
        return 0;
    size_t pidDot = entry.rfind('.', nDot - 1);
    if (pidDot == std::string::npos)
        return 0;
    std::string pid = entry.substr(pidDot + 1, nDot - pidDot - 1);
    std::string n = entry.substr(nDot + 1, nEnd - nDot - 1);
    auto digits = [](const std::string &s) {
        return !s.empty() && s.size() < 10 &&
               s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digits(pid) || !digits(n))
        return 0;
    long nPid = std::atol(pid.c_str());
    if (nPid <= 0 ||
        entry != TemporaryName(forName, nPid, static_cast<unsigned>(std::atol(n.c_str()))))
        return 0;
    return nPid;
}

/*
 * While a save's temporary has a name, SIGTERM, SIGINT and SIGHUP first
 * remove it and then take the course they had before (the handler restores
 * it and raises the signal again). The handler is armed with a name before
 * the name is made, so no moment passes with a name it would not remove; a
 * name that turned out to be taken (another writer of this pid's, long gone)
 * is replaced by the next one tried before that is made. One save at a time
 * holds the slot; a save on another thread meanwhile goes without, its
 * temporary still the writer's alone.
 */
const int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
std::atomic<bool> g_bSlotTaken{false};
struct sigaction g_previous[3];
bool g_bCaught[3];
int g_cleanupDirFd = -1;
char g_szCleanupName[NAME_MAX + 1];
volatile sig_atomic_t g_bCleanupArmed = 0;

void RestoreStopSignals() {
    for (int i = 0; i < 3; ++i)
        if (g_bCaught[i])
            sigaction(kStopSignals[i], &g_previous[i], nullptr);
}

void RemoveTemporaryAndStop(int nSignal) {
    if (g_bCleanupArmed) {
        g_bCleanupArmed = 0;
        unlinkat(g_cleanupDirFd, g_szCleanupName, 0);
    }
    RestoreStopSignals();
    raise(nSignal); /* delivered as before once the handler returns */
}

/* The stop signals held back on this thread for a few steps that must not be cut apart. */
class StopSignalsHeld {
public:
    StopSignalsHeld() {
        sigset_t stops;
        sigemptyset(&stops);
        for (int nSignal : kStopSignals)
            sigaddset(&stops, nSignal);
        pthread_sigmask(SIG_BLOCK, &stops, &m_before);
    }
    ~StopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &m_before, nullptr); }
    StopSignalsHeld(const StopSignalsHeld &) = delete;
    StopSignalsHeld &operator=(const StopSignalsHeld &) = delete;

private:
    sigset_t m_before;
};

/* A fresh inode in the folder for the new text or a lock file, open to the writer alone: no
 * name at all where the file system can link one in later, else a new temporary name of
 * mode 0600. A file made where there was none may take the mode a new file gets at once, 0666
 * less the umask, since there is nothing of its owner's to keep from others. */
class Fresh {
public:
    Fresh(int dirFd, const std::string &forName, mode_t mode = 0600) : m_dirFd(dirFd) {
        /* An unnamed file is linked in through /proc, or by root without it. */
        bool bLinkable = geteuid() == 0 || access("/proc/self/fd", X_OK) == 0;
        if (bLinkable)
            m_fd = openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        for (unsigned n = 0; m_fd < 0 && n < 100; ++n) {
            std::string name = TemporaryName(forName, getpid(), n);
            Arm(name);
            m_fd = openat(dirFd, name.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
            if (m_fd >= 0) {
                m_name = name;
            } else if (errno != EEXIST) {
                int nError = errno;
                Disarm();
                errno = nError;
                break;
            }
        }
    }
    ~Fresh() {
        if (!m_name.empty())
            unlinkat(m_dirFd, m_name.c_str(), 0);
        Disarm();
        if (m_fd >= 0)
            close(m_fd);
    }
    Fresh(const Fresh &) = delete;
    Fresh &operator=(const Fresh &) = delete;

    int Fd() const { return m_fd; }
    const std::string &Name() const { return m_name; }

    /* Gives an unnamed file a temporary name (to be renamed); a named one has one. */
    bool Named(const std::string &forName) {
        for (unsigned n = 0; m_name.empty(); ++n) {
            std::string name = TemporaryName(forName, getpid(), n);
            Arm(name);
            if (LinkAs(name.c_str())) {
                m_name = name;
            } else if (errno != EEXIST || n == 99) {
                int nError = errno;
                Disarm();
                errno = nError;
                return false;
            }
        }
        return true;
    }
    /* Links the file in as name, which must not exist: EEXIST when it does. */
    bool LinkAs(const char *pszName) const {
        if (!m_name.empty())
            return linkat(m_dirFd, m_name.c_str(), m_dirFd, pszName, 0) == 0;
        std::string self = "/proc/self/fd/" + std::to_string(m_fd);
        if (linkat(AT_FDCWD, self.c_str(), m_dirFd, pszName, AT_SYMLINK_FOLLOW) == 0)
            return true;
        return errno != EEXIST && linkat(m_fd, "", m_dirFd, pszName, AT_EMPTY_PATH) == 0;
    }
    /* The temporary name now names the file in its place. */
    bool RenameTo(const std::string &name) {
        if (renameat(m_dirFd, m_name.c_str(), m_dirFd, name.c_str()) != 0)
            return false;
        Disarm();
        m_name.clear();
        return true;
    }
    /* The file, open, is the caller's now, and its temporary name no longer this object's. */
    int Release() {
        Disarm();
        m_name.clear();
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    /* The handler removes name from now on, until disarmed: set before the name is made. */
    void Arm(const std::string &name) {
        if (name.size() >= sizeof g_szCleanupName)
            return;
        if (!m_bSlot) {
            if (g_bSlotTaken.exchange(true))
                return;
            m_bSlot = true;
            g_cleanupDirFd = m_dirFd;
            struct sigaction action {};
            action.sa_handler = RemoveTemporaryAndStop;
            sigemptyset(&action.sa_mask);
            for (int i = 0; i < 3; ++i) {
                /* A signal the process ignores does not stop it: the save goes on. */
                g_bCaught[i] = sigaction(kStopSignals[i], nullptr, &g_previous[i]) == 0 &&
                               g_previous[i].sa_handler != SIG_IGN &&
                               sigaction(kStopSignals[i], &action, nullptr) == 0;
            }
        }
        g_bCleanupArmed = 0;
        std::memcpy(g_szCleanupName, name.c_str(), name.size() + 1);
        g_bCleanupArmed = 1;
    }
    void Disarm() {
        if (!m_bSlot)
            return;
        g_bCleanupArmed = 0;
        RestoreStopSignals();
        m_bSlot = false;
        g_bSlotTaken.store(false);
    }

    int m_dirFd;
    int m_fd = -1;
    std::string m_name;
    bool m_bSlot = false;
};

const char kAccessList[] = "system.posix_acl_access";

/* The names of the file's extended attributes, each NUL-terminated; empty where the file
 * system keeps none. */
bool AttributeNames(int fd, std::string &names) {
    for (;;) {
        ssize_t n = flistxattr(fd, nullptr, 0);
        if (n < 0 && (errno == ENOTSUP || errno == ENOSYS)) {
            names.clear();
            return true;
        }
        if (n < 0)
            return false;
        names.resize(static_cast<size_t>(n));
        n = flistxattr(fd, &names[0], names.size());
        if (n >= 0) {
            names.resize(static_cast<size_t>(n));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

bool AttributeValue(int fd, const char *pszName, std::string &value) {
    for (;;) {
        ssize_t n = fgetxattr(fd, pszName, nullptr, 0);
        if (n < 0)
            return false;
        value.resize(static_cast<size_t>(n));
        n = fgetxattr(fd, pszName, &value[0], value.size());
        if (n >= 0) {
            value.resize(static_cast<size_t>(n));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

bool HasAttribute(const std::string &names, const char *pszName) {
    for (size_t at = 0; at < names.size(); at += std::strlen(&names[at]) + 1)
        if (std::strcmp(&names[at], pszName) == 0)
            return true;
    return false;
}

/*
 * Gives the new file every extended attribute of the old one, and takes away
 * any it has that the old one has not (such as an access list inherited from
 * the folder's default): one that cannot be given or taken fails the save,
 * since it may decide who reads or writes the file.
 */
bool CopyAttributes(int fromFd, int toFd, Failure &failure) {
    std::string from, to, value, present;
    if (!AttributeNames(fromFd, from) || !AttributeNames(toFd, to))
        return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot list its extended attributes",
                          errno);
    for (size_t at = 0; at < to.size(); at += std::strlen(&to[at]) + 1)
        if (!HasAttribute(from, &to[at]) && fremovexattr(toFd, &to[at]) != 0)
            return SystemFail(failure, SETTINGSFILE_E_WRITE,
                              std::string("cannot take the extended attribute ") + &to[at] +
                                  " from the new file",
                              errno);
    for (size_t at = 0; at < from.size(); at += std::strlen(&from[at]) + 1) {
        const char *pszName = &from[at];
        if (!AttributeValue(fromFd, pszName, value))
            return SystemFail(failure, SETTINGSFILE_E_WRITE,
                              std::string("cannot read its extended attribute ") + pszName, errno);
        if (HasAttribute(to, pszName) && AttributeValue(toFd, pszName, present) && present == value)
            continue;
        if (fsetxattr(toFd, pszName, value.data(), value.size(), 0) != 0)
            return SystemFail(
                failure, SETTINGSFILE_E_WRITE,
                std::string("cannot give the new file its extended attribute ") + pszName, errno);
    }
    return true;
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

/*
 * Whether a lock file may be the lock of a writer of the file as it is now: one of root's or
 * the file's owner's, one in the file's group where the group may write the file (only a
 * member can give it that group), or any where everyone may write the file. Other writers
 * (through an access list) are refused before they save, so no lock of theirs need be waited
 * for. Every writer judges a lock file alike, and a writer whose own lock file the file as it
 * has read does not trust lets it go and takes the lock anew.
 */
bool Trusted(const struct stat &lock, const struct stat &file) {
    return lock.st_uid == 0 || lock.st_uid == file.st_uid || (file.st_mode & S_IWOTH) != 0 ||
           ((file.st_mode & S_IWGRP) != 0 && lock.st_gid == file.st_gid);
}

/* root may write anything; it still leaves a file nobody may write alone. */
bool MayWrite(int dirFd, const std::string &name, const struct stat &file) {
    return geteuid() == 0 ? (file.st_mode & 0222) != 0
                          : faccessat(dirFd, name.c_str(), W_OK, AT_EACCESS) == 0;
}

/* What TakeOver returns for a failure already recorded. */
int Refused(bool) {
    return -1;
}

/* "user 4330 (name)", or "user 4330" where the name is unknown. */
std::string UserOf(uid_t uid) {
    std::string user = "user " + std::to_string(uid);
    struct passwd entry, *pEntry = nullptr;
    char buffer[1024];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &pEntry) == 0 && pEntry != nullptr)
        user += std::string(" (") + pEntry->pw_name + ")";
    return user;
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
    int dirFd = -1;       /* the folder of the file, opened once */
    std::string shown;    /* how messages name that folder: "" or a path ending in '/' */
    std::string name;     /* the file's name in it */
    std::string lockName; /* name + ".lock", or shortened to fit */
    std::string lockPath; /* shown + lockName */
    int lockFd = -1;      /* open and flocked while the file is held */
    int readFd = -1;      /* the file read, kept open so that no other file can take its inode */
    struct stat read {};  /* the file as it was read */
    bool bSaved = false;

    ~State() {
        Unlock();
        if (dirFd >= 0)
            close(dirFd);
    }

    /* Lets the file go: the lock file goes while still ours under the lock (a waiting writer
     * finds the name gone and makes its own), and the file read is closed. */
    void Unlock() {
        if (lockFd >= 0) {
            struct stat held, named;
            if (fstat(lockFd, &held) == 0 &&
                fstatat(dirFd, lockName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                SameFile(held, named))
                unlinkat(dirFd, lockName.c_str(), 0);
            close(lockFd);
            lockFd = -1;
        }
        if (readFd >= 0)
            close(readFd);
        readFd = -1;
    }

    /*
     * Follows the file's own symbolic links from the folder opened, each relative to the
     * folder it is in, and opens the folder of the file they name: st is then that file's.
     */
    bool Resolve(struct stat &st, Failure &failure) {
        for (int nLinks = 0;; ++nLinks) {
            if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return SystemFail(failure, SETTINGSFILE_E_READ, "cannot read", errno);
            if (!S_ISLNK(st.st_mode))
                return true;
            if (nLinks == 40)
                return SystemFail(failure, SETTINGSFILE_E_READ, "cannot read", ELOOP);
            std::string target(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : PATH_MAX,
                               '\0');
            ssize_t n = readlinkat(dirFd, name.c_str(), &target[0], target.size());
            if (n < 0 || static_cast<size_t>(n) == target.size())
                return SystemFail(failure, SETTINGSFILE_E_READ, "cannot read",
                                  n < 0 ? errno : ENAMETOOLONG);
            target.resize(static_cast<size_t>(n));
            size_t slash = target.rfind('/');
            if (slash != std::string::npos) {
                std::string folder = slash == 0 ? "/" : target.substr(0, slash);
                int fd = openat(dirFd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (fd < 0)
                    return SystemFail(failure, SETTINGSFILE_E_READ, "cannot read", errno);
                close(dirFd);
                dirFd = fd;
                shown = (target[0] == '/' ? "" : shown) + target.substr(0, slash + 1);
                target.erase(0, slash + 1);
            }
            name = target.empty() ? "." : target;
        }
    }

    /*
     * Takes the lock on the lock file, opened for reading only: a lock needs no
     * write access, so every user who may write the file can wait on it. A
     * lock won on a file that is no longer under that name (a writer before us
     * removed it) is let go and the next one tried. A lock file this user
     * cannot open may be held all the same, so it is never taken for a free
     * one: this user's own is made readable again, another writer's waited for
     * until it goes. What no writer would make there (a link, a lock file
     * another user left who may not write the file) is replaced, never
     * followed; a second name of another file is removed once won; what is no
     * file at all is refused at once.
     */
    bool Lock(uint32_t nWaitMilliseconds, struct stat file, Failure &failure) {
        long long deadline = NowMilliseconds() + nWaitMilliseconds;
        bool bMadeReadable = false;
        for (;;) {
            /* Each lock file is judged by the file as it is now. */
            struct stat now;
            if (fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(now.st_mode))
                file = now;
            struct stat held;
            if (fstatat(dirFd, lockName.c_str(), &held, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT)
                    return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot lock " + lockPath,
                                      errno);
                if (!MakeLockFile(file, failure))
                    return false;
                continue;
            }
            if (!S_ISREG(held.st_mode) && !S_ISLNK(held.st_mode))
                return Fail(failure, SETTINGSFILE_E_WRITE,
                            ": cannot lock it: " + lockPath + " is " + KindOf(held.st_mode) +
                                ", not a lock file; remove it to change the file");
            bool bOwn = held.st_uid == geteuid();
            if (S_ISLNK(held.st_mode) || (!bOwn && !Trusted(held, file))) {
                int nTaken = TakeOver(held, file, failure);
                if (nTaken != 0)
                    return nTaken > 0;
                continue;
            }
            int fd = openat(dirFd, lockName.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0 && (errno == ENOENT || errno == ELOOP))
                continue; /* gone, or a link now: looked at again */
            if (fd < 0 && errno == EACCES && bOwn && !bMadeReadable) {
                /* Were the name swapped for a link meanwhile, what it names would gain only
                 * read access for its owner, this user. */
                bMadeReadable = true;
                if (fchmodat(dirFd, lockName.c_str(), (held.st_mode & 0777) | S_IRUSR, 0) != 0 &&
                    errno != ENOENT)
                    return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot lock " + lockPath,
                                      errno);
                continue;
            }
            if (fd < 0 && errno == EACCES) {
                if (NowMilliseconds() >= deadline)
                    return Fail(failure, SETTINGSFILE_E_BUSY,
                                ": cannot lock it: " + lockPath + " is " + UserOf(held.st_uid) +
                                    "'s, and this user may not open it to wait for it; if no "
                                    "one is changing the file, remove " +
                                    lockPath);
                Pause(10);
                continue;
            }
            if (fd < 0)
                return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot lock " + lockPath, errno);
            while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
                if (errno != EWOULDBLOCK && errno != EINTR) {
                    int nError = errno;
                    close(fd);
                    return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot lock " + lockPath,
                                      nError);
                }
                if (NowMilliseconds() >= deadline) {
                    close(fd);
                    failure = Busy(lockPath, nWaitMilliseconds);
                    return false;
                }
                Pause(10);
            }
            /* Won: ours only if the name still stands for the very file flocked. */
            struct stat named;
            if (fstat(fd, &held) != 0 ||
                fstatat(dirFd, lockName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                !SameFile(held, named) || (held.st_uid != geteuid() && !Trusted(held, file))) {
                close(fd);
                continue;
            }
            /* A second name of another file is no lock file; it is removed only once won,
             * since a lock file being linked in has two names for a moment. */
            if (!S_ISREG(held.st_mode) || held.st_nlink != 1) {
                int nGone = unlinkat(dirFd, lockName.c_str(), 0);
                int nError = errno;
                close(fd);
                if (nGone != 0)
                    return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot replace " + lockPath,
                                      nError);
                continue;
            }
            lockFd = fd;
            return true;
        }
    }

    /*
     * Puts a lock file of this writer's, already flocked, in the place of
     * judged (a link, or an untrusted lock file), whether or not anyone holds
     * that: the two are exchanged in one rename, and only if what came out is
     * judged is it removed. If another writer put its own lock there first,
     * that one is exchanged back before anyone could take this one, so that
     * two writers never hold two lock files (but for a SIGKILL between the two
     * exchanges of a takeover that lost such a race: the other signals wait
     * until both are made). 1 when the lock is this writer's, 0 to look again,
     * -1 on failure.
     */
    int TakeOver(const struct stat &judged, const struct stat &file, Failure &failure) {
        Fresh lock(dirFd, lockName);
        if (lock.Fd() < 0 || !Prepared(lock.Fd(), file) || !lock.Named(lockName) ||
            flock(lock.Fd(), LOCK_EX | LOCK_NB) != 0)
            return Refused(SystemFail(failure, SETTINGSFILE_E_WRITE,
                                      "cannot make the lock file " + lockPath, errno));
        StopSignalsHeld stops; /* the steps below are not cut apart by a signal that is caught */
        if (renameat2(dirFd, lock.Name().c_str(), dirFd, lockName.c_str(), RENAME_EXCHANGE) != 0) {
            if (errno == ENOENT)
                return 0;
            if (errno != EPERM && errno != EACCES)
                return Refused(
                    SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot replace " + lockPath, errno));
            std::string what = S_ISLNK(judged.st_mode)
                                   ? "a symbolic link"
                                   : UserOf(judged.st_uid) + "'s, who may not write the file";
            return Refused(Fail(failure, SETTINGSFILE_E_WRITE,
                                ": cannot lock it: " + lockPath + " is " + what +
                                    ", and this user may not replace it in this folder; remove "
                                    "it (its owner, the folder's owner or root may) to change "
                                    "the file"));
        }
        struct stat displaced;
        if (fstatat(dirFd, lock.Name().c_str(), &displaced, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(displaced, judged) && displaced.st_uid == judged.st_uid &&
            (displaced.st_mode & S_IFMT) == (judged.st_mode & S_IFMT)) {
            unlinkat(dirFd, lock.Name().c_str(), 0);
            lockFd = lock.Release();
            return 1;
        }
        if (renameat2(dirFd, lock.Name().c_str(), dirFd, lockName.c_str(), RENAME_EXCHANGE) != 0)
            return Refused(
                SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot put back " + lockPath, errno));
        return 0;
    }

    bool Savable(Failure &failure) const;
    void RemoveLeftovers() const;

    /* Splits path into the folder it names (returned), the folder as messages show it, and
     * the file's name in it. */
    std::string Place(const std::string &path) {
        size_t slash = path.rfind('/');
        shown = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        name = slash == std::string::npos ? path : path.substr(slash + 1);
        return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    }

    /*
     * The new text is in its place (how: "renamed" or "linked"): the save is
     * done, and the folder is flushed so that its new entry survives a crash. A
     * failed flush is told as such, never as a file left unchanged.
     */
    bool Committed(const char *pszHow, Failure &failure) {
        bSaved = true;
        if (fsync(dirFd) == 0)
            return true;
        return Fail(failure, SETTINGSFILE_E_WRITE,
                    " holds the new text (" + std::string(pszHow) +
                        " into its place), but its folder could not be flushed: " +
                        std::string(std::strerror(errno)) + "; the save may not survive a crash");
    }

    /* Whether the name is still free for a new file. */
    bool Free(Failure &failure) const {
        struct stat there;
        if (fstatat(dirFd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0)
            return Fail(failure, SETTINGSFILE_E_EXISTS, " is there already: not replaced");
        return errno == ENOENT ||
               SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot make it", errno);
    }

    /*
     * Gives a lock file being made the file's owner and group where this user
     * may (root may), and read access for exactly those who may write the
     * file: its owner, its group where the group may write it, everyone where
     * everyone may.
     */
    static bool Prepared(int fd, const struct stat &file) {
        if (geteuid() == 0) {
            if (fchown(fd, file.st_uid, file.st_gid) != 0)
                return false;
        } else {
            int nKept = fchown(fd, static_cast<uid_t>(-1), file.st_gid);
            (void)nKept; /* a group this user is not in stays the user's own */
        }
        struct stat made;
        if (fstat(fd, &made) != 0)
            return false;
        bool bInGroup = made.st_gid == file.st_gid;
        mode_t mode = S_IRUSR | (bInGroup && (file.st_mode & S_IWGRP) ? S_IRGRP : 0) |
                      (file.st_mode & S_IWOTH ? S_IROTH : 0);
        return fchmod(fd, mode) == 0;
    }

    /* Puts a lock file in place, whole at once: made apart, then linked in under its name.
     * One that another writer linked in first serves as well. */
    bool MakeLockFile(const struct stat &file, Failure &failure) {
        Fresh lock(dirFd, lockName);
        if (lock.Fd() < 0 || !Prepared(lock.Fd(), file) ||
            (!lock.LinkAs(lockName.c_str()) && errno != EEXIST))
            return SystemFail(failure, SETTINGSFILE_E_WRITE,
                              "cannot make the lock file " + lockPath, errno);
        return true;
    }
};

StoredFile::StoredFile() : m_pState(new State) {}

StoredFile::~StoredFile() = default;

bool StoredFile::Begin(const std::string &path, uint32_t nWaitMilliseconds, std::string &text,
                       Failure &failure) {
    State &state = *m_pState;
    /* The folder is opened once, as the path names it; every later step is made from it, so
     * a folder on the path swapped for a link meanwhile sends nothing elsewhere. */
    std::string folder = state.Place(path);
    if (state.name.empty())
        state.name = ".";
    state.dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (state.dirFd < 0)
        return SystemFail(failure, SETTINGSFILE_E_READ, "cannot read", errno);

    /* What the file is, before any lock file is made beside it. */
    struct stat st;
    if (!state.Resolve(st, failure))
        return false;
    if (!IsRegular(st.st_mode, failure))
        return false;
    state.lockName = LockNameOf(state.name);
    state.lockPath = state.shown + state.lockName;
    for (int nRound = 0;; ++nRound) {
        if (!MayWrite(state.dirFd, state.name, st))
            return Fail(failure, SETTINGSFILE_E_READ_ONLY, " is read-only");
        if (!state.Lock(nWaitMilliseconds, st, failure))
            return false;
        state.readFd = OpenToRead(state.dirFd, state.name.c_str(), O_NOFOLLOW);
        if (state.readFd < 0)
            return SystemFail(failure, SETTINGSFILE_E_READ, "cannot read", errno);
        if (fstat(state.readFd, &state.read) != 0)
            return SystemFail(failure, SETTINGSFILE_E_READ, "cannot read", errno);
        if (!ReadOpen(state.readFd, state.read, text, failure))
            return false;
        /* Under the lock the file as read decides: a writer before may have saved it, and
         * so taken it over, since it was first looked at. */
        if (!MayWrite(state.dirFd, state.name, state.read))
            return Fail(failure, SETTINGSFILE_E_READ_ONLY, " is read-only");
        if (!state.Savable(failure))
            return false;
        struct stat held;
        if (fstat(state.lockFd, &held) == 0 && Trusted(held, state.read))
            return true;
        /* Made for the file as it was: the file's other writers would not wait for it. */
        if (nRound == 2)
            return Fail(failure, SETTINGSFILE_E_BUSY,
                        ": cannot lock it: the file changed hands each time " + state.lockPath +
                            " was taken; try again");
        state.Unlock();
        st = state.read;
    }
}

/*
 * Refuses, before any change is made, a file a save could only split or hand
 * over: one of several names (the others would keep the old text), or one
 * whose access list another user's save would turn against its owner.
 */
bool StoredFile::State::Savable(Failure &failure) const {
    if (read.st_nlink > 1)
        return Fail(failure, SETTINGSFILE_E_READ_ONLY,
                    " has " + std::to_string(read.st_nlink) +
                        " names (hard links), and a save would leave the others with the old "
                        "text: not changed; to change this name alone, copy the file and move "
                        "the copy over it first");
    bool bOwnerKept = geteuid() == 0 || geteuid() == read.st_uid;
    std::string names;
    if (!bOwnerKept && AttributeNames(readFd, names) && HasAttribute(names, kAccessList))
        return Fail(failure, SETTINGSFILE_E_READ_ONLY,
                    " has an access list, which would pass to this user with the file: not "
                    "changed; its owner or root may change it");
    return true;
}

/*
 * Removes what writers no longer running left in the folder, and only what it
 * can tell is such: a regular file of one name, this user's or the file's
 * owner's, named as a temporary of the file or of its lock file by a process
 * that no longer runs. Done under the lock, while no running writer makes a
 * temporary of the new text.
 */
void StoredFile::State::RemoveLeftovers() const {
    int fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *pFolder = fd >= 0 ? fdopendir(fd) : nullptr;
    if (pFolder == nullptr) {
        if (fd >= 0)
            close(fd);
        return;
    }
    while (const struct dirent *pEntry = readdir(pFolder)) {
        std::string entry = pEntry->d_name;
        long nPid = TemporaryOf(entry, name);
        if (nPid == 0)
            nPid = TemporaryOf(entry, lockName);
        if (nPid == 0 || nPid == getpid() || kill(static_cast<pid_t>(nPid), 0) == 0 ||
            errno != ESRCH)
            continue;
        struct stat st;
        if (fstatat(dirFd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_nlink == 1 && (st.st_uid == geteuid() || st.st_uid == read.st_uid))
            unlinkat(dirFd, entry.c_str(), 0);
    }
    closedir(pFolder);
}

bool StoredFile::Replace(NewText &content, Failure &failure) {
    State &state = *m_pState;
    if (state.lockFd < 0 || state.bSaved)
        return Fail(failure, SETTINGSFILE_E_ARGUMENT, ": not held for update");
    state.RemoveLeftovers();
    Fresh text(state.dirFd, state.name);
    int fd = text.Fd();
    if (fd < 0)
        return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot make the new file", errno);
    if (!WriteAll(fd, content, failure))
        return false;

    /* The owner and the group first, while no one but the writer may open the file; then
     * the attributes, the access list among them, the flush and the name; the mode last,
     * just before the rename, so that a writer killed before it leaves a temporary only
     * the file's owner may read. */
    const struct stat &old = state.read;
    struct stat now;
    if (fstat(fd, &now) != 0)
        return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot write the new text", errno);
    if (now.st_uid != old.st_uid) {
        /* root hands the file over: the new owner may not open it before it has its mode. */
        if (geteuid() == 0 && (fchmod(fd, 0) != 0 || fchown(fd, old.st_uid, old.st_gid) != 0))
            return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot give the new file its owner",
                              errno);
    }
    if (now.st_gid != old.st_gid) {
        /* Another user's file shared through its group stays in that group where it may;
         * where not, the new file is the writer's, as an editor's would be. */
        int nKept = fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        (void)nKept;
    }
    if (!CopyAttributes(state.readFd, fd, failure))
        return false;
    if (fsync(fd) != 0)
        return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot flush the new text", errno);
    if (!text.Named(state.name))
        return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot put the new text in its place",
                          errno);
    if (fstat(fd, &now) != 0)
        return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot write the new text", errno);
    /* As chown(2) does: a file that changes hands loses its set-id bits. A group the file
     * could not keep gets no more than everyone has. */
    mode_t mode = old.st_mode & 07777;
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid)
        mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    if (now.st_gid != old.st_gid)
        mode = (mode & ~static_cast<mode_t>(070)) | (mode & (mode & 07) << 3);
    if (fchmod(fd, mode) != 0)
        return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot give the new file its mode",
                          errno);

    /* As late as may be: a program that takes no lock may have replaced the file or written
     * into it. One that writes between this look and the rename is not seen; nothing in the
     * system closes that gap. */
    struct stat named, current;
    if (fstatat(state.dirFd, state.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(named.st_mode) || !SameFile(named, old))
        return Fail(failure, SETTINGSFILE_E_CHANGED,
                    " was replaced by another file since it was read: not saved");
    if (fstat(state.readFd, &current) != 0 || !Unchanged(current, old))
        return Fail(failure, SETTINGSFILE_E_CHANGED,
                    " was changed by another program since it was read: not saved");
    if (!text.RenameTo(state.name))
        return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot put the new text in its place",
                          errno);
    /* The rename itself, and the new file's mode with it, reach the disk with the folder. */
    return state.Committed("renamed", failure);
}

bool StoredFile::BeginNew(const std::string &path, uint32_t nWaitMilliseconds, Failure &failure) {
    State &state = *m_pState;
    /* The folder is opened once, as the path names it, as for a file that is there. */
    std::string folder = state.Place(path);
    if (state.name.empty() || state.name == "." || state.name == "..")
        return Fail(failure, SETTINGSFILE_E_WRITE, ": cannot make it: it names no file");
    state.dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (state.dirFd < 0)
        return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot open its folder " + folder, errno);
    if (!state.Free(failure))
        return false;
    state.lockName = LockNameOf(state.name);
    state.lockPath = state.shown + state.lockName;
    /* The lock file of a file no one else can write yet: its writer's alone to wait on. */
    struct stat none {};
    none.st_mode = S_IFREG | S_IWUSR;
    none.st_uid = geteuid();
    none.st_gid = getegid();
    return state.Lock(nWaitMilliseconds, none, failure) && state.Free(failure);
}

bool StoredFile::Create(NewText &content, Failure &failure) {
    State &state = *m_pState;
    if (state.lockFd < 0 || state.bSaved)
        return Fail(failure, SETTINGSFILE_E_ARGUMENT, ": not held for update");
    state.RemoveLeftovers();
    Fresh text(state.dirFd, state.name, 0666);
    int fd = text.Fd();
    if (fd < 0)
        return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot make the new file", errno);
    if (!WriteAll(fd, content, failure))
        return false;
    if (fsync(fd) != 0)
        return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot flush the new text", errno);
    /* Linked in, never renamed: a file another program made meanwhile stays as it is. */
    if (!text.LinkAs(state.name.c_str())) {
        if (errno == EEXIST)
            return Fail(failure, SETTINGSFILE_E_EXISTS,
                        " was made by another program meanwhile: not saved");
        return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot put the new text in its place",
                          errno);
    }
    /* The new name reaches the disk with the folder, as a save's rename does. */
    return state.Committed("linked", failure);
}

} // namespace settingsfile_impl
