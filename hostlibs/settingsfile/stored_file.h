/* settingsfile/stored_file.h - the file on disk: read it, hold it for update, replace it. */
#ifndef HOSTLIBS_SETTINGSFILE_STORED_FILE_H
#define HOSTLIBS_SETTINGSFILE_STORED_FILE_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

namespace settingsfile_impl {

/* Why a step failed: a status and the words that follow the file's name. */
struct Failure {
    int32_t status = 0;
    std::string what; /* e.g. ": cannot read: No such file or directory", " is read-only" */
};

/* Sets failure to status and what; false, for the caller to return. */
bool Fail(Failure &failure, int32_t status, const std::string &what);

/* Why a writer gave up waiting for the lock another process holds on lockPath. */
Failure Busy(const std::string &lockPath, uint32_t nWaitMilliseconds);

/* What is said of a text over SETTINGSFILE_MAX_BYTES: "larger than a settings file may be". */
std::string TooLarge();

/* Reads the whole regular file at path, of at most SETTINGSFILE_MAX_BYTES. */
bool ReadWhole(const std::string &path, std::string &text, Failure &failure);

/* Where the bytes of a new text go: the file being made. */
class Sink {
public:
    /* Writes all nBytes; false, with failure set, when they could not be written. */
    virtual bool Write(const char *pBytes, size_t nBytes, Failure &failure) = 0;

protected:
    ~Sink() = default;
};

/* The text a save writes, handed to the new file a piece at a time, so that a large file is
 * written without a second copy of it beside the one read. */
class NewText {
public:
    /* Writes the whole text to sink, in order; false when it could not (failure says why
     * when a write failed). */
    virtual bool WriteTo(Sink &sink, Failure &failure) = 0;

protected:
    ~NewText() = default;
};

/*
 * A file held for update: its path resolved once, its lock taken before it
 * is read and kept until the object ends, and its save made to the very file
 * that was read.
 */
class StoredFile {
public:
    StoredFile();
    ~StoredFile(); /* releases the lock; the lock file goes with it */
    StoredFile(const StoredFile &) = delete;
    StoredFile &operator=(const StoredFile &) = delete;

    /* Takes the lock (waiting up to nWaitMilliseconds), refuses a file the caller may not
     * write, and reads it. */
    bool Begin(const std::string &path, uint32_t nWaitMilliseconds, std::string &text,
               Failure &failure);
    /* Puts content in the file's place atomically; false leaves the file as it was. */
    bool Replace(NewText &content, Failure &failure);

    /* Takes the lock for a file at path that is not there yet (SETTINGSFILE_E_EXISTS when
     * anything is there, a link or a folder too). */
    bool BeginNew(const std::string &path, uint32_t nWaitMilliseconds, Failure &failure);
    /* Makes the file with content, whole at once and only while the name is still free. */
    bool Create(NewText &content, Failure &failure);

private:
    struct State;
    std::unique_ptr<State> m_pState;
};

} // namespace settingsfile_impl

#endif
