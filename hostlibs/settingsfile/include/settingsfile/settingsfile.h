/* settingsfile/settingsfile.h - parameters kept in a settings file: load it into settingsbook
 * sections, edit it as a host does, save it back. */
#ifndef SETTINGSFILE_SETTINGSFILE_H
#define SETTINGSFILE_SETTINGSFILE_H

#include <stddef.h>
#include <stdint.h>

#include "attrplug/host/host_api.h"

#if defined(SETTINGSFILE_BUILDING)
#define SETTINGSFILE_API HOSTLIB_EXPORT
#else
#define SETTINGSFILE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A settings file holds one section per parameter:
 *
 *     # a comment            ; also a comment
 *     [CustomerNote]         the parameter's name
 *     @id   = 3              its descriptor: id, type name, mode
 *     @type = Text
 *     @mode = 2
 *     Prompt = Note for the driver      an attribute of its settings section
 *     CurrentValue = "  two blanks either side  "
 *
 * Rules:
 * - A line is blank, a comment (first non-blank character '#' or ';'), a
 *   section header "[name]", a descriptor field "@field = value" or an
 *   attribute "key = value". Blanks are spaces and tabs. Lines end in LF or
 *   CR LF; each line keeps its own ending. A NUL byte or a CR inside a line
 *   is an error. A UTF-8 byte-order mark at the start is allowed and kept.
 * - Names and keys are 1 or more of A-Z a-z 0-9 _ . - and match without
 *   regard to ASCII letter case: a second [name] or a key given twice in a
 *   section is an error. Attributes keep the spelling they first had.
 * - Descriptor fields begin with '@', which no key can, so they never
 *   collide with an attribute: "@id" (required, a decimal 32-bit integer,
 *   unique in the file), "@type" (required, the type name, any value) and
 *   "@mode" (optional, a decimal 32-bit integer, 0 when absent).
 * - A value is the rest of the line after '=', without the blanks around it,
 *   byte for byte: '#', ';', '=' and quotes inside it are part of it, and an
 *   empty rest is the empty text. A value that begins with '"' is quoted: it
 *   must end with '"', and everything between the first and the last quote is
 *   the value exactly, blanks and further quotes included. There are no
 *   escapes and no continuation lines.
 * - A value that holds a CR or LF cannot be held, nor a key outside the key
 *   characters: saving refuses them.
 * - Only a regular file of at most SETTINGSFILE_MAX_BYTES is read.
 *
 * Saving writes every line as it was read, except attribute lines whose
 * value has changed in the section (rewritten as "<same key> = <value>",
 * quoted when the value begins or ends with a blank or begins with '"', or
 * when it was quoted before), attribute lines whose attribute the section no
 * longer holds (dropped), and attributes the section gained, which go after
 * the section's last field or attribute line. Comments and blank lines
 * survive. Added lines end as the file's first line does; a file whose last
 * line had no ending keeps none, whichever line is last after the edits.
 *
 * A file loaded for update is locked against other writers from before it is
 * read until it is closed: an advisory lock on "<file>.lock" beside it, which
 * the system releases when the process ends. Its save is atomic and goes to
 * the file that was read: its path is resolved once, at load (a symbolic
 * link is followed then, and stays a link), and a save that finds the name no
 * longer referring to that file, or the file written since by a program that
 * took no lock, refuses (SETTINGSFILE_E_CHANGED). On POSIX
 * systems the lock file holds no text: the new text goes to a new file only
 * the writer may open, which takes the old one's owner and group (where the
 * process may set them), its extended attributes and access list, and last
 * its permission bits (without the set-id bits when the owner changes), and
 * is then renamed over the file; a folder that cannot be flushed after the
 * rename is reported (SETTINGSFILE_E_WRITE, the message saying that the file
 * holds the new text). A save cut short leaves the file as it was;
 * while a named temporary exists, SIGTERM, SIGINT and SIGHUP remove it before
 * taking their course, and the next save removes what a writer no longer
 * running left. A file with several names, or with an access list
 * that another user's save would hand over, is refused at load
 * (SETTINGSFILE_E_READ_ONLY). A save that would make the file larger than
 * SETTINGSFILE_MAX_BYTES is refused before anything is written
 * (SETTINGSFILE_E_UNFIT). On Windows paths are UTF-8 (a path that is
 * not is refused) and may be longer than MAX_PATH; a file with several names
 * is refused too; the new text goes to ".<file>.<pid>.<n>.tmp", open to the
 * writer alone, with the file's access list and attributes from the start,
 * removed by the system however the writer ends until it is renamed over the
 * file in one step. While it is held the file is shared with readers but no
 * writer.
 */

/* Statuses; the settingsfile_error carries a message for each failure. */
enum {
    SETTINGSFILE_OK = 0,
    SETTINGSFILE_E_ARGUMENT = 16,  /* a null argument, or a file not loaded for update */
    SETTINGSFILE_E_READ = 17,      /* the file could not be read, is no regular file or too big */
    SETTINGSFILE_E_SYNTAX = 18,    /* a line is not valid; see nLine */
    SETTINGSFILE_E_DUPLICATE = 19, /* a name, key, field or id given twice; see nLine */
    SETTINGSFILE_E_MISSING = 20,   /* a section without @id or @type; see nLine */
    SETTINGSFILE_E_UNFIT = 21,     /* a name, key or value the format cannot hold, or too much */
    SETTINGSFILE_E_WRITE = 22,     /* saving: writing, flushing or renaming failed */
    SETTINGSFILE_E_NO_MEMORY = 23, /* settingsbook or the C heap had no room */
    SETTINGSFILE_E_NOT_FOUND = 24, /* no parameter, or no attribute, of that name */
    SETTINGSFILE_E_BUSY = 25,      /* another process kept the file locked past the wait */
    SETTINGSFILE_E_READ_ONLY = 26, /* the caller may not write the file, or not save it whole */
    SETTINGSFILE_E_CHANGED = 27,   /* saving: the file read was replaced or written since */
    SETTINGSFILE_E_EXISTS = 28     /* settingsfile_save_as: there is a file of that name */
};

/*
 * The largest file read (and saved): a settings file is text a person edits, and a loaded one
 * takes some 2.5 times its size in memory. A 64-bit process reads up to 512 MiB; a 32-bit one,
 * whose whole address space is 2 to 4 GiB and fragmented by the host's own libraries, 256 MiB.
 */
#if UINTPTR_MAX > 0xFFFFFFFFu
#define SETTINGSFILE_MAX_BYTES (512u * 1024u * 1024u)
#else
#define SETTINGSFILE_MAX_BYTES (256u * 1024u * 1024u)
#endif

/* What went wrong, in one line fit for a person. */
typedef struct settingsfile_error {
    int32_t status;
    uint32_t nLine;      /* the offending line, counted from 1; 0 when none applies */
    char szMessage[512]; /* "<file>:<line>: <what>" or "<file>: <what>", no newline */
} settingsfile_error;

/*
 * A loaded file; its sections live in settingsbook until the file is closed. A parameter's
 * section is made from its lines when settingsfile_at first gives the parameter (so a host
 * that works on one parameter of a large file copies no other into settingsbook); until then
 * the lines are what a save writes, and again once the host lets it go (settingsfile_release).
 * So settingsfile_at changes the file too: one thread at a time works with a file.
 */
typedef struct settingsfile settingsfile;

/* One parameter of a loaded file. The texts belong to the file and stay valid until it changes
 * or the parameter is let go (settingsfile_release). */
typedef struct settingsfile_param {
    const char *pszName; /* as written in its header */
    uint32_t hSection;   /* its settingsbook section */
    int32_t nId;         /* @id */
    const char *pszType; /* @type */
    int32_t nMode;       /* @mode, 0 when absent */
    uint32_t nLine;      /* line of its header */
} settingsfile_param;

/*
 * Reads and parses the file at pszPath, whose parameters each get a section.
 * On success *ppFile is the file; on failure it is null, nothing is left in
 * settingsbook and pError (when not null) says why. A file loaded this way
 * cannot be saved.
 */
SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_load(const char *pszPath, settingsfile **ppFile,
                                                        settingsfile_error *pError);

/*
 * The same for a change: first takes the file's lock, waiting up to
 * nWaitMilliseconds for another process to release it (SETTINGSFILE_E_BUSY
 * after that), and refuses a file the caller may not write
 * (SETTINGSFILE_E_READ_ONLY). The lock is held until settingsfile_close.
 */
SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_load_for_update(const char *pszPath,
                                                                   uint32_t nWaitMilliseconds,
                                                                   settingsfile **ppFile,
                                                                   settingsfile_error *pError);

/* The same from nBytes (at most SETTINGSFILE_MAX_BYTES) of text in memory; pszName names it in
 * messages. It cannot be saved. */
SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_parse(const char *pText, size_t nBytes,
                                                         const char *pszName, settingsfile **ppFile,
                                                         settingsfile_error *pError);

/* Removes the file's sections from settingsbook, releases its lock and frees it; null does
 * nothing. */
SETTINGSFILE_API void HOSTLIB_CALL settingsfile_close(settingsfile *pFile);

/* The number of parameters, and the index-th in file order; settingsfile_at gives
 * SETTINGSFILE_E_NO_MEMORY when it cannot make the parameter's section. */
SETTINGSFILE_API uint32_t HOSTLIB_CALL settingsfile_count(const settingsfile *pFile);
SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_at(const settingsfile *pFile, uint32_t index,
                                                      settingsfile_param *pParam);

/*
 * What settingsfile_at gives of the index-th parameter, but no section is made for it: hSection
 * is 0 unless its section is made already, and the name and type texts stay valid only until
 * the next settingsfile_describe of the file (or its close). A host that shows only what the
 * file says of every parameter (names, ids, types, modes) copies no section into settingsbook
 * and keeps no text of each this way.
 */
SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_describe(const settingsfile *pFile,
                                                            uint32_t index,
                                                            settingsfile_param *pParam);

/*
 * Tells the file that the host holds nothing more of what settingsfile_at gave of the index-th
 * parameter: no object made on its section, no text of it. A section that still holds just
 * what the parameter's lines say goes, and the lines hold its attributes again, so that a host
 * that goes through every parameter of a large file and lets each go after its object keeps
 * one section at a time. A section the host changed (an attribute set to another value, added
 * or unset since it was made) stays as it is, with its handle, and a save writes it as it
 * would have. The parameter's name and type texts may go. A later settingsfile_at makes the
 * section again from the lines, with a new handle, as after settingsfile_unset; the handle of
 * a section that went names no section any more. A parameter with no section made only lets
 * its texts go. SETTINGSFILE_E_NOT_FOUND for an index past the parameters. Like
 * settingsfile_at it changes the file: one thread at a time.
 */
SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_release(const settingsfile *pFile,
                                                           uint32_t index);

/* The index of the parameter named pszName (any letter case), or SETTINGSFILE_E_NOT_FOUND. */
SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_find(const settingsfile *pFile,
                                                        const char *pszName, uint32_t *pIndex);

/*
 * A new parameter at the end of the file, with an empty section: a blank
 * line, its header, @id, @type, and @mode when nMode is not 0. A name or id
 * the file already has: SETTINGSFILE_E_DUPLICATE. *pIndex (when not null)
 * gets its index.
 */
SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_add(settingsfile *pFile, const char *pszName,
                                                       int32_t nId, const char *pszType,
                                                       int32_t nMode, uint32_t *pIndex,
                                                       settingsfile_error *pError);

/*
 * Removes the index-th parameter: its section, its lines, the comment lines
 * right above its header and one blank line before those. The parameters
 * after it move down by one. Removing what settingsfile_add added gives the
 * file back as it was, also when the add was saved and the file loaded again.
 */
SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_remove(settingsfile *pFile, uint32_t index,
                                                          settingsfile_error *pError);

/*
 * Removes one attribute of the index-th parameter (its line goes when the
 * file is saved); SETTINGSFILE_E_NOT_FOUND when the section has none of that
 * key. settingsbook cannot remove an attribute, so the parameter gets a new
 * section with the other attributes in their order: its handle changes, and
 * whatever was made on the old handle must be made again.
 */
SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_unset(settingsfile *pFile, uint32_t index,
                                                         const char *pszKey,
                                                         settingsfile_error *pError);

/*
 * The file's text as saving would write it now, into pBuffer (nBuffer bytes,
 * not NUL-terminated); *pnBytes gets the full size even when it does not fit
 * (then nothing is copied). pBuffer may be null to ask for the size.
 */
SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_render(const settingsfile *pFile, char *pBuffer,
                                                          size_t nBuffer, size_t *pnBytes,
                                                          settingsfile_error *pError);

/*
 * Whether the text as settingsfile_render would give it now differs from the text read (or
 * parsed): *pbChanged gets 1 when it does, else 0. The text is held against the one read as it
 * is rendered, with no copy of it, so a host can tell whether a save would change the file
 * without rendering it twice. A value or key the format cannot hold fails as the rendering
 * does.
 */
SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_changed(const settingsfile *pFile,
                                                           int32_t *pbChanged,
                                                           settingsfile_error *pError);

/*
 * The text the file was read (or parsed) from, byte for byte, with no copy of it: *ppText gets
 * where it starts and *pnBytes its size. Until a host changes the file it is what
 * settingsfile_render gives, so a host that shows what a change does needs no rendering of the
 * file before it. It stays where it is until the file is closed or a parameter is added
 * (settingsfile_add). For a file made by settingsfile_import it is the text made from the
 * source, which the file was parsed from.
 */
SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_text_read(const settingsfile *pFile,
                                                             const char **ppText, size_t *pnBytes,
                                                             settingsfile_error *pError);

/*
 * Writes the sections' current attributes back to the file it was loaded
 * from, atomically; only for a file loaded for update, and once: after a save
 * the file is no longer held for update. A failure leaves the file as it was.
 */
SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_save(settingsfile *pFile,
                                                        settingsfile_error *pError);

/*
 * One problem of a file, told by settingsfile_check or settingsfile_import: its status, its
 * line (0 when it is of the whole file) and its message, as a settingsfile_error has them.
 */
typedef void(HOSTLIB_CALL *settingsfile_problem_fn)(void *pContext,
                                                    const settingsfile_error *pProblem);

/* The most problems told of one file; past them one more, of line 0, says how many more
 * there are. */
#define SETTINGSFILE_MAX_PROBLEMS 1000u

/*
 * Reads the file at pszPath as settingsfile_load does and tells every problem it has to
 * pfnProblem, in the order of their lines, rather than the first alone: SETTINGSFILE_OK when
 * there is none, else the status of the first, which pError (when not null) holds. The
 * messages of lines written for other programs' INI files say what they are ("a key cannot
 * hold a blank", "continuation lines are not part of this format", subsections, !include
 * lines) and what to write instead. A file that cannot be read is no problem of its text:
 * its status and pError say why, and pfnProblem is not called.
 */
SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_check(const char *pszPath,
                                                         settingsfile_problem_fn pfnProblem,
                                                         void *pContext,
                                                         settingsfile_error *pError);

/* The same for nBytes of text in memory, which pszName names in the messages. */
SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_check_text(const char *pText, size_t nBytes,
                                                              const char *pszName,
                                                              settingsfile_problem_fn pfnProblem,
                                                              void *pContext,
                                                              settingsfile_error *pError);

/*
 * Makes a settings file from the INI file of another program at pszSourcePath: every line as
 * it is, byte for byte, and right after each section's header "@id = <id>" (nFirstId for the
 * first section, counting up) and "@type = <pszType>", each ending as the header does. What a
 * settings file cannot hold (continuation lines, keys with blanks or brackets, ':' between a
 * key and its value, section names that are no names, subsections, a key given twice or
 * before any section, !include lines, lines beginning with '@') is told to pfnProblem as
 * settingsfile_check tells it, every problem of the source at once, each with what to write
 * instead: then *ppFile is null and the status is the first's. On success *ppFile is the new
 * file, loaded as settingsfile_parse loads text, for settingsfile_save_as to write.
 */
SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_import(const char *pszSourcePath,
                                                          const char *pszType, int32_t nFirstId,
                                                          settingsfile_problem_fn pfnProblem,
                                                          void *pContext, settingsfile **ppFile,
                                                          settingsfile_error *pError);

/* settingsfile_save_as may replace a file that is there. */
#define SETTINGSFILE_REPLACE 1u

/*
 * Writes the file's text as settingsfile_render gives it to a file at pszPath, as a save
 * does: under the lock on "<pszPath>.lock" (waiting up to nWaitMilliseconds), into a new file
 * only the writer may open, flushed, and put in its place whole. Where no file is there the
 * new one takes the mode a newly made file gets (0666 less the process's umask) and is linked
 * in only if the name is still free; a file that is there is refused with
 * SETTINGSFILE_E_EXISTS, unless nFlags holds SETTINGSFILE_REPLACE: then it is replaced as
 * settingsfile_save replaces a file loaded for update (its mode, owner and attributes kept,
 * and the same refusals). A text larger than SETTINGSFILE_MAX_BYTES is refused
 * (SETTINGSFILE_E_UNFIT) before the lock is taken. A failure leaves whatever was at pszPath as
 * it was.
 */
SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_save_as(const settingsfile *pFile,
                                                           const char *pszPath, uint32_t nFlags,
                                                           uint32_t nWaitMilliseconds,
                                                           settingsfile_error *pError);

#ifdef __cplusplus
}
#endif

#endif
