/* settingsbook/settingsbook_file.cpp - settings files: a strict line parser and an atomic save. */
#include "settingsbook/settingsbook_file.h"

#include "settingsbook/same_key.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

/*
 * The file is kept as its lines, each with its own ending, so that a save can
 * write back every comment, blank line and unchanged attribute byte for byte
 * and rewrite only the values that changed. (A general INI reader would give
 * us the values but drop the comments and the layout, and trim or interpret
 * values in ways the host never asked for.)
 */

namespace {

// Parses a settings file into lines and parameters, gives each parameter a section in memory, and
// writes the text back with changed values put in. The text passes through SplitLines, ParseLine
// line by line, FinishParam and MakeSections; the first failure ends the parse and is recorded
// through Error. From then on the lines stay as read: callers change the sections, and Render
// compares these with the lines to build the new text. A save hands that text to WriteAtomically,
// which fills a temporary file and renames it over the target. The sections belong to the
// settingsbook_file and go with it.
enum class Kind { kOther, kHeader, kField, kAttrib };

// text and eol together give back the exact bytes read. The remaining fields are filled in by
// ParseLine and ParseEntry; nParam means something only when kind is not kOther.
struct Line {
    std::string text; /* without its ending */
    std::string eol;  /* "\n", "\r\n", or "" for a last line without one */
    Kind kind = Kind::kOther;
    size_t nParam = 0;      /* header, field, attribute: the parameter it belongs to */
    std::string key;        /* field (without '@') or attribute key, as written */
    size_t nValueStart = 0; /* where the value as written starts in text */
    std::string value;      /* the value, quotes removed */
    // Kept so that Render writes a changed value in quotes again when the line had them, even
    // where the new value would not need them.
    bool bQuoted = false;
    bool bBare = false; /* nothing but blanks after '=' */
};

// One [section] of the file. The header, field and attribute lines point back here by index
// (Line::nParam), so the order of params must not change once lines have been parsed.
struct Param {
    std::string name;
    uint32_t hSection = 0;
    int32_t nId = 0;
    std::string type;
    int32_t nMode = 0;
    size_t nHeader = 0;   /* index of its header line */
    size_t nLastLine = 0; /* index of its last header, field or attribute line */
    size_t nIdLine = 0, nTypeLine = 0, nModeLine = 0; /* 1-based lines of the fields; 0: absent */
};

// The save step that is to fail, or 0 for none; set by settingsbook_file_fail_next_save and used
// up by FailsAt.
std::atomic<int32_t> g_failNextSave{0};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Plain ranges instead of isalnum, so the locale has no say and a byte above 0x7f is refused
// whether char is signed or not.
bool IsKeyChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
}

// The same test is applied to section names when reading and to new attribute keys in Render, so a
// key that was saved can be parsed again.
bool IsKey(const std::string &key) {
    if (key.empty())
        return false;
    for (char c : key) {
        if (!IsKeyChar(c))
            return false;
    }
    return true;
}

/* Keys and section names match as a section's keys do; a name never holds a NUL. */
bool SameName(const std::string &a, const char *b) {
    return settingsbook_impl::SameKey(a.c_str(), b);
}

/* A text as it reads in a message: in double quotes, control bytes escaped. */
std::string Shown(const std::string &text) {
    std::string out = "\"";
    // Read as unsigned char, so that bytes of 0x80 and up are not taken for control bytes by the
    // comparison with 0x20; they pass through as they are.
    for (unsigned char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
        // Keeps a long value from filling the message: the text is cut as soon as the output,
        // opening quote included, is longer than 80 bytes.
        if (out.size() > 80) {
            out += "...";
            break;
        }
    }
    return out + "\"";
}

// Accepts an optional sign and then decimal digits only: blanks, an empty text or a lone sign
// fail. nOut is written only on success, so a failure leaves the caller's value alone.
bool ParseInt32(const std::string &text, int32_t &nOut) {
    size_t i = 0;
    bool bNegative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        bNegative = text[i++] == '-';
    if (i == text.size())
        return false;
    int64_t n = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        n = n * 10 + (text[i] - '0');
        // Checked after each digit, so n never gets near the int64_t limit however long the text
        // is. The bound is one above the largest int32_t because the sign is applied later:
        // "-2147483648" must pass here, while "2147483648" is turned away by the last check.
        if (n > 2147483648LL)
            return false;
    }
    if (bNegative)
        n = -n;
    if (n > 2147483647LL)
        return false;
    nOut = static_cast<int32_t>(n);
    return true;
}

// Builds the caller's error record. It keeps a reference to the path, so the string given to the
// constructor must outlive the object. The caller's pointer may be null; statuses are returned all
// the same.
class Error {
public:
    Error(settingsbook_file_error *pError, const std::string &path)
        : m_pError(pError), m_path(path) {
        // Reset at the start, so a call that succeeds leaves no status or message from an earlier
        // one.
        if (m_pError != nullptr)
            *m_pError = settingsbook_file_error{SETTINGSBOOK_FILE_OK, 0, {0}};
    }
    /* Records a failure at a line (0: the whole file) and returns its status. */
    int32_t Set(int32_t status, size_t nLine, const std::string &what) {
        if (m_pError != nullptr) {
            m_pError->status = status;
            m_pError->nLine = static_cast<uint32_t>(nLine);
            std::string message = m_path;
            if (nLine != 0)
                message += ":" + std::to_string(nLine);
            message += ": " + m_prefix + what + m_suffix;
            // Cuts the message to the size of szMessage and always ends it with a NUL. The text
            // goes in as an argument, not as the format, because paths and keys may hold a '%'.
            std::snprintf(m_pError->szMessage, sizeof m_pError->szMessage, "%s", message.c_str());
        }
        return status;
    }

    /* Wraps every later message, as "<prefix><what><suffix>". */
    void Frame(const std::string &prefix, const std::string &suffix) {
        m_prefix = prefix;
        m_suffix = suffix;
    }

private:
    settingsbook_file_error *m_pError;
    const std::string &m_path;
    std::string m_prefix, m_suffix;
};

} // namespace

struct settingsbook_file {
    std::string path;
    std::vector<Line> lines;
    std::vector<Param> params;
    // Used for lines that Render adds; SplitLines replaces it with the first line ending found in
    // the text.
    std::string defaultEol = "\n";

    // Removes the sections made for this file, so handles obtained through settingsbook_file_at
    // stop working here. A handle of 0 means that MakeSections failed before reaching that
    // parameter.
    ~settingsbook_file() {
        for (const Param &param : params) {
            if (param.hSection != 0)
                settingsbook_remove_section(param.hSection);
        }
    }
};

namespace {

/* The first attribute line of pszKey from index first up to end, excluded; end when none. */
size_t FindAttribLine(const settingsbook_file &file, size_t first, size_t end, const char *pszKey) {
    // Returning end for "none" lets callers compare with the bound they passed: ParseLine uses the
    // current line as end to find an earlier duplicate, Render uses the line after the section's
    // last one.
    for (size_t l = first; l < end; ++l) {
        const Line &line = file.lines[l];
        if (line.kind == Kind::kAttrib && SameName(line.key, pszKey))
            return l;
    }
    return end;
}

/* Parses "key = value" from text[pos], pos at the key; returns "" or what is wrong. */
std::string ParseEntry(Line &line, size_t pos) {
    const std::string &text = line.text;
    size_t keyEnd = pos;
    while (keyEnd < text.size() && IsKeyChar(text[keyEnd]))
        ++keyEnd;
    if (keyEnd == pos)
        return "expected a key, a [section], an @field or a comment";
    line.key = text.substr(pos, keyEnd - pos);
    size_t i = keyEnd;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (i == text.size() || text[i] != '=') {
        // Picks the more useful message: in "ra$te = 5" the '$' directly follows the key
        // characters and is named, while "rate 5" has a blank there and lacks the '='.
        if (i == keyEnd && i < text.size())
            return "the character " + Shown(std::string(1, text[i])) + " cannot be part of a key";
        return "expected '=' after " + Shown(line.key);
    }
    size_t equals = i++;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    // Only outer blanks are dropped. Nothing else is interpreted: a '#' or ';' after the '=' is
    // part of the value, so "a = 1 # x" has the value "1 # x".
    size_t end = text.size();
    while (end > i && IsBlank(text[end - 1]))
        --end;
    line.bBare = i == text.size();
    // For `  rate = " 5 "  ` the '=' is at 7 and the value starts at 9, on the opening quote, with
    // " 5 " inside the quotes as the value. For "rate =" there is no value to point at, so the
    // position right after the '=' is taken, here 6.
    line.nValueStart = line.bBare ? equals + 1 : i;
    std::string raw = text.substr(i, end - i);
    if (!raw.empty() && raw[0] == '"') {
        // The size test matters for a value that is a single '"', where front and back are the
        // same character. Quotes in between are kept without any escaping: "a"b" in outer quotes
        // gives a"b.
        if (raw.size() < 2 || raw.back() != '"')
            return "the quoted value of " + Shown(line.key) + " does not end with '\"'";
        line.value = raw.substr(1, raw.size() - 2);
        line.bQuoted = true;
    } else {
        line.value = raw;
    }
    return "";
}

// Checks the last section once it is complete, which is known only at the next header or the end
// of the text. It must therefore run before ParseLine appends the next Param. @id and @type are
// required; without @mode, nMode stays 0.
int32_t FinishParam(settingsbook_file &file, Error &error) {
    if (file.params.empty())
        return SETTINGSBOOK_FILE_OK;
    const Param &param = file.params.back();
    size_t nHeaderLine = param.nHeader + 1;
    if (param.nIdLine == 0)
        return error.Set(SETTINGSBOOK_FILE_E_MISSING, nHeaderLine,
                         "section [" + param.name + "] has no @id");
    if (param.nTypeLine == 0)
        return error.Set(SETTINGSBOOK_FILE_E_MISSING, nHeaderLine,
                         "section [" + param.name + "] has no @type");
    // Compares with the earlier sections only. As this runs once for each section in turn, every
    // pair of ids is compared, and the error falls on the later of the two.
    for (size_t i = 0; i + 1 < file.params.size(); ++i) {
        if (file.params[i].nId == param.nId)
            return error.Set(SETTINGSBOOK_FILE_E_DUPLICATE, param.nIdLine,
                             "@id " + std::to_string(param.nId) + " of [" + param.name +
                                 "] is already the id of [" + file.params[i].name + "] (line " +
                                 std::to_string(file.params[i].nIdLine) + ")");
    }
    return SETTINGSBOOK_FILE_OK;
}

// Called after ParseLine has made sure that a section is open. pnSeen both identifies the field
// and remembers its line: being 1-based, that line is never 0, so 0 can stand for "not given yet".
int32_t ParseField(settingsbook_file &file, Line &line, size_t nLine, Error &error) {
    Param &param = file.params.back();
    size_t *pnSeen;
    if (SameName(line.key, "id"))
        pnSeen = &param.nIdLine;
    else if (SameName(line.key, "type"))
        pnSeen = &param.nTypeLine;
    else if (SameName(line.key, "mode"))
        pnSeen = &param.nModeLine;
    else
        return error.Set(SETTINGSBOOK_FILE_E_SYNTAX, nLine,
                         "unknown field @" + line.key + " (the fields are @id, @type and @mode)");
    if (*pnSeen != 0)
        return error.Set(SETTINGSBOOK_FILE_E_DUPLICATE, nLine,
                         "@" + line.key + " given twice in [" + param.name + "] (first at line " +
                             std::to_string(*pnSeen) + ")");
    *pnSeen = nLine;
    // The type is taken as text, and an empty one is accepted: FinishParam asks only whether the
    // line was there.
    if (pnSeen == &param.nTypeLine) {
        param.type = line.value;
        return SETTINGSBOOK_FILE_OK;
    }
    int32_t &nField = pnSeen == &param.nIdLine ? param.nId : param.nMode;
    if (!ParseInt32(line.value, nField))
        return error.Set(SETTINGSBOOK_FILE_E_SYNTAX, nLine,
                         "@" + line.key + " must be a decimal 32-bit integer, not " +
                             Shown(line.value));
    return SETTINGSBOOK_FILE_OK;
}

// Classifies one line and adds it to the file's parameters. Lines must come in ascending order,
// because fields and attributes go to the section opened last and the duplicate checks look back
// at what was already parsed. Blank and comment lines keep kOther.
int32_t ParseLine(settingsbook_file &file, size_t index, Error &error) {
    Line &line = file.lines[index];
    const std::string &text = line.text;
    size_t nLine = index + 1;
    size_t pos = 0;
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
    if (pos == text.size() || text[pos] == '#' || text[pos] == ';')
        return SETTINGSBOOK_FILE_OK;

    if (text[pos] == '[') {
        size_t close = text.find(']', pos);
        if (close == std::string::npos)
            return error.Set(SETTINGSBOOK_FILE_E_SYNTAX, nLine, "the section header has no ']'");
        for (size_t i = close + 1; i < text.size(); ++i) {
            if (!IsBlank(text[i]))
                return error.Set(SETTINGSBOOK_FILE_E_SYNTAX, nLine,
                                 "text after the section header's ']'");
        }
        size_t begin = pos + 1, end = close;
        while (begin < end && IsBlank(text[begin]))
            ++begin;
        while (end > begin && IsBlank(text[end - 1]))
            --end;
        std::string name = text.substr(begin, end - begin);
        if (!IsKey(name))
            return error.Set(SETTINGSBOOK_FILE_E_SYNTAX, nLine,
                             "the section name " + Shown(name) +
                                 " is not 1 or more of A-Z a-z 0-9 _ . -");
        // The previous section is closed before the new one is looked at, so a missing @id above
        // is reported ahead of a duplicate name here.
        if (int32_t status = FinishParam(file, error))
            return status;
        for (const Param &other : file.params) {
            if (SameName(other.name, name.c_str()))
                return error.Set(SETTINGSBOOK_FILE_E_DUPLICATE, nLine,
                                 "duplicate section [" + name + "] (first at line " +
                                     std::to_string(other.nHeader + 1) + ")");
        }
        line.kind = Kind::kHeader;
        // The index the new Param will have, taken before the push_back below.
        line.nParam = file.params.size();
        Param param;
        param.name = name;
        // A section without any fields or attributes yet ends at its own header.
        param.nHeader = param.nLastLine = index;
        file.params.push_back(param);
        return SETTINGSBOOK_FILE_OK;
    }

    bool bField = text[pos] == '@';
    std::string wrong = ParseEntry(line, bField ? pos + 1 : pos);
    if (!wrong.empty())
        return error.Set(SETTINGSBOOK_FILE_E_SYNTAX, nLine, wrong);
    if (file.params.empty())
        return error.Set(SETTINGSBOOK_FILE_E_SYNTAX, nLine,
                         (bField ? "@" : "") + line.key + " comes before any [section]");
    line.kind = bField ? Kind::kField : Kind::kAttrib;
    line.nParam = file.params.size() - 1;
    Param &param = file.params.back();
    // Comments and blank lines do not move this, so attributes added by Render come right after
    // the section's last entry and before any comments that trail it.
    param.nLastLine = index;
    if (bField)
        return ParseField(file, line, nLine, error);
    // The search stops short of the current line, which is already marked kAttrib and would
    // otherwise match itself. Lines since the header all belong to this section, so the same key
    // in another section is no conflict.
    size_t first = FindAttribLine(file, param.nHeader, index, line.key.c_str());
    if (first != index)
        return error.Set(SETTINGSBOOK_FILE_E_DUPLICATE, nLine,
                         "duplicate key " + line.key + " in [" + param.name + "] (first at line " +
                             std::to_string(first + 1) + ")");
    return SETTINGSBOOK_FILE_OK;
}

// Cuts the text at each '\n' and takes a '\r' just before it as part of the ending. With
// "a=1\r\nb=2" the first line is "a=1" with "\r\n", the next starts at 5 and is "b=2" with no
// ending. A text that ends in a newline gets no extra empty line, and an empty text gives no lines
// at all.
int32_t SplitLines(settingsbook_file &file, const char *pText, size_t nBytes, Error &error) {
    size_t start = 0;
    while (start < nBytes) {
        const void *pNewline = std::memchr(pText + start, '\n', nBytes - start);
        size_t end = pNewline != nullptr ? static_cast<const char *>(pNewline) - pText : nBytes;
        Line line;
        line.text.assign(pText + start, end - start);
        if (pNewline != nullptr) {
            line.eol = "\n";
            if (!line.text.empty() && line.text.back() == '\r') {
                line.text.pop_back();
                line.eol = "\r\n";
            }
        }
        size_t nLine = file.lines.size() + 1;
        // The keys and values go on as NUL-terminated texts, which a NUL byte would cut short
        // without notice.
        if (line.text.find('\0') != std::string::npos)
            return error.Set(SETTINGSBOOK_FILE_E_SYNTAX, nLine, "a NUL byte inside the line");
        // Only a '\r' right before '\n' was removed above, so this also refuses one at the very
        // end of a text that has no final newline.
        if (line.text.find('\r') != std::string::npos)
            return error.Set(SETTINGSBOOK_FILE_E_SYNTAX, nLine, "a CR inside the line");
        file.lines.push_back(std::move(line));
        start = end + 1;
    }
    // In a file with mixed endings the first one wins; a text without any newline keeps "\n".
    for (const Line &line : file.lines) {
        if (!line.eol.empty()) {
            file.defaultEol = line.eol;
            break;
        }
    }
    return SETTINGSBOOK_FILE_OK;
}

// Runs only after the whole text has parsed, so a syntax error creates no sections. Attributes are
// set in file order, which is the order settingsbook_attrib_at gives them back. Sections already
// made when this fails are removed with the file.
int32_t MakeSections(settingsbook_file &file, Error &error) {
    for (Param &param : file.params) {
        param.hSection = settingsbook_create_section();
        if (param.hSection == 0)
            return error.Set(SETTINGSBOOK_FILE_E_NO_MEMORY, 0, "no memory for the sections");
    }
    for (const Line &line : file.lines) {
        if (line.kind != Kind::kAttrib)
            continue;
        uint32_t hSection = file.params[line.nParam].hSection;
        // Any failed write is reported as lack of memory, including one asked for with
        // settingsbook_fail_next_set. Each write also reaches the settingsbook observer.
        if (settingsbook_set_attrib(hSection, line.key.c_str(), line.value.c_str()) != 0)
            return error.Set(SETTINGSBOOK_FILE_E_NO_MEMORY, 0, "no memory for the sections");
    }
    return SETTINGSBOOK_FILE_OK;
}

/* Sets out to the value as the line of key in [name] holds it; fails when no line can. */
int32_t Encode(const std::string &value, bool bQuote, const std::string &name,
               const std::string &key, std::string &out, Error &error) {
    if (value.find_first_of("\r\n") != std::string::npos)
        return error.Set(SETTINGSBOOK_FILE_E_UNFIT, 0,
                         "[" + name + "] " + key + ": a value with a line break (" +
                             std::to_string(value.size()) +
                             " bytes) cannot be held in a settings file");
    // Quotes are forced where ParseEntry would otherwise read back something else: it strips outer
    // blanks and takes a leading '"' as the start of a quoted value. The value "x with its one
    // leading quote is written as ""x" and reads back unchanged.
    if (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) || value[0] == '"'))
        bQuote = true;
    out = bQuote ? "\"" + value + "\"" : value;
    return SETTINGSBOOK_FILE_OK;
}

// Builds the text in two passes: first it collects the attributes that no line holds, then it
// copies the lines, rewriting changed values and inserting the collected ones after their
// section's last entry. The file's lines are not updated, so a later call compares with the text
// as loaded again. On a failure out may hold part of the text.
int32_t Render(const settingsbook_file &file, std::string &out, Error &error) {
    /* The attributes each section has that no line of the file holds yet. */
    std::vector<std::vector<std::pair<std::string, std::string>>> added(file.params.size());
    for (size_t p = 0; p < file.params.size(); ++p) {
        const Param &param = file.params[p];
        uint32_t nCount = settingsbook_attrib_count(param.hSection);
        for (uint32_t i = 0; i < nCount; ++i) {
            const char *pszKey = nullptr;
            const char *pszValue = nullptr;
            if (settingsbook_attrib_at(param.hSection, i, &pszKey, &pszValue) != 0)
                continue;
            // Covers the header up to the section's last entry, so the same key in a later section
            // does not count as held.
            size_t nEnd = param.nLastLine + 1;
            if (FindAttribLine(file, param.nHeader, nEnd, pszKey) != nEnd)
                continue; /* a line of the file holds it */
            if (!IsKey(pszKey))
                return error.Set(SETTINGSBOOK_FILE_E_UNFIT, 0,
                                 "[" + param.name + "]: the key " + Shown(pszKey) +
                                     " cannot be held in a settings file (keys are 1 or more of "
                                     "A-Z a-z 0-9 _ . -)");
            added[p].emplace_back(pszKey, pszValue);
        }
    }

    out.clear();
    for (size_t l = 0; l < file.lines.size(); ++l) {
        const Line &line = file.lines[l];
        std::string text = line.text;
        if (line.kind == Kind::kAttrib) {
            const Param &param = file.params[line.nParam];
            const char *pszNow = settingsbook_get_attrib(param.hSection, line.key.c_str());
            // Compares values, not texts: an attribute set to another value and back leaves its
            // line byte for byte. Fields such as @id are never rewritten.
            if (pszNow != nullptr && line.value != pszNow) {
                std::string encoded;
                if (int32_t status =
                        Encode(pszNow, line.bQuoted, param.name, line.key, encoded, error))
                    return status;
                // Keeps the key, the '=' and the spacing as written. "rate  =  5  " set to 7
                // becomes "rate  =  7": the value starts at 9, and blanks after the old value go.
                // A bare "rate =" gets one blank before the new value.
                text = line.text.substr(0, line.nValueStart);
                if (line.bBare)
                    text += ' ';
                text += encoded;
            }
        }
        out += text;
        bool bLast = l + 1 == file.lines.size();
        // The test of kind has to come first: a comment line has nParam 0, which is no valid index
        // when the file has no sections.
        bool bAdds = (line.kind != Kind::kOther) && file.params[line.nParam].nLastLine == l &&
                     !added[line.nParam].empty();
        if (!bAdds) {
            out += line.eol;
            continue;
        }
        // A last line without an ending needs one now, since more lines follow it.
        out += line.eol.empty() ? file.defaultEol : line.eol;
        const auto &adds = added[line.nParam];
        for (size_t a = 0; a < adds.size(); ++a) {
            std::string encoded;
            if (int32_t status = Encode(adds[a].second, false, file.params[line.nParam].name,
                                        adds[a].first, encoded, error))
                return status;
            out += adds[a].first + " = " + encoded;
            // If the text had no newline at its end, the last added line gets none either. A text
            // "[a]" with k = 1 and m = 2 added ends in "m = 2" without a newline.
            bool bVeryLast = bLast && line.eol.empty() && a + 1 == adds.size();
            if (!bVeryLast)
                out += file.defaultEol;
        }
    }
    return SETTINGSBOOK_FILE_OK;
}

// Compares and clears in one atomic step, so one request fails one save at most. A request for
// another step stays armed, even across saves, until that step is reached.
bool FailsAt(int32_t step) {
    int32_t expected = step;
    return g_failNextSave.compare_exchange_strong(expected, 0);
}

std::string SystemError(int nError) {
    return std::strerror(nError);
}

int32_t WriteFailure(Error &error, const std::string &what, int nError) {
    return error.Set(SETTINGSBOOK_FILE_E_WRITE, 0, what + ": " + SystemError(nError));
}

#if defined(_WIN32)
/* _write takes an unsigned count: at most 1 MiB a call. */
ptrdiff_t WriteSome(int fd, const char *pBytes, size_t nBytes) {
    return _write(fd, pBytes, static_cast<unsigned>(std::min<size_t>(nBytes, 1 << 20)));
}
int FlushFile(int fd) {
    return _commit(fd);
}
int CloseFile(int fd) {
    return _close(fd);
}
void RemoveFile(const std::string &path) {
    _unlink(path.c_str());
}
#else
// May write fewer bytes than asked; FillTemporary goes on from where it stopped.
ptrdiff_t WriteSome(int fd, const char *pBytes, size_t nBytes) {
    return write(fd, pBytes, nBytes);
}
int FlushFile(int fd) {
    return fsync(fd);
}
int CloseFile(int fd) {
    return close(fd);
}
void RemoveFile(const std::string &path) {
    unlink(path.c_str());
}
#endif

/* Closes and removes the temporary file after a failure on it. */
int32_t Discard(int fd, const std::string &temp, const std::string &what, int nError,
                Error &error) {
    // nError comes in by value, so the close and the removal cannot overwrite the errno that the
    // message is about.
    CloseFile(fd);
    RemoveFile(temp);
    return WriteFailure(error, what, nError);
}

/* Writes content to the new temporary file fd, flushes and closes it; removes it on a failure. */
int32_t FillTemporary(int fd, const std::string &temp, const std::string &content, Error &error) {
    // Bytes written so far. For empty content the loop does not run, and a failure armed for the
    // write step stays armed.
    size_t done = 0;
    while (done < content.size()) {
        // A requested failure sets errno and yields -1 as a real one would, so it takes the same
        // path through the cleanup below.
        ptrdiff_t n = FailsAt(SETTINGSBOOK_FILE_STEP_WRITE)
                          ? (errno = EIO, -1)
                          : WriteSome(fd, content.data() + done, content.size() - done);
        // A signal interrupted the call before anything was written, so the same bytes are tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Discard(fd, temp, "cannot write the temporary file " + temp, errno, error);
        done += static_cast<size_t>(n);
    }
    // The data has to be on disk before the rename: otherwise a crash could leave the target's
    // name on a file whose contents never arrived.
    if (FailsAt(SETTINGSBOOK_FILE_STEP_FLUSH) ? (errno = EIO, true) : FlushFile(fd) != 0)
        return Discard(fd, temp, "cannot flush the temporary file " + temp, errno, error);
    // Does not go through Discard, which would close the descriptor a second time; by then the
    // number may belong to a file opened by another thread.
    if (CloseFile(fd) != 0) {
        int nError = errno;
        RemoveFile(temp);
        return WriteFailure(error, "cannot close the temporary file " + temp, nError);
    }
    return SETTINGSBOOK_FILE_OK;
}

#if defined(_WIN32)

int32_t WriteAtomically(const std::string &path, const std::string &content, Error &error) {
    static std::atomic<unsigned> s_nCounter{0};
    // The process id and the counter keep saves running at once, in this or another process, on
    // different names. The temporary file sits beside the target, so the move stays on one volume.
    std::string temp =
        path + ".tmp-" + std::to_string(_getpid()) + "-" + std::to_string(s_nCounter.fetch_add(1));
    // _O_EXCL refuses a name that already exists instead of overwriting it, and _O_BINARY keeps
    // the C runtime from turning each '\n' into "\r\n", as the content carries its own endings.
    int fd =
        FailsAt(SETTINGSBOOK_FILE_STEP_CREATE)
            ? (errno = EIO, -1)
            : _open(temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return WriteFailure(error, "cannot create the temporary file " + temp, errno);
    if (int32_t status = FillTemporary(fd, temp, content, error))
        return status;
    if (FailsAt(SETTINGSBOOK_FILE_STEP_RENAME) ||
        !MoveFileExA(temp.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        RemoveFile(temp);
        return WriteFailure(error, "cannot rename " + temp + " over it", EIO);
    }
    return SETTINGSBOOK_FILE_OK;
}

#else

int32_t WriteAtomically(const std::string &pathGiven, const std::string &content, Error &error) {
    /* Through a symbolic link, the file it names is the one replaced. */
    std::string path = pathGiven;
    struct stat st;
    // rename would replace the link itself and leave the file behind it as it was, so the path is
    // resolved first.
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char *pszReal = realpath(path.c_str(), nullptr);
        if (pszReal == nullptr)
            return WriteFailure(error, "cannot follow the link " + path, errno);
        path = pszReal;
        free(pszReal);
    }
    // mkstemp creates a file that only its owner can access, so the permissions are set below:
    // those of the file being replaced, or 0644 for a new one. fchmod is not subject to the umask.
    mode_t mode = 0644;
    if (stat(path.c_str(), &st) == 0)
        mode = st.st_mode & 07777;

    size_t slash = path.rfind('/');
    // "conf/a.ini" gives "conf" and "a.ini", a bare "a.ini" gives ".", and "/a.ini" gives an empty
    // folder, which is then set to "/". The folder is needed for the temporary file, because
    // rename cannot cross file systems, and again for the sync at the end.
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (dir.empty())
        dir = "/";
    std::string temp = dir + "/." + base + ".tmp-XXXXXX";
    // mkstemp writes the name it chose over the X's, so it needs a writable buffer, from which
    // temp is then read back.
    std::vector<char> tempName(temp.begin(), temp.end());
    tempName.push_back('\0');
    int fd = FailsAt(SETTINGSBOOK_FILE_STEP_CREATE) ? (errno = EIO, -1) : mkstemp(tempName.data());
    temp = tempName.data();
    if (fd < 0)
        return WriteFailure(error, "cannot create a temporary file in " + dir, errno);
    if (fchmod(fd, mode) != 0)
        return Discard(fd, temp, "cannot set the mode of the temporary file " + temp, errno, error);
    if (int32_t status = FillTemporary(fd, temp, content, error))
        return status;
    if (FailsAt(SETTINGSBOOK_FILE_STEP_RENAME) ? (errno = EIO, true)
                                               : rename(temp.c_str(), path.c_str()) != 0) {
        int nError = errno;
        RemoveFile(temp);
        return WriteFailure(error, "cannot rename " + temp + " over it", nError);
    }
    /* The rename itself reaches the disk with the folder. */
    int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    // Failures from here on are not reported: the rename has already happened, and
    // settingsbook_file_save would tell the caller that the file is unchanged.
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return SETTINGSBOOK_FILE_OK;
}

#endif

int32_t ReadFile(const std::string &path, std::string &out, Error &error) {
    // Opened in binary mode, so that "\r\n" reaches SplitLines as it stands in the file on Windows
    // too.
    std::FILE *pStream = std::fopen(path.c_str(), "rb");
    if (pStream == nullptr)
        return error.Set(SETTINGSBOOK_FILE_E_READ, 0, "cannot read: " + SystemError(errno));
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pStream)) > 0)
        out.append(buffer, n);
    // fread returns 0 both at the end and on an error, and only ferror tells them apart. errno is
    // saved next because fclose may change it.
    bool bFailed = std::ferror(pStream) != 0;
    int nError = errno;
    std::fclose(pStream);
    if (bFailed)
        return error.Set(SETTINGSBOOK_FILE_E_READ, 0, "cannot read: " + SystemError(nError));
    return SETTINGSBOOK_FILE_OK;
}

// Takes a text through all the steps; each one runs only if those before it succeeded. *ppFile is
// set at the very end, and a failed status deletes the file together with any sections made for
// it.
int32_t Parse(const char *pText, size_t nBytes, const char *pszPath, settingsbook_file **ppFile,
              Error &error) {
    settingsbook_file *pFile = new (std::nothrow) settingsbook_file;
    if (pFile == nullptr)
        return error.Set(SETTINGSBOOK_FILE_E_NO_MEMORY, 0, "no memory");
    pFile->path = pszPath;
    int32_t status = SplitLines(*pFile, pText, nBytes, error);
    for (size_t i = 0; status == SETTINGSBOOK_FILE_OK && i < pFile->lines.size(); ++i)
        status = ParseLine(*pFile, i, error);
    if (status == SETTINGSBOOK_FILE_OK)
        status = FinishParam(*pFile, error);
    if (status == SETTINGSBOOK_FILE_OK)
        status = MakeSections(*pFile, error);
    if (status != SETTINGSBOOK_FILE_OK) {
        delete pFile;
        return status;
    }
    *ppFile = pFile;
    return SETTINGSBOOK_FILE_OK;
}

} // namespace

extern "C" {

SETTINGSBOOK_API int32_t HOSTLIB_CALL settingsbook_file_load(const char *pszPath,
                                                             settingsbook_file **ppFile,
                                                             settingsbook_file_error *pError) {
    std::string path = pszPath != nullptr ? pszPath : "";
    // The message needs a path even when the caller gave none, hence the empty string above.
    Error error(pError, path);
    if (ppFile == nullptr || pszPath == nullptr)
        return error.Set(SETTINGSBOOK_FILE_E_ARGUMENT, 0, "no file or no result pointer");
    *ppFile = nullptr;
    std::string text;
    try {
        if (int32_t status = ReadFile(path, text, error))
            return status;
        return Parse(text.data(), text.size(), pszPath, ppFile, error);
    } catch (const std::bad_alloc &) {
        return error.Set(SETTINGSBOOK_FILE_E_NO_MEMORY, 0, "no memory");
    }
}

// Works on a text in memory. pszPath is not opened here; it names the text in messages and is
// where settingsbook_file_save writes when given no path. A null pText is accepted with nBytes 0
// and gives a file without sections.
SETTINGSBOOK_API int32_t HOSTLIB_CALL settingsbook_file_parse(const char *pText, size_t nBytes,
                                                              const char *pszPath,
                                                              settingsbook_file **ppFile,
                                                              settingsbook_file_error *pError) {
    std::string path = pszPath != nullptr ? pszPath : "";
    Error error(pError, path);
    if (ppFile == nullptr || pszPath == nullptr || (pText == nullptr && nBytes != 0))
        return error.Set(SETTINGSBOOK_FILE_E_ARGUMENT, 0, "no text, path or result pointer");
    *ppFile = nullptr;
    try {
        return Parse(pText, nBytes, pszPath, ppFile, error);
    } catch (const std::bad_alloc &) {
        return error.Set(SETTINGSBOOK_FILE_E_NO_MEMORY, 0, "no memory");
    }
}

// Ends the sections as well as the file, so the handles and the name and type texts from
// settingsbook_file_at must not be used afterwards. Null is allowed.
SETTINGSBOOK_API void HOSTLIB_CALL settingsbook_file_close(settingsbook_file *pFile) {
    delete pFile;
}

SETTINGSBOOK_API uint32_t HOSTLIB_CALL settingsbook_file_count(const settingsbook_file *pFile) {
    return pFile != nullptr ? static_cast<uint32_t>(pFile->params.size()) : 0;
}

SETTINGSBOOK_API int32_t HOSTLIB_CALL settingsbook_file_at(const settingsbook_file *pFile,
                                                           uint32_t index,
                                                           settingsbook_file_param *pParam) {
    if (pFile == nullptr || pParam == nullptr)
        return SETTINGSBOOK_FILE_E_ARGUMENT;
    if (index >= pFile->params.size())
        return SETTINGSBOOK_FILE_E_NOT_FOUND;
    // The name and type handed out point into the file and last until it is closed, as params does
    // not change after parsing. Id, type and mode are those read from the text; attributes are
    // reached through the section handle.
    const Param &param = pFile->params[index];
    *pParam = settingsbook_file_param{param.name.c_str(), param.hSection,
                                      param.nId,          param.type.c_str(),
                                      param.nMode,        static_cast<uint32_t>(param.nHeader + 1)};
    return SETTINGSBOOK_FILE_OK;
}

SETTINGSBOOK_API int32_t HOSTLIB_CALL settingsbook_file_find(const settingsbook_file *pFile,
                                                             const char *pszName,
                                                             uint32_t *pIndex) {
    if (pFile == nullptr || pszName == nullptr || pIndex == nullptr)
        return SETTINGSBOOK_FILE_E_ARGUMENT;
    for (size_t i = 0; i < pFile->params.size(); ++i) {
        // Letter case is ignored, and at most one section can match because ParseLine refuses
        // duplicate names.
        if (SameName(pFile->params[i].name, pszName)) {
            *pIndex = static_cast<uint32_t>(i);
            return SETTINGSBOOK_FILE_OK;
        }
    }
    return SETTINGSBOOK_FILE_E_NOT_FOUND;
}

// Gives the text a save would write. A caller can pass a null buffer to learn the size and call
// again with enough room. A buffer that is too small is not an error: nothing is copied, the
// status is still OK, and *pnBytes tells the size needed. No NUL is added.
SETTINGSBOOK_API int32_t HOSTLIB_CALL settingsbook_file_render(const settingsbook_file *pFile,
                                                               char *pBuffer, size_t nBuffer,
                                                               size_t *pnBytes,
                                                               settingsbook_file_error *pError) {
    // A named string and not a literal in the line below, because Error keeps a reference and a
    // temporary would be gone before a message is built.
    std::string none;
    Error error(pError, pFile != nullptr ? pFile->path : none);
    if (pFile == nullptr || pnBytes == nullptr)
        return error.Set(SETTINGSBOOK_FILE_E_ARGUMENT, 0, "no file or no size pointer");
    try {
        std::string content;
        if (int32_t status = Render(*pFile, content, error))
            return status;
        *pnBytes = content.size();
        if (pBuffer != nullptr && content.size() <= nBuffer)
            std::memcpy(pBuffer, content.data(), content.size());
        return SETTINGSBOOK_FILE_OK;
    } catch (const std::bad_alloc &) {
        return error.Set(SETTINGSBOOK_FILE_E_NO_MEMORY, 0, "no memory");
    }
}

// Without a path it writes back to the one the file was loaded under. Saving elsewhere does not
// change that path, and the file stays open with its sections as they are.
SETTINGSBOOK_API int32_t HOSTLIB_CALL settingsbook_file_save(const settingsbook_file *pFile,
                                                             const char *pszPath,
                                                             settingsbook_file_error *pError) {
    std::string none;
    std::string path = pszPath != nullptr ? pszPath : pFile != nullptr ? pFile->path : none;
    Error error(pError, path);
    if (pFile == nullptr)
        return error.Set(SETTINGSBOOK_FILE_E_ARGUMENT, 0, "no file");
    try {
        // Set before Render, so its failures are worded the same way: "a.ini: not saved: ...; the
        // file is unchanged". This holds because the target is touched only by the final rename.
        error.Frame("not saved: ", "; the file is unchanged");
        std::string content;
        if (int32_t status = Render(*pFile, content, error))
            return status;
        return WriteAtomically(path, content, error);
    } catch (const std::bad_alloc &) {
        return error.Set(SETTINGSBOOK_FILE_E_NO_MEMORY, 0, "no memory");
    }
}

// Makes one later save fail at the given step, one of the SETTINGSBOOK_FILE_STEP_ values. A new
// call replaces a request that has not been used yet.
SETTINGSBOOK_API void HOSTLIB_CALL settingsbook_file_fail_next_save(int32_t step) {
    g_failNextSave.store(step);
}
}
