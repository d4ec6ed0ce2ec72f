/* settingsfile/stored_file_posix.cpp - reading, locking and replacing a settings file on POSIX. */
#include "stored_file.h"

#include "settingsfile/settingsfile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

/*
 * Writers take turns through an exclusive flock on "<file>.lock" beside the
 * file, a lock file that holds no text: anyone who may write the file may
 * open it to wait on it, and no one else. The new text goes to a fresh inode
 * of the writer's alone (unnamed where the file system allows it, else a
 * temporary of mode 0600), which gets the file's owner and group, its
 * extended attributes (the access list among them) and last its mode, and is
 * then renamed over the file. Every step after the path's one resolution is
 * made relative to the folder opened then, so a name swapped for a link
 * later cannot send the write anywhere else; and just before the rename the
 * name must still refer to the file that was read, unchanged.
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
        ssize_t n = write(fd, content.data() + done, content.size() - done);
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

/* A write that restores the size and the modification time still moves the change time,
 * which no program may set. */
bool Unchanged(const struct stat &now, const struct stat &read) {
    return SameFile(now, read) && now.st_size == read.st_size &&
           now.st_mtim.tv_sec == read.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == read.st_mtim.tv_nsec &&
           now.st_ctim.tv_sec == read.st_ctim.tv_sec && now.st_ctim.tv_nsec == read.st_ctim.tv_nsec;
}

/*
 * While a save's temporary has a name, SIGTERM, SIGINT and SIGHUP first
 * remove it and then take the course they had before (the handler restores
 * it and raises the signal again). One save at a time holds the slot; a save
 * on another thread meanwhile goes without, its temporary still the
 * writer's alone.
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

/* A fresh inode in the folder for the new text or a lock file, open to the writer alone: no
 * name at all where the file system can link one in later, else a new name of mode 0600
 * (in tempName). */
class Fresh {
public:
    Fresh(int dirFd, const std::string &forName) : m_dirFd(dirFd) {
        /* An unnamed file is linked in through /proc, or by root without it. */
        bool bLinkable = geteuid() == 0 || access("/proc/self/fd", X_OK) == 0;
        if (bLinkable)
            m_fd = openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        for (unsigned n = 0; m_fd < 0 && n < 100; ++n) {
            std::string name =
                "." + forName + "." + std::to_string(getpid()) + "." + std::to_string(n) + ".tmp";
            m_fd = openat(dirFd, name.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
            if (m_fd >= 0) {
                Name(name);
            } else if (errno != EEXIST) {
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

    /* Gives an unnamed file a temporary name (to be renamed); a named one has one. */
    bool Named(const std::string &forName) {
        if (!m_name.empty())
            return true;
        /* Under the lock no live writer has this name: one a killed one left is stale. */
        std::string name = "." + forName + "." + std::to_string(getpid()) + ".new";
        unlinkat(m_dirFd, name.c_str(), 0);
        if (!LinkAs(name.c_str()))
            return false;
        Name(name);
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

private:
    void Name(const std::string &name) {
        m_name = name;
        if (name.size() >= sizeof g_szCleanupName || g_bSlotTaken.exchange(true))
            return;
        m_bSlot = true;
        std::memcpy(g_szCleanupName, name.c_str(), name.size() + 1);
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
    bool bSaved = false;

    ~State() {
        if (lockFd >= 0) {
            /* Still ours under the lock: a waiting writer finds the name gone and makes its
             * own. */
            struct stat held, named;
            if (fstat(lockFd, &held) == 0 &&
                fstatat(dirFd, lockName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                SameFile(held, named))
                unlinkat(dirFd, lockName.c_str(), 0);
            close(lockFd);
        }
        if (readFd >= 0)
            close(readFd);
        if (dirFd >= 0)
            close(dirFd);
    }

    /*
     * Takes the lock on "<name>.lock", opened for reading only: a lock needs no
     * write access, so every user who may write the file can wait on it. A
     * lock won on a file that is no longer under that name (a writer before us
     * removed it) is let go and the next one tried. What no writer would make
     * there is removed (a link, a file this user cannot open, a second name of
     * another file once won) or, being no file at all, refused at once.
     */
    bool Lock(uint32_t nWaitMilliseconds, const struct stat &file, const std::string &path,
              Failure &failure) {
        const std::string lockPath = path + ".lock";
        long long deadline = NowMilliseconds() + nWaitMilliseconds;
        for (;;) {
            struct stat held;
            if (fstatat(dirFd, lockName.c_str(), &held, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT)
                    return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot lock " + lockPath,
                                      errno);
                if (!MakeLockFile(file, lockPath, failure))
                    return false;
                continue;
            }
            if (!S_ISREG(held.st_mode) && !S_ISLNK(held.st_mode))
                return Fail(failure, SETTINGSFILE_E_WRITE,
                            ": cannot lock it: " + lockPath + " is " + KindOf(held.st_mode) +
                                ", not a lock file; remove it to change the file");
            bool bLink = S_ISLNK(held.st_mode);
            int fd = bLink ? -1
                           : openat(dirFd, lockName.c_str(),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0 && !bLink && errno == ENOENT)
                continue;
            if (fd < 0 && !bLink && errno != EACCES && errno != ELOOP)
                return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot lock " + lockPath, errno);
            if (fd < 0) {
                /* Never followed, never left in the way. */
                if (unlinkat(dirFd, lockName.c_str(), 0) != 0 && errno != ENOENT)
                    return SystemFail(failure, SETTINGSFILE_E_WRITE,
                                      "cannot replace " + lockPath +
                                          ", which is a link or a file this user cannot open",
                                      errno);
                continue;
            }
            while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
                if (errno != EWOULDBLOCK && errno != EINTR) {
                    int nError = errno;
                    close(fd);
                    return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot lock " + lockPath,
                                      nError);
                }
                if (NowMilliseconds() >= deadline) {
                    close(fd);
                    failure = Busy(path, nWaitMilliseconds);
                    return false;
                }
                Pause(10);
            }
            struct stat named;
            if (fstat(fd, &held) != 0 ||
                fstatat(dirFd, lockName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                !SameFile(held, named)) {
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

    bool Savable(Failure &failure) const;

    /*
     * Puts a lock file in place, whole at once: made apart, in the file's group,
     * readable by whoever may write the file (its owner, its group where the
     * group may write it, everyone where everyone may), then linked in under its
     * name. One that another writer linked in first serves as well.
     */
    bool MakeLockFile(const struct stat &file, const std::string &lockPath, Failure &failure) {
        Fresh lock(dirFd, lockName);
        if (lock.Fd() < 0)
            return SystemFail(failure, SETTINGSFILE_E_WRITE,
                              "cannot make the lock file " + lockPath, errno);
        struct stat made;
        bool bInGroup = fchown(lock.Fd(), static_cast<uid_t>(-1), file.st_gid) == 0 ||
                        (fstat(lock.Fd(), &made) == 0 && made.st_gid == file.st_gid);
        mode_t mode = S_IRUSR | (bInGroup && (file.st_mode & S_IWGRP) ? S_IRGRP : 0) |
                      (file.st_mode & S_IWOTH ? S_IROTH : 0);
        if (fchmod(lock.Fd(), mode) != 0)
            return SystemFail(failure, SETTINGSFILE_E_WRITE,
                              "cannot make the lock file " + lockPath, errno);
        if (!lock.LinkAs(lockName.c_str()) && errno != EEXIST)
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
    if (!IsRegular(st.st_mode, failure))
        return false;
    /* root may write anything; it still leaves a file nobody may write alone. */
    bool bReadOnly = geteuid() == 0
                         ? (st.st_mode & 0222) == 0
                         : faccessat(state.dirFd, state.name.c_str(), W_OK, AT_EACCESS) != 0;
    if (bReadOnly)
        return Fail(failure, SETTINGSFILE_E_READ_ONLY, " is read-only");

    if (!state.Lock(nWaitMilliseconds, st, path, failure))
        return false;
    state.readFd = OpenToRead(state.dirFd, state.name.c_str(), O_NOFOLLOW);
    if (state.readFd < 0)
        return SystemFail(failure, SETTINGSFILE_E_READ, "cannot read", errno);
    if (fstat(state.readFd, &state.read) != 0)
        return SystemFail(failure, SETTINGSFILE_E_READ, "cannot read", errno);
    if (!ReadOpen(state.readFd, state.read, text, failure))
        return false;
    return state.Savable(failure);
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

bool StoredFile::Replace(const std::string &content, Failure &failure) {
    State &state = *m_pState;
    if (state.lockFd < 0 || state.bSaved)
        return Fail(failure, SETTINGSFILE_E_ARGUMENT, ": not held for update");
    Fresh text(state.dirFd, state.name);
    int fd = text.Fd();
    if (fd < 0)
        return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot make the new file", errno);
    if (!WriteAll(fd, content, failure))
        return false;

    /* The owner and the group first, while no one but the writer may open the file; then
     * the attributes, the access list among them; the mode last. */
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
    if (fsync(fd) != 0)
        return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot flush the new text", errno);
    if (!text.Named(state.name))
        return SystemFail(failure, SETTINGSFILE_E_WRITE, "cannot put the new text in its place",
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
    state.bSaved = true;
    /* The rename itself reaches the disk with the folder. */
    fsync(state.dirFd);
    return true;
}

} // namespace settingsfile_impl
