/* settingsbook/settingsbook_file.h - parameters kept in a settings file: load it into sections,
 * save them back. */
#ifndef SETTINGSBOOK_SETTINGSBOOK_FILE_H
#define SETTINGSBOOK_SETTINGSBOOK_FILE_H

#include <stddef.h>
#include <stdint.h>

#include "settingsbook/settingsbook_control.h"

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
 *   is an error.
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
 *
 * Saving writes every line as it was read, except attribute lines whose
 * value has changed in the section (rewritten as "<same key> = <value>",
 * quoted when the value begins or ends with a blank or begins with '"', or
 * when it was quoted before) and attributes the section gained, which go
 * after the section's last field or attribute line. Comments and blank lines
 * survive. The file is replaced atomically: a temporary file in the same
 * folder, flushed to disk, renamed over the original; any failure leaves
 * the original as it was and removes the temporary file.
 */

/* Statuses; the settingsbook_file_error carries a message for each failure. */
enum {
    SETTINGSBOOK_FILE_OK = 0,
    SETTINGSBOOK_FILE_E_ARGUMENT = 16,  /* a null argument */
    SETTINGSBOOK_FILE_E_READ = 17,      /* the file could not be read */
    SETTINGSBOOK_FILE_E_SYNTAX = 18,    /* a line is not valid; see nLine */
    SETTINGSBOOK_FILE_E_DUPLICATE = 19, /* a name, key, field or id given twice; see nLine */
    SETTINGSBOOK_FILE_E_MISSING = 20,   /* a section without @id or @type; see nLine */
    SETTINGSBOOK_FILE_E_UNFIT = 21,     /* saving: a key or value the format cannot hold */
    SETTINGSBOOK_FILE_E_WRITE = 22,     /* saving: writing, flushing or renaming failed */
    SETTINGSBOOK_FILE_E_NO_MEMORY = 23, /* settingsbook had no room for the sections */
    SETTINGSBOOK_FILE_E_NOT_FOUND = 24, /* no parameter of that name */
};

/* What went wrong, in one line fit for a person. */
typedef struct settingsbook_file_error {
    int32_t status;
    uint32_t nLine;      /* the offending line, counted from 1; 0 when none applies */
    char szMessage[512]; /* "<file>:<line>: <what>" or "<file>: <what>", no newline */
} settingsbook_file_error;

/* A loaded file; its sections live in settingsbook until the file is closed. */
typedef struct settingsbook_file settingsbook_file;

/* One parameter of a loaded file. The texts belong to the file. */
typedef struct settingsbook_file_param {
    const char *pszName; /* as written in its header */
    uint32_t hSection;   /* its settingsbook section */
    int32_t nId;         /* @id */
    const char *pszType; /* @type */
    int32_t nMode;       /* @mode, 0 when absent */
    uint32_t nLine;      /* line of its header */
} settingsbook_file_param;

/*
 * Reads and parses the file at pszPath and makes one section per parameter.
 * On success *ppFile is the file; on failure it is null, nothing is left in
 * settingsbook and pError (when not null) says why.
 */
SETTINGSBOOK_API int32_t HOSTLIB_CALL settingsbook_file_load(const char *pszPath,
                                                             settingsbook_file **ppFile,
                                                             settingsbook_file_error *pError);

/* The same from nBytes of text in memory; pszPath names it in messages and is where it saves. */
SETTINGSBOOK_API int32_t HOSTLIB_CALL settingsbook_file_parse(const char *pText, size_t nBytes,
                                                              const char *pszPath,
                                                              settingsbook_file **ppFile,
                                                              settingsbook_file_error *pError);

/* Removes the file's sections from settingsbook and frees it; null does nothing. */
SETTINGSBOOK_API void HOSTLIB_CALL settingsbook_file_close(settingsbook_file *pFile);

/* The number of parameters, and the index-th in file order. */
SETTINGSBOOK_API uint32_t HOSTLIB_CALL settingsbook_file_count(const settingsbook_file *pFile);
SETTINGSBOOK_API int32_t HOSTLIB_CALL settingsbook_file_at(const settingsbook_file *pFile,
                                                           uint32_t index,
                                                           settingsbook_file_param *pParam);

/* The index of the parameter named pszName (any letter case), or SETTINGSBOOK_FILE_E_NOT_FOUND. */
SETTINGSBOOK_API int32_t HOSTLIB_CALL settingsbook_file_find(const settingsbook_file *pFile,
                                                             const char *pszName, uint32_t *pIndex);

/*
 * The file's text as saving would write it now, into pBuffer (nBuffer bytes,
 * not NUL-terminated); *pnBytes gets the full size even when it does not fit
 * (then nothing is copied). pBuffer may be null to ask for the size.
 */
SETTINGSBOOK_API int32_t HOSTLIB_CALL settingsbook_file_render(const settingsbook_file *pFile,
                                                               char *pBuffer, size_t nBuffer,
                                                               size_t *pnBytes,
                                                               settingsbook_file_error *pError);

/*
 * Writes the sections' current attributes back to the file, atomically.
 * pszPath null saves where the file was loaded from; a symbolic link there is
 * followed, and the file keeps its permission bits.
 */
SETTINGSBOOK_API int32_t HOSTLIB_CALL settingsbook_file_save(const settingsbook_file *pFile,
                                                             const char *pszPath,
                                                             settingsbook_file_error *pError);

/* For tests: the next save fails at this step, as if the system had refused it. */
enum {
    SETTINGSBOOK_FILE_STEP_CREATE = 1, /* creating the temporary file */
    SETTINGSBOOK_FILE_STEP_WRITE = 2,  /* writing it */
    SETTINGSBOOK_FILE_STEP_FLUSH = 3,  /* flushing it to disk */
    SETTINGSBOOK_FILE_STEP_RENAME = 4, /* renaming it over the original */
};
SETTINGSBOOK_API void HOSTLIB_CALL settingsbook_file_fail_next_save(int32_t step);

#ifdef __cplusplus
}
#endif

#endif
