/* settingsfile/settingsfile.cpp - settings files: a strict line parser, host-side edits and the
 * save that writes back every line it did not change. */
#include "settingsfile/settingsfile.h"

#include "common/shown.h"
#include "foreign_lines.h"
#include "line_scan.h"
#include "live_places.h"
#include "piece_writer.h"
#include "prepared_memory.h"
#include "settingsbook/same_key.h"
#include "settingsbook/settingsbook_control.h"
#include "stored_file.h"
#include "syntax.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/*
 * The file is kept as its lines, each with its own ending, so that a save can
 * write back every comment, blank line and unchanged attribute byte for byte
 * and rewrite only the values that changed. (A general INI reader would give
 * us the values but drop the comments and the layout, and trim or interpret
 * values in ways the host never asked for.) Names and ids are found through
 * hash tables, and keys within their section (see kAttribLinesRead), so that
 * loading, lookup and saving stay linear in the size of the file. A removed parameter's lines
 * and the parameter itself are only marked gone (LivePlaces numbers the others), so that a
 * batch of removes does not move the rest of a large file each time.
 */

using settingsfile_impl::Failure;
using settingsfile_impl::IsBlank;
using settingsfile_impl::IsKey;
using settingsfile_impl::IsKeyChar;
using settingsfile_impl::kKeyChars;
using settingsfile_impl::LivePlaces;

namespace {

enum class Kind : uint8_t { kOther, kHeader, kField, kAttrib };

/* What became of a line read or added. An attribute unset while its parameter's section is not
 * made is kUnset: the lines hold that section's attributes then, and this one no longer counts
 * among them. A line of a removed parameter is kGone and is never read again. */
enum class State : uint8_t { kHeld, kUnset, kGone };

/* The endings a line can have; the last line of a file may have none. Each is as many bytes
 * as its place. */
const char *const kEndings[] = {"", "\n", "\r\n"};

/* The parts of a field or attribute line "key = value", as places in its text. */
struct Entry {
    std::string_view key;   /* field (without '@') or attribute key, as written */
    uint32_t nKeyHash = 0;  /* KeyHashOf(key) where the reading took it, else not asked */
    std::string_view value; /* quotes removed */
    size_t nValueStart = 0; /* where the value as written starts */
    bool bQuoted = false;
    bool bBare = false; /* nothing but blanks after '=' */
};

/* One line of the file: a place in the file's text, which holds every line once, as read or
 * added, so that a large file needs no text per line. The text is at most
 * SETTINGSFILE_MAX_BYTES and what a host adds to it, so 32 bits hold every place. A file has
 * about as many lines as it has small ones, so a line keeps no more than it must: it ends where
 * the next one starts (less its ending, for a line read), the parts of a field or attribute are
 * found again in its text when they are needed, which only the lines of the parameters a host
 * works on are, and the parameter a line belongs to is the one whose header came last before
 * it. A byte of its key's hash is kept, in room the line has anyway, since every attribute line
 * read is held against the earlier ones of its section. */
struct Line {
    uint32_t nStart = 0; /* in the file's text */
    Kind kind = Kind::kOther;
    uint8_t nEnding = 0; /* in kEndings */
    State state = State::kHeld;
    uint8_t nKeyTag = 0; /* of an attribute line: KeyTag of its key */

    const char *Eol() const { return kEndings[nEnding]; }
};

struct Param {
    /* Its name as written in its header and its @type, NUL-terminated, once the host asks for
       them: in the file's kept texts, counted from 1; 0 until then. */
    mutable uint32_t nName = 0, nType = 0;
    /* Made when the host first asks for the parameter: a command that reads or sets one
       parameter of a large file then copies no other section into settingsbook. 0 until then,
       and the lines hold the attributes. */
    mutable uint32_t hSection = 0;
    int32_t nId = 0;
    int32_t nMode = 0;
    uint32_t nHeader = 0;   /* index of its header line */
    uint32_t nLastLine = 0; /* index of its last header, field or attribute line */
    uint32_t nAttribLines = 0;
    bool bGone = false; /* removed: its lines are gone, and it has no number any more */
};

/*
 * A section of up to this many attribute lines finds a key by reading its own lines, which lie
 * side by side; a larger one through the file's table of attribute lines. A file of many small
 * sections then reads at the same speed per section however many it has.
 */
const size_t kAttribLinesRead = 16;

/*
 * Parameters found by their name or id, and the attribute lines of large sections by their
 * key: an open-addressed table of indices and hashes, at most two thirds full. A file of many
 * small sections has a parameter for every few lines, and this takes 12 bytes or less for each
 * where a map of nodes takes some 50; a section of a million keys is found in it with one miss
 * of the cache where a map of nodes takes several. A slot's home is its hash scaled to the
 * table's size, so that a table is made as large as the file needs rather than the next power
 * of two.
 */
class IndexTable {
public:
    void Reserve(size_t nParams) {
        size_t nSlots = std::max<size_t>(16, nParams + nParams / 2 + 1);
        if (nSlots > m_slots.size())
            Rehash(nSlots);
    }
    /* Asks for the slot of nHash ahead of its use: a large file's tables are far larger than
       the caches, and the lines read meanwhile hide the wait. */
    void Prefetch(uint32_t nHash) const {
        if (!m_slots.empty())
            __builtin_prefetch(&m_slots[Home(nHash)]);
    }
    /* The index that matches (matches(index) says which does), or SIZE_MAX. */
    template <typename Matches> size_t Find(uint32_t nHash, Matches matches) const {
        if (m_slots.empty())
            return SIZE_MAX;
        for (size_t i = Home(nHash);; i = Next(i)) {
            const Slot &slot = m_slots[i];
            if (slot.nIndex == kFree)
                return SIZE_MAX;
            if (slot.nHash == nHash && matches(slot.nIndex))
                return slot.nIndex;
        }
    }
    /* Enters index unless one matches: then the index of that one, else index. */
    template <typename Matches> size_t Insert(uint32_t nHash, size_t index, Matches matches) {
        size_t nFound = Find(nHash, matches);
        if (nFound != SIZE_MAX)
            return nFound;
        Add(nHash, index);
        return index;
    }
    /* Enters index, which no other matches. */
    void Add(uint32_t nHash, size_t index) {
        if (3 * (m_nUsed + 1) > 2 * m_slots.size())
            Rehash(m_slots.empty() ? 16 : 2 * m_slots.size());
        Place(Slot{nHash, static_cast<uint32_t>(index)});
        ++m_nUsed;
    }

private:
    static const uint32_t kFree = UINT32_MAX;
    struct Slot {
        uint32_t nHash = 0;
        uint32_t nIndex = kFree;
    };
    size_t Home(uint32_t nHash) const {
        return static_cast<size_t>((static_cast<uint64_t>(nHash) * m_slots.size()) >> 32);
    }
    size_t Next(size_t i) const { return i + 1 == m_slots.size() ? 0 : i + 1; }
    void Place(Slot slot) {
        size_t i = Home(slot.nHash);
        while (m_slots[i].nIndex != kFree)
            i = Next(i);
        m_slots[i] = slot;
    }
    void Rehash(size_t nSlots) {
        std::vector<Slot> old(nSlots);
        old.swap(m_slots);
        for (const Slot &slot : old) {
            if (slot.nIndex != kFree)
                Place(slot);
        }
    }
    std::vector<Slot> m_slots;
    size_t m_nUsed = 0;
};

uint32_t IdHash(int32_t nId) {
    return static_cast<uint32_t>(nId) * 2654435761u;
}

const char kByteOrderMark[] = "\xEF\xBB\xBF";

using settingsbook_impl::KeyHashStep;
using settingsbook_impl::kKeyHashStart;

/* KeyHash of a key of a line, which is no NUL-terminated text. */
uint32_t KeyHashOf(std::string_view key) {
    uint32_t nHash = kKeyHashStart;
    for (char c : key)
        nHash = KeyHashStep(nHash, c);
    return nHash;
}

/* The byte of a key's KeyHash that its line keeps. */
uint8_t KeyTag(uint32_t nKeyHash) {
    return static_cast<uint8_t>(nKeyHash >> 24);
}

/* The table key of an attribute line: its parameter and its key's hash. Lines that share it
 * are told apart by their parameter's lines and their key. */
uint32_t AttribHash(size_t nParam, uint32_t nKeyHash) {
    uint32_t nHash = nKeyHash ^ (static_cast<uint32_t>(nParam) * 2654435761u);
    return nHash ^ (nHash >> 15);
}

/* SameKey for a key of a line, which is no NUL-terminated text. */
bool SameKey(std::string_view key, const char *pszOther) {
    for (char c : key) {
        if (settingsbook_impl::FoldAscii(c) != settingsbook_impl::FoldAscii(*pszOther++))
            return false;
    }
    return *pszOther == '\0';
}

/* SameKey for two keys of lines. */
bool SameKeys(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (settingsbook_impl::FoldAscii(a[i]) != settingsbook_impl::FoldAscii(b[i]))
            return false;
    }
    return true;
}

bool ParseInt32(std::string_view text, int32_t &nOut) {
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

/* Shown in messages: a long text is cut, since the message must stay one readable line. */
std::string ShownInMessage(const std::string &text) {
    return hostlib::Shown(text, 80);
}

class Error {
public:
    Error(settingsfile_error *pError, const std::string &path) : m_pError(pError), m_path(path) {
        if (m_pError != nullptr)
            *m_pError = settingsfile_error{SETTINGSFILE_OK, 0, {0}};
    }
    /* From now on every failure is kept in problems and the parse goes on past it; pError
       holds the first. */
    void Collect(std::vector<settingsfile_error> *pProblems) { m_pProblems = pProblems; }
    bool Collecting() const { return m_pProblems != nullptr; }
    /* Whether a parse ends at this status: at a failure, unless every problem is collected. */
    bool Stops(int32_t status) const { return status != SETTINGSFILE_OK && !Collecting(); }
    /* The status of the first problem collected, and how many were not kept. */
    int32_t First() const { return m_first; }
    size_t Untold() const { return m_nUntold; }
    /* Records a failure at a line (0: the whole file) and returns its status. */
    int32_t Set(int32_t status, size_t nLine, const std::string &what) {
        std::string message = m_path;
        if (nLine != 0)
            message += ":" + std::to_string(nLine);
        return Record(status, nLine, message + ": " + m_prefix + what + m_suffix);
    }
    /* Records a failure of the stored file: ": <what went wrong>" or " <what the file is>". */
    int32_t Take(const Failure &failure) {
        if (failure.what.compare(0, 2, ": ") == 0)
            return Set(failure.status, 0, failure.what.substr(2));
        return Record(failure.status, 0, m_path + failure.what);
    }

    /* Wraps every later message, as "<prefix><what><suffix>". */
    void Frame(const std::string &prefix, const std::string &suffix) {
        m_prefix = prefix;
        m_suffix = suffix;
    }

private:
    int32_t Record(int32_t status, size_t nLine, const std::string &message) {
        if (Collecting()) {
            /* Past the most told only counted, so that a file that is no settings file at
               all costs no more memory than one that is. */
            if (m_pProblems->size() == SETTINGSFILE_MAX_PROBLEMS) {
                ++m_nUntold;
                return status;
            }
            settingsfile_error problem{status, static_cast<uint32_t>(nLine), {0}};
            std::snprintf(problem.szMessage, sizeof problem.szMessage, "%s", message.c_str());
            m_pProblems->push_back(problem);
            if (m_first != SETTINGSFILE_OK)
                return status;
            m_first = status;
        }
        if (m_pError != nullptr) {
            m_pError->status = status;
            m_pError->nLine = static_cast<uint32_t>(nLine);
            std::snprintf(m_pError->szMessage, sizeof m_pError->szMessage, "%s", message.c_str());
        }
        return status;
    }

    settingsfile_error *m_pError;
    std::string m_path;
    std::string m_prefix, m_suffix;
    std::vector<settingsfile_error> *m_pProblems = nullptr;
    int32_t m_first = SETTINGSFILE_OK;
    size_t m_nUntold = 0;
};

} // namespace

struct settingsfile {
    std::string path;
    std::string text; /* every line's text and ending, as read, then each line added */
    size_t nRead = 0; /* the bytes of text read */
    /* The names and types the host was given, which stay where they are while the file is
       open (a plug-in keeps the type it was made with). A parameter's name is otherwise read
       from its header, so that a large file is read without a copy of every name. */
    mutable std::deque<std::string> kept;
    /* The name, a NUL and the type of the parameter described last, which are not kept: a
       host that describes every parameter of a large file then copies one name at a time. */
    mutable std::string described;
    std::vector<Line> lines;
    std::vector<Param> params;
    IndexTable byName; /* by KeyHash of the name */
    IndexTable byId;   /* by IdHash */
    /* By AttribHash: the attribute lines of the sections with more than kAttribLinesRead */
    IndexTable attribLines;
    LivePlaces liveLines, liveParams; /* the lines and parameters not removed */
    uint8_t nDefaultEnding = 1;       /* in kEndings: the first line ending the file has */
    bool bByteOrderMark = false;
    /* Its last line had no ending when it was read. It keeps none whatever lines are added
       or removed at its end, so that adding a parameter and removing it again gives the file
       back even when each edit is saved and read again. */
    bool bUnended = false;
    /* Reading: parameters whose name, and once their section ends their id, are still to be
       entered in byName and byId. Their slots are asked for at the header and at the @id, and
       a file read to be used fills them only kPendingSections sections later: the tables of a
       large file are far larger than the caches, and a section's few lines are too short a
       wait. Every problem told, or a failure, enters them all first, since each is told today
       before the lines after its section are read. */
    struct Pending {
        uint32_t nParam;
        uint32_t nNameHash;
        uint32_t nNameAt, nNameBytes; /* where its header's name lies in the text */
        uint32_t nIdLine;             /* 0 until its section ends with an @id to enter */
        bool bNamed;
    };
    static const size_t kPendingSections = 8;
    Pending pending[kPendingSections + 1];
    size_t nFirstPending = 0, nPending = 0;
    bool bDeferring = false; /* the parameters enter the tables kPendingSections late */
    /* Reading a large section: where the line kAheadLines below the one at hand starts. */
    size_t nAhead = 0;
    /* Reading: the lines of the last parameter's fields, counted from 1; 0 for one not read.
       Only its own are needed, so no parameter keeps them. */
    struct FieldLines {
        uint32_t nId = 0, nType = 0, nMode = 0;
    } fieldLines;
    /* The text is another program's INI file being imported: its sections have no fields yet,
       and a line that goes on with the value above it is a continuation even where it would
       parse. */
    bool bForeign = false;
    uint32_t nContinuation = 0; /* the last line told for a continuation, counted from 1 */
    std::unique_ptr<settingsfile_impl::StoredFile> pStored; /* loaded for update: held, locked */

    /* The line's number in the text as it is now, counted from 1. */
    size_t LineNumber(size_t l) const { return liveLines.Before(l) + 1; }
    /* A line of lines: its text without the ending, the parts of a field or attribute line,
       and the key alone, without the rest of the parts. The line's end is known once the line
       after it is taken, or it is the last. */
    std::string_view Text(const Line &line) const;
    Entry Parts(const Line &line) const;
    std::string_view KeyView(const Line &line) const;
    std::string Key(const Line &line) const { return std::string(KeyView(line)); }
    /* The parameter's name, as its header writes it. */
    std::string_view NameView(const Param &param) const;
    std::string NameOf(const Param &param) const { return std::string(NameView(param)); }
    std::string_view TypeView(const Param &param) const;
    /* Its name and its @type as texts that stay, kept when first asked for. */
    const char *Name(const Param &param) const;
    const char *Type(const Param &param) const;
    /* Keeps text among the texts that stay; its place, counted from 1. */
    uint32_t Keep(std::string_view text) const {
        kept.emplace_back(text);
        return static_cast<uint32_t>(kept.size());
    }

    /* Lets the parameter's kept texts go where they were kept last: a host that goes through
       every parameter and lets each go then keeps the texts of one at a time. */
    void Unkeep(const Param &param) const {
        for (uint32_t *pnKept : {&param.nType, &param.nName}) {
            if (*pnKept != 0 && *pnKept == kept.size()) {
                kept.pop_back();
                *pnKept = 0;
            }
        }
    }

    ~settingsfile() {
        for (const Param &param : params) {
            if (param.hSection != 0)
                settingsbook_remove_section(param.hSection);
        }
    }
};

namespace {

using settingsbook_impl::KeyHash;

/* Whether the parameter at an index is called name, letter case aside, and not removed. */
auto NamedBy(const settingsfile &file, std::string_view name) {
    return [&file, name](size_t index) {
        const Param &param = file.params[index];
        return !param.bGone && SameKeys(file.NameView(param), name);
    };
}

/* The attribute line of key (whose KeyHash is nKeyHash) in the nParam-th parameter before line
 * nEnd, or SIZE_MAX. */
size_t FindAttribLine(const settingsfile &file, size_t nParam, std::string_view key,
                      uint32_t nKeyHash, size_t nEnd) {
    const Param &param = file.params[nParam];
    auto holds = [&](size_t l) {
        const Line &line = file.lines[l];
        return line.kind == Kind::kAttrib && line.nKeyTag == KeyTag(nKeyHash) &&
               SameKeys(file.KeyView(line), key);
    };
    if (param.nAttribLines <= kAttribLinesRead) {
        for (size_t l = param.nHeader + 1; l < nEnd; ++l) {
            if (holds(l))
                return l;
        }
        return SIZE_MAX;
    }
    /* The lines between its header and nEnd are the parameter's own. */
    size_t found = file.attribLines.Find(AttribHash(nParam, nKeyHash), [&](size_t l) {
        return l > param.nHeader && l < nEnd && holds(l);
    });
    return found;
}

size_t FindAttribLine(const settingsfile &file, size_t nParam, const char *pszKey, size_t nEnd) {
    return FindAttribLine(file, nParam, pszKey, KeyHash(pszKey), nEnd);
}

/* Counts attribute line l of the nParam-th parameter, whose key's KeyHash is nKeyHash, and
 * enters it in the table once the section is large. */
void AddAttribLine(settingsfile &file, size_t nParam, size_t l, uint32_t nKeyHash) {
    Param &param = file.params[nParam];
    if (++param.nAttribLines <= kAttribLinesRead)
        return;
    if (param.nAttribLines == kAttribLinesRead + 1) {
        for (size_t each = param.nHeader + 1; each < l; ++each) {
            const Line &line = file.lines[each];
            if (line.kind == Kind::kAttrib)
                file.attribLines.Add(AttribHash(nParam, KeyHashOf(file.KeyView(line))), each);
        }
    }
    file.attribLines.Add(AttribHash(nParam, nKeyHash), l);
}

/*
 * Reading a large section, whose attribute lines are held against the others through the table:
 * the key of the line kAheadLines below the line at hand, which ends at nEnd in the text, is
 * hashed and its slot asked for, so that the table's miss of the cache is over when that line
 * comes. Whatever that line turns out to be, the answer is the same; only the wait is not.
 */
const size_t kAheadLines = 8;

void AskAhead(settingsfile &file, size_t nParam, size_t nEnd) {
    const char *pText = file.text.data();
    const size_t nRead = file.nRead;
    if (nEnd >= nRead)
        return; /* a line a host added */
    auto next = [pText, nRead](size_t at) {
        const char *pFeed = settingsfile_impl::LineFeed(pText + at, pText + nRead);
        return pFeed != nullptr ? static_cast<size_t>(pFeed - pText) + 1 : nRead;
    };
    if (file.nAhead <= nEnd) {
        file.nAhead = next(nEnd);
        for (size_t i = 1; i < kAheadLines; ++i)
            file.nAhead = next(file.nAhead);
    }
    size_t begin = file.nAhead;
    while (begin < nRead && IsBlank(pText[begin]))
        ++begin;
    size_t end = begin;
    while (end < nRead && IsKeyChar(pText[end]))
        ++end;
    if (end > begin)
        file.attribLines.Prefetch(
            AttribHash(nParam, KeyHashOf(std::string_view(pText + begin, end - begin))));
    file.nAhead = next(file.nAhead);
}

/* Parses "key = value" from text[pos], pos at the key; returns "" or what is wrong. Nothing
   like a key on the first line says more: the file is most likely not a settings file. The
   reading of a file hashes each key as it goes (kHashKey); a line read again does not. */
template <bool kHashKey>
std::string ParseEntry(std::string_view text, size_t pos, size_t nLine, Entry &entry) {
    size_t keyEnd = pos;
    uint32_t nHash = kKeyHashStart;
    for (char c; keyEnd < text.size() && IsKeyChar(c = text[keyEnd]); ++keyEnd) {
        if constexpr (kHashKey)
            nHash = KeyHashStep(nHash, c);
    }
    entry.nKeyHash = nHash;
    if (keyEnd == pos)
        return std::string("expected a key, a [section], an @field or a comment") +
               (nLine == 1 ? " (a settings file is text: one [section] per parameter)" : "");
    entry.key = text.substr(pos, keyEnd - pos);
    size_t i = keyEnd;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (i == text.size() || text[i] != '=') {
        if (i == keyEnd && i < text.size())
            return "the character " + ShownInMessage(std::string(1, text[i])) +
                   " cannot be part of a key";
        return "expected '=' after " + ShownInMessage(std::string(text.substr(pos, keyEnd - pos)));
    }
    size_t equals = i++;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    size_t end = text.size();
    while (end > i && IsBlank(text[end - 1]))
        --end;
    entry.bBare = i == text.size();
    entry.nValueStart = entry.bBare ? equals + 1 : i;
    entry.value = text.substr(i, end - i);
    if (end > i && text[i] == '"') {
        if (end - i < 2 || text[end - 1] != '"')
            return "the quoted value of " +
                   ShownInMessage(std::string(text.substr(pos, keyEnd - pos))) +
                   " does not end with '\"'";
        entry.value = text.substr(i + 1, end - i - 2);
        entry.bQuoted = true;
    }
    return std::string();
}

} // namespace

std::string_view settingsfile::Text(const Line &line) const {
    size_t l = static_cast<size_t>(&line - lines.data());
    size_t end = l + 1 < lines.size() ? lines[l + 1].nStart : text.size();
    /* A line read is followed by its ending in the text, as many bytes as its place in
       kEndings; a line added is not. */
    if (line.nStart < nRead)
        end -= line.nEnding;
    return std::string_view(text).substr(line.nStart, end - line.nStart);
}

Entry settingsfile::Parts(const Line &line) const {
    std::string_view view = Text(line);
    size_t pos = view.find_first_not_of(" \t") + (line.kind == Kind::kField ? 1 : 0);
    Entry entry;
    ParseEntry<false>(view, pos, 0, entry); /* a line read already: it parses */
    return entry;
}

std::string_view settingsfile::KeyView(const Line &line) const {
    std::string_view view = Text(line);
    size_t pos = 0;
    while (pos < view.size() && IsBlank(view[pos]))
        ++pos;
    pos += line.kind == Kind::kField ? 1 : 0;
    size_t end = pos;
    while (end < view.size() && IsKeyChar(view[end]))
        ++end;
    return view.substr(pos, end - pos);
}

std::string_view settingsfile::NameView(const Param &param) const {
    std::string_view header = Text(lines[param.nHeader]);
    size_t begin = header.find('[') + 1, end = std::min(header.rfind(']'), header.size());
    while (begin < end && IsBlank(header[begin]))
        ++begin;
    while (end > begin && IsBlank(header[end - 1]))
        --end;
    return header.substr(begin, end - begin);
}

const char *settingsfile::Name(const Param &param) const {
    if (param.nName == 0)
        param.nName = Keep(NameView(param));
    return kept[param.nName - 1].c_str();
}

std::string_view settingsfile::TypeView(const Param &param) const {
    for (size_t l = param.nHeader + 1;; ++l) {
        const Line &line = lines[l];
        if (line.kind == Kind::kField && SameKey(KeyView(line), "type"))
            return Parts(line).value;
    }
}

const char *settingsfile::Type(const Param &param) const {
    if (param.nType == 0)
        param.nType = Keep(TypeView(param));
    return kept[param.nType - 1].c_str();
}

namespace {

/* The line of a parameter's @id, counted from 1, found again: it is told only when another
 * parameter has the same id. */
size_t IdLine(const settingsfile &file, const Param &param) {
    for (size_t l = param.nHeader + 1;; ++l) {
        const Line &line = file.lines[l];
        if (line.kind == Kind::kField && SameKey(file.KeyView(line), "id"))
            return l + 1;
    }
}

/* Enters the id of the parameter at index, read at line nIdLine (counted from 1), unless
 * another has it. */
int32_t EnterId(settingsfile &file, size_t index, size_t nIdLine, Error &error) {
    const Param &param = file.params[index];
    size_t nOther = file.byId.Insert(IdHash(param.nId), index, [&](size_t other) {
        return !file.params[other].bGone && file.params[other].nId == param.nId;
    });
    if (nOther == index)
        return SETTINGSFILE_OK;
    const Param &other = file.params[nOther];
    return error.Set(SETTINGSFILE_E_DUPLICATE, nIdLine,
                     "@id " + std::to_string(param.nId) + " of [" + file.NameOf(param) +
                         "] is already the id of [" + file.NameOf(other) + "] (line " +
                         std::to_string(IdLine(file, other)) + ")");
}

/* Enters the names and ids of the pending parameters, oldest first, until nKeep are left. The
 * status of the first that another has, or SETTINGSFILE_OK. */
int32_t EnterPending(settingsfile &file, Error &error, size_t nKeep) {
    int32_t status = SETTINGSFILE_OK;
    while (file.nPending > nKeep) {
        settingsfile::Pending &entry = file.pending[file.nFirstPending];
        const Param &param = file.params[entry.nParam];
        if (!entry.bNamed) {
            entry.bNamed = true;
            std::string_view name(file.text.data() + entry.nNameAt, entry.nNameBytes);
            size_t nOther = file.byName.Insert(entry.nNameHash, entry.nParam, NamedBy(file, name));
            if (nOther != entry.nParam) {
                int32_t nDuplicate =
                    error.Set(SETTINGSFILE_E_DUPLICATE, param.nHeader + 1,
                              "duplicate section [" + file.NameOf(param) + "] (first at line " +
                                  std::to_string(file.params[nOther].nHeader + 1) + ")");
                status = status != SETTINGSFILE_OK ? status : nDuplicate;
                if (error.Stops(status))
                    return status;
            }
        }
        if (entry.nIdLine != 0) {
            int32_t nDuplicate = EnterId(file, entry.nParam, entry.nIdLine, error);
            status = status != SETTINGSFILE_OK ? status : nDuplicate;
            if (error.Stops(status))
                return status;
        }
        file.nFirstPending = (file.nFirstPending + 1) % (settingsfile::kPendingSections + 1);
        --file.nPending;
    }
    return status;
}

/* Checks the parameter just read whole: its name, its required fields and its id. */
int32_t FinishParam(settingsfile &file, Error &error) {
    if (file.params.empty())
        return SETTINGSFILE_OK;
    const bool bDefer = file.bDeferring && !error.Collecting();
    int32_t status = bDefer ? SETTINGSFILE_OK : EnterPending(file, error, 0);
    if (error.Stops(status))
        return status;
    size_t index = file.params.size() - 1;
    const Param &param = file.params.back();
    size_t nHeaderLine = param.nHeader + 1;
    if (file.bForeign)
        return status; /* the import gives it its fields */
    const settingsfile::FieldLines &fields = file.fieldLines;
    if (fields.nId == 0) {
        int32_t nId = error.Set(SETTINGSFILE_E_MISSING, nHeaderLine,
                                "section [" + file.NameOf(param) + "] has no @id");
        status = status != SETTINGSFILE_OK ? status : nId;
    }
    if (fields.nType == 0 && !error.Stops(status)) {
        int32_t nType = error.Set(SETTINGSFILE_E_MISSING, nHeaderLine,
                                  "section [" + file.NameOf(param) + "] has no @type");
        status = status != SETTINGSFILE_OK ? status : nType;
    }
    if (fields.nId == 0 || error.Stops(status))
        return status;
    if (bDefer) {
        size_t nLast =
            (file.nFirstPending + file.nPending - 1) % (settingsfile::kPendingSections + 1);
        file.pending[nLast].nIdLine = fields.nId;
        return EnterPending(file, error, settingsfile::kPendingSections);
    }
    int32_t nDuplicate = EnterId(file, index, fields.nId, error);
    return status != SETTINGSFILE_OK ? status : nDuplicate;
}

/* Where the line of the field named key (without '@') of the parameter being read is kept;
 * null for no field. */
uint32_t *FieldLine(settingsfile::FieldLines &fields, std::string_view key) {
    if (SameKey(key, "id"))
        return &fields.nId;
    if (SameKey(key, "type"))
        return &fields.nType;
    if (SameKey(key, "mode"))
        return &fields.nMode;
    return nullptr;
}

int32_t ParseField(settingsfile &file, const Entry &entry, size_t nLine, Error &error) {
    Param &param = file.params.back();
    std::string_view key = entry.key;
    settingsfile::FieldLines &fields = file.fieldLines;
    uint32_t *pnSeen = FieldLine(fields, key);
    if (pnSeen == nullptr)
        return error.Set(SETTINGSFILE_E_SYNTAX, nLine,
                         "unknown field @" + std::string(key) +
                             " (the fields are @id, @type and @mode)");
    if (*pnSeen != 0)
        return error.Set(SETTINGSFILE_E_DUPLICATE, nLine,
                         "@" + std::string(key) + " given twice in [" + file.NameOf(param) +
                             "] (first at line " + std::to_string(*pnSeen) + ")");
    *pnSeen = static_cast<uint32_t>(nLine);
    if (pnSeen == &fields.nType)
        return SETTINGSFILE_OK;
    int32_t &nField = pnSeen == &fields.nId ? param.nId : param.nMode;
    if (!ParseInt32(entry.value, nField))
        return error.Set(SETTINGSFILE_E_SYNTAX, nLine,
                         "@" + std::string(key) + " must be a decimal 32-bit integer, not " +
                             ShownInMessage(std::string(entry.value)));
    if (pnSeen == &fields.nId)
        file.byId.Prefetch(IdHash(param.nId));
    return SETTINGSFILE_OK;
}

/* Parses the line at index, the last taken, whose text is text: the line that ends it is not
 * taken yet. */
int32_t ParseLine(settingsfile &file, size_t index, std::string_view text, Error &error) {
    Line &line = file.lines[index];
    size_t nLine = index + 1;
    size_t pos = 0;
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
    if (pos == text.size() || text[pos] == '#' || text[pos] == ';')
        return SETTINGSFILE_OK;

    if (text[pos] == '[') {
        /* A header that is wrong still begins a section when every problem is told, so that
           the lines below it are not taken for the section above. */
        size_t close = text.find(']', pos);
        size_t begin = pos + 1, end = close == std::string_view::npos ? text.size() : close;
        while (begin < end && IsBlank(text[begin]))
            ++begin;
        while (end > begin && IsBlank(text[end - 1]))
            --end;
        std::string_view name = text.substr(begin, end - begin);
        int32_t status = SETTINGSFILE_OK;
        if (close == std::string_view::npos) {
            status = error.Set(SETTINGSFILE_E_SYNTAX, nLine, "the section header has no ']'");
        } else if (text.find_first_not_of(" \t", close + 1) != std::string_view::npos) {
            status = error.Set(SETTINGSFILE_E_SYNTAX, nLine, "text after the section header's ']'");
        } else if (!IsKey(name)) {
            std::string words = settingsfile_impl::ForeignName(name);
            status =
                error.Set(SETTINGSFILE_E_SYNTAX, nLine,
                          !words.empty() ? words
                                         : "the section name " + ShownInMessage(std::string(name)) +
                                               " is not " + kKeyChars);
        }
        if (error.Stops(status))
            return status;
        int32_t nFinished = FinishParam(file, error);
        if (error.Stops(nFinished))
            return nFinished;
        uint32_t nNameHash = KeyHashOf(name);
        file.byName.Prefetch(nNameHash);
        line.kind = Kind::kHeader;
        Param param;
        param.nHeader = param.nLastLine = static_cast<uint32_t>(index);
        file.params.push_back(param);
        file.fieldLines = settingsfile::FieldLines();
        file.liveParams.Append();
        size_t nNext =
            (file.nFirstPending + file.nPending++) % (settingsfile::kPendingSections + 1);
        file.pending[nNext] =
            settingsfile::Pending{static_cast<uint32_t>(file.params.size() - 1),
                                  nNameHash,
                                  static_cast<uint32_t>(name.data() - file.text.data()),
                                  static_cast<uint32_t>(name.size()),
                                  0,
                                  false};
        return status;
    }

    /* Another program's line that goes on with the value above it; in a settings file only
       one that does not parse is taken for one, so a file that parses pays nothing for it. */
    auto continues = [&file, index, nLine, text]() {
        if (index == 0)
            return false;
        const Line &above = file.lines[index - 1];
        std::string_view aboveText = file.Text(above);
        bool bValue = above.kind == Kind::kAttrib || above.kind == Kind::kField;
        auto kind = settingsfile_impl::AboveOf(aboveText, file.nContinuation == index, bValue);
        if (!settingsfile_impl::Continues(aboveText, kind, text))
            return false;
        file.nContinuation = static_cast<uint32_t>(nLine);
        return true;
    };
    if (file.bForeign && continues())
        return error.Set(SETTINGSFILE_E_SYNTAX, nLine, settingsfile_impl::ContinuationWords());
    if (file.bForeign && text[pos] == '@')
        return error.Set(SETTINGSFILE_E_SYNTAX, nLine,
                         "a key cannot begin with '@' (in a settings file it begins a field of "
                         "the section, which the import writes itself)");
    bool bField = text[pos] == '@';
    Entry entry;
    std::string wrong = ParseEntry<true>(text, bField ? pos + 1 : pos, nLine, entry);
    if (!wrong.empty()) {
        std::string words = continues() ? settingsfile_impl::ContinuationWords()
                                        : settingsfile_impl::ForeignEntry(text.substr(pos));
        return error.Set(SETTINGSFILE_E_SYNTAX, nLine, !words.empty() ? words : wrong);
    }
    if (file.params.empty())
        return error.Set(SETTINGSFILE_E_SYNTAX, nLine,
                         (bField ? "@" : "") + std::string(entry.key) +
                             " comes before any [section] (every key belongs to one)");
    line.kind = bField ? Kind::kField : Kind::kAttrib;
    size_t nParam = file.params.size() - 1;
    Param &param = file.params.back();
    param.nLastLine = static_cast<uint32_t>(index);
    if (bField)
        return ParseField(file, entry, nLine, error);
    uint32_t nKeyHash = entry.nKeyHash;
    line.nKeyTag = KeyTag(nKeyHash);
    if (param.nAttribLines >= kAttribLinesRead)
        AskAhead(file, nParam, static_cast<size_t>(text.data() + text.size() - file.text.data()));
    size_t first = FindAttribLine(file, nParam, entry.key, nKeyHash, index);
    if (first != SIZE_MAX)
        return error.Set(SETTINGSFILE_E_DUPLICATE, nLine,
                         "duplicate key " + std::string(entry.key) + " in [" + file.NameOf(param) +
                             "] (first at line " + std::to_string(first + 1) +
                             "): a key holds one value, and keys match in any letter case");
    AddAttribLine(file, nParam, index, nKeyHash);
    return SETTINGSFILE_OK;
}

/* Takes the line at text[nStart, nStart + nLength) with ending nEnding (in kEndings) as the
 * file's next. bChecked: the text is known to hold no NUL and no CR but before its line feeds. */
int32_t AddLine(settingsfile &file, size_t nStart, size_t nLength, uint8_t nEnding, bool bChecked,
                Error &error) {
    /* Taken before it is checked: a line refused when every problem is told still counts. */
    Line line;
    line.nStart = static_cast<uint32_t>(nStart);
    line.nEnding = nEnding;
    file.lines.push_back(line);
    file.liveLines.Append();
    size_t nLine = file.lines.size();
    const char *pText = file.text.data() + nStart;
    int32_t status = SETTINGSFILE_OK;
    if (!bChecked && std::memchr(pText, '\0', nLength) != nullptr)
        status = error.Set(SETTINGSFILE_E_SYNTAX, nLine, "a NUL byte inside the line");
    else if (!bChecked && std::memchr(pText, '\r', nLength) != nullptr)
        status = error.Set(SETTINGSFILE_E_SYNTAX, nLine, "a CR inside the line");
    else
        status = ParseLine(file, file.lines.size() - 1, std::string_view(pText, nLength), error);
    /* A duplicate name or id not yet entered lies on an earlier line: it is the one to tell. */
    if (status != SETTINGSFILE_OK && !error.Collecting()) {
        if (int32_t first = EnterPending(file, error, 0))
            return first;
    }
    return status;
}

/* Appends a line of the host's, with the file's usual ending. */
int32_t AppendLine(settingsfile &file, const std::string &text, Error &error) {
    size_t nStart = file.text.size();
    file.text += text;
    return AddLine(file, nStart, text.size(), file.nDefaultEnding, false, error);
}

/* Parses the file's text, which it holds. */
int32_t ParseLines(settingsfile &file, Error &error) {
    const char *pText = file.text.data();
    const size_t nBytes = file.text.size();
    /* Room for every line and section at once: a large file is then read without growing
       the tables. */
    const settingsfile_impl::TextShape shape = settingsfile_impl::ShapeOf(pText, nBytes);
    const bool bChecked = shape.bOnlyLineBytes;
    file.lines.reserve(shape.nLines);
    file.params.reserve(shape.nHeaders);
    settingsfile_impl::PrepareToFill(file.lines.data(), shape.nLines * sizeof(Line));
    settingsfile_impl::PrepareToFill(file.params.data(), shape.nHeaders * sizeof(Param));
    file.byName.Reserve(shape.nHeaders);
    file.byId.Reserve(shape.nHeaders);
    file.bDeferring = true;
    size_t start = 0;
    if (nBytes >= 3 && std::memcmp(pText, kByteOrderMark, 3) == 0) {
        file.bByteOrderMark = true;
        start = 3;
    }
    bool bEnded = false;
    while (start < nBytes) {
        const char *pNewline = settingsfile_impl::LineFeed(pText + start, pText + nBytes);
        size_t end = pNewline != nullptr ? static_cast<size_t>(pNewline - pText) : nBytes;
        size_t textEnd = end;
        uint8_t nEnding = 0;
        if (pNewline != nullptr) {
            bool bCr = end > start && pText[end - 1] == '\r';
            textEnd -= bCr ? 1 : 0;
            nEnding = bCr ? 2 : 1;
            if (!bEnded)
                file.nDefaultEnding = nEnding;
            bEnded = true;
        }
        int32_t status = AddLine(file, start, textEnd - start, nEnding, bChecked, error);
        if (error.Stops(status))
            return status;
        start = end + 1;
    }
    file.bUnended = !file.lines.empty() && file.lines.back().nEnding == 0;
    int32_t status = FinishParam(file, error);
    /* The names and ids still pending come before the last section's fields. */
    if (int32_t first = EnterPending(file, error, 0))
        status = first;
    file.bDeferring = false;
    return error.Collecting() ? error.First() : status;
}

/* Makes the section of the index-th parameter from its lines, once. */
int32_t MakeSection(const settingsfile &file, size_t index) {
    const Param &param = file.params[index];
    if (param.hSection != 0)
        return SETTINGSFILE_OK;
    uint32_t hSection = settingsbook_create_section();
    if (hSection == 0)
        return SETTINGSFILE_E_NO_MEMORY;
    /* The key, a NUL, the value and a NUL: one buffer for every line, filled in place (a
       section is made for every parameter a host walks through). */
    std::vector<char> attrib;
    try {
        for (size_t l = param.nHeader + 1; l <= param.nLastLine; ++l) {
            const Line &line = file.lines[l];
            if (line.kind != Kind::kAttrib || line.state == State::kUnset)
                continue;
            Entry entry = file.Parts(line);
            const size_t nKey = entry.key.size(), nValue = entry.value.size();
            attrib.resize(nKey + nValue + 2);
            std::memcpy(attrib.data(), entry.key.data(), nKey);
            attrib[nKey] = '\0';
            std::memcpy(attrib.data() + nKey + 1, entry.value.data(), nValue);
            attrib[nKey + 1 + nValue] = '\0';
            if (settingsbook_set_attrib(hSection, attrib.data(), attrib.data() + nKey + 1) !=
                SETTINGSBOOK_OK) {
                settingsbook_remove_section(hSection);
                return SETTINGSFILE_E_NO_MEMORY;
            }
        }
    } catch (const std::bad_alloc &) {
        /* A section half made is no one's: it goes before the caller answers. */
        settingsbook_remove_section(hSection);
        throw;
    }
    param.hSection = hSection;
    return SETTINGSFILE_OK;
}

/* Sets out to the value as the line of key in [name] holds it; fails when no line can. */
int32_t Encode(const std::string &value, bool bQuote, const std::string &name,
               const std::string &key, std::string &out, Error &error) {
    if (value.find_first_of("\r\n") != std::string::npos)
        return error.Set(SETTINGSFILE_E_UNFIT, 0,
                         "[" + name + "] " + key + ": a value with a line break (" +
                             std::to_string(value.size()) +
                             " bytes) cannot be held in a settings file");
    if (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) || value[0] == '"'))
        bQuote = true;
    out = bQuote ? "\"" + value + "\"" : value;
    return SETTINGSFILE_OK;
}

/*
 * Where a rendering goes: only counted, counted and copied into a buffer that was sized by
 * counting first, held against the text read, or written into a new file a piece at a time. A
 * large file is then rendered straight into its one copy, found unchanged with no copy at all,
 * and saved from the text read with no second copy of it.
 */
class Output {
public:
    explicit Output(char *pBuffer) : m_pBuffer(pBuffer) {}
    explicit Output(std::string_view original) : m_pBuffer(nullptr), m_original(original) {}
    explicit Output(settingsfile_impl::PieceWriter &writer)
        : m_pBuffer(nullptr), m_pWriter(&writer) {}
    Output &operator+=(std::string_view text) {
        if (m_pBuffer != nullptr)
            std::memcpy(m_pBuffer + m_nBytes, text.data(), text.size());
        else if (m_pWriter != nullptr)
            m_pWriter->Put(text);
        else if (!m_bDiffers)
            m_bDiffers =
                m_original.substr(std::min(m_nBytes, m_original.size()), text.size()) != text;
        m_nBytes += text.size();
        return *this;
    }
    size_t Size() const { return m_nBytes; }
    /* Held against a text: whether what came differs from it. */
    bool Differs() const { return m_bDiffers || m_nBytes != m_original.size(); }

private:
    char *m_pBuffer;
    settingsfile_impl::PieceWriter *m_pWriter = nullptr;
    size_t m_nBytes = 0;
    std::string_view m_original;
    bool m_bDiffers = false;
};

/* An attribute a section has that no line of the file holds yet. */
struct Added {
    size_t nParam;
    const char *pszKey;
    const char *pszValue;
};

/*
 * A made section's attributes in turn, beside its parameter's attribute lines: the section was
 * made from the lines in their order, and keys a host adds come after, so the attribute at the
 * cursor is most often the one the next line holds. A large section is then rendered without a
 * lookup, and a miss of the caches, for each of its lines.
 */
class SectionCursor {
public:
    explicit SectionCursor(uint32_t hSection)
        : m_hSection(hSection), m_nCount(settingsbook_attrib_count(hSection)) {}
    /* The value of pszKey in the section, or null. */
    const char *ValueOf(const char *pszKey) {
        const char *pszEach = nullptr;
        const char *pszValue = nullptr;
        if (m_nAt < m_nCount &&
            settingsbook_attrib_at(m_hSection, m_nAt, &pszEach, &pszValue) == SETTINGSBOOK_OK &&
            settingsbook_impl::SameKey(pszEach, pszKey)) {
            ++m_nAt;
            return pszValue;
        }
        return settingsbook_get_attrib(m_hSection, pszKey);
    }

private:
    uint32_t m_hSection;
    uint32_t m_nCount;
    uint32_t m_nAt = 0;
};

/* Whether the line was read with its ending, which the text then holds right after it. */
bool ReadWithEnding(const settingsfile &file, const Line &line) {
    return line.nEnding != 0 && line.nStart < file.nRead;
}

/*
 * The end of the run of lines from l on that are written just as they were read: held, of
 * parameters whose sections were never made, and read with their endings; l when line l is
 * not such a line. The lines read lie in the text one after the other, in their order, with
 * their endings (a line a host adds comes after all of them, in both), so such a run is one
 * stretch of the text read, byte for byte. Line l's parameter has no section; nHeaders counts
 * the headers of the run too.
 */
size_t ReadRun(const settingsfile &file, size_t l, size_t &nHeaders) {
    if (file.lines[l].state != State::kHeld || !ReadWithEnding(file, file.lines[l]))
        return l;
    size_t r = l + 1;
    for (; r < file.lines.size(); ++r) {
        const Line &next = file.lines[r];
        if (next.state != State::kHeld || !ReadWithEnding(file, next))
            break;
        if (next.kind == Kind::kHeader) {
            if (file.params[nHeaders].hSection != 0)
                break;
            ++nHeaders;
        }
    }
    return r;
}

int32_t Render(const settingsfile &file, Output &out, Error &error) {
    /* In the order of their parameters: a parameter whose section was never made has none. */
    std::vector<Added> added;
    for (size_t p = 0; p < file.params.size(); ++p) {
        const Param &param = file.params[p];
        if (param.hSection == 0)
            continue;
        uint32_t nCount = settingsbook_attrib_count(param.hSection);
        size_t l = param.nHeader + 1; /* the next attribute line, most often the one it holds */
        for (uint32_t i = 0; i < nCount; ++i) {
            const char *pszKey = nullptr;
            const char *pszValue = nullptr;
            if (settingsbook_attrib_at(param.hSection, i, &pszKey, &pszValue) != 0)
                continue;
            while (l <= param.nLastLine && file.lines[l].kind != Kind::kAttrib)
                ++l;
            if (l <= param.nLastLine && SameKey(file.KeyView(file.lines[l]), pszKey)) {
                ++l;
                continue; /* the next line holds it */
            }
            if (FindAttribLine(file, p, pszKey, param.nLastLine + 1) != SIZE_MAX)
                continue; /* a line of the file holds it */
            if (!IsKey(pszKey))
                return error.Set(SETTINGSFILE_E_UNFIT, 0,
                                 "[" + file.NameOf(param) + "]: the key " + ShownInMessage(pszKey) +
                                     " cannot be held in a settings file (keys are " + kKeyChars +
                                     ")");
            added.push_back(Added{p, pszKey, pszValue});
        }
    }

    /* Every line is written with an ending but the last, whose ending is written only when
       another line follows it or the file's last line had one when it was read: whichever
       line is last now ends as the last one read did. */
    const char *pszPending = nullptr;
    auto writeLine = [&out, &pszPending](std::string_view text, const char *pszEol) {
        if (pszPending != nullptr)
            out += pszPending;
        out += text;
        pszPending = pszEol;
    };
    size_t nNextAdded = 0;           /* the first of added not yet written */
    size_t nParam = 0, nHeaders = 0; /* the parameter of the line at hand */
    if (file.bByteOrderMark)
        out += kByteOrderMark;
    const char *pszDefaultEol = kEndings[file.nDefaultEnding];
    std::optional<SectionCursor> cursor; /* of the made section of the line's parameter */
    for (size_t l = 0; l < file.lines.size(); ++l) {
        const Line &line = file.lines[l];
        /* A removed parameter's header still counts: the parameters keep their places. */
        if (line.kind == Kind::kHeader) {
            nParam = nHeaders++;
            cursor.reset();
        }
        if (line.state == State::kGone)
            continue;
        if (nHeaders == 0 || file.params[nParam].hSection == 0) {
            size_t nEnd = ReadRun(file, l, nHeaders);
            if (nEnd != l) {
                const Line &last = file.lines[nEnd - 1];
                std::string_view lastText = file.Text(last);
                writeLine(std::string_view(file.text).substr(
                              line.nStart, static_cast<size_t>(lastText.data() + lastText.size() -
                                                               file.text.data()) -
                                               line.nStart),
                          last.Eol());
                if (nHeaders != 0)
                    nParam = nHeaders - 1;
                cursor.reset();
                l = nEnd - 1;
                continue;
            }
        }
        /* A parameter whose section is not made holds what its lines say, but those unset. */
        bool bDropped = line.state == State::kUnset && file.params[nParam].hSection == 0;
        std::string_view text = file.Text(line);
        std::string changed;
        if (line.kind == Kind::kAttrib && file.params[nParam].hSection != 0) {
            const Param &param = file.params[nParam];
            if (!cursor)
                cursor.emplace(param.hSection);
            std::string key = file.Key(line);
            const char *pszNow = cursor->ValueOf(key.c_str());
            bDropped = pszNow == nullptr; /* the section no longer holds it */
            Entry entry = file.Parts(line);
            if (pszNow != nullptr && entry.value != pszNow) {
                std::string encoded;
                if (int32_t status =
                        Encode(pszNow, entry.bQuoted, file.NameOf(param), key, encoded, error))
                    return status;
                changed = text.substr(0, entry.nValueStart);
                if (entry.bBare)
                    changed += ' ';
                changed += encoded;
                text = changed;
            }
        }
        bool bAdds = (line.kind != Kind::kOther) && file.params[nParam].nLastLine == l &&
                     nNextAdded < added.size() && added[nNextAdded].nParam == nParam;
        if (!bDropped)
            writeLine(text, line.nEnding != 0 ? line.Eol() : pszDefaultEol);
        if (!bAdds)
            continue;
        for (; nNextAdded < added.size() && added[nNextAdded].nParam == nParam; ++nNextAdded) {
            const Added &add = added[nNextAdded];
            std::string encoded;
            if (int32_t status = Encode(add.pszValue, false, file.NameOf(file.params[nParam]),
                                        add.pszKey, encoded, error))
                return status;
            writeLine(std::string(add.pszKey) + " = " + encoded, pszDefaultEol);
        }
    }
    if (pszPending != nullptr && !file.bUnended)
        out += pszPending;
    return SETTINGSFILE_OK;
}

/*
 * The file's text as a save writes it. Counted first, so that a text no load would read back
 * is refused before anything is written and a text that cannot be rendered before a new file
 * is made; then rendered again, straight into the new file.
 */
class Rendered final : public settingsfile_impl::NewText {
public:
    Rendered(const settingsfile &file, Error &error) : m_file(file), m_error(error) {}
    /* SETTINGSFILE_OK when the text renders and a load could read it back. */
    int32_t Count() {
        Output counted(nullptr);
        if (int32_t status = Render(m_file, counted, m_error))
            return status;
        /* Every later load would refuse it. */
        if (counted.Size() > SETTINGSFILE_MAX_BYTES)
            return m_error.Set(SETTINGSFILE_E_UNFIT, 0,
                               "the new text would be " + settingsfile_impl::TooLarge());
        return SETTINGSFILE_OK;
    }
    bool WriteTo(settingsfile_impl::Sink &sink, Failure &failure) override {
        settingsfile_impl::PieceWriter writer(m_file.text, sink, failure);
        Output out(writer);
        m_status = Render(m_file, out, m_error);
        return writer.Finish() && m_status == SETTINGSFILE_OK;
    }
    /* What a save that did not write the text returns. */
    int32_t Refused(const Failure &failure) {
        return m_status != SETTINGSFILE_OK ? m_status : m_error.Take(failure);
    }

private:
    const settingsfile &m_file;
    Error &m_error;
    int32_t m_status = SETTINGSFILE_OK;
};

bool IsBlankLine(const settingsfile &file, const Line &line) {
    return line.kind == Kind::kOther &&
           file.Text(line).find_first_not_of(" \t") == std::string_view::npos;
}

bool IsCommentLine(const settingsfile &file, const Line &line) {
    return line.kind == Kind::kOther && !IsBlankLine(file, line);
}

/* The line before line l that is not gone, or SIZE_MAX. */
size_t PreviousLine(const settingsfile &file, size_t l) {
    size_t nBefore = file.liveLines.Before(l);
    return nBefore == 0 ? SIZE_MAX : file.liveLines.At(nBefore - 1);
}

/*
 * When the section of the nParam-th parameter holds just what its lines say, it goes, and the
 * lines hold the parameter's attributes again (its next section is made from them, with a new
 * handle, as an unset gives one). A section the host changed stays. The section was made from
 * the lines in their order, and keys a host adds come after, so one that holds what they say
 * has their attributes in their order: each is held against the next line, with no lookup. One
 * in another order could only have been changed, and stays.
 */
bool BackToLines(const settingsfile &file, size_t nParam) {
    const Param &param = file.params[nParam];
    uint32_t nCount = settingsbook_attrib_count(param.hSection);
    uint32_t i = 0;
    for (size_t l = param.nHeader + 1; l <= param.nLastLine; ++l) {
        const Line &line = file.lines[l];
        if (line.kind != Kind::kAttrib || line.state != State::kHeld)
            continue;
        const char *pszKey = nullptr;
        const char *pszValue = nullptr;
        if (i == nCount || settingsbook_attrib_at(param.hSection, i++, &pszKey, &pszValue) != 0)
            return false;
        Entry entry = file.Parts(line);
        if (!SameKey(entry.key, pszKey) || entry.value != pszValue)
            return false;
    }
    if (i != nCount)
        return false;
    settingsbook_remove_section(param.hSection);
    param.hSection = 0;
    return true;
}

/* What the host is told of the nParam-th parameter; its name and type are kept from now on. */
settingsfile_param Described(const settingsfile &file, size_t nParam) {
    const Param &param = file.params[nParam];
    return settingsfile_param{
        file.Name(param), param.hSection, param.nId,
        file.Type(param), param.nMode,    static_cast<uint32_t>(file.LineNumber(param.nHeader))};
}

/* Parses text, which the file then holds; its lines keep 32-bit places in it. */
int32_t Parse(std::string &&text, const std::string &path, std::unique_ptr<settingsfile> &pFile,
              Error &error, bool bForeign = false) {
    if (text.size() > SETTINGSFILE_MAX_BYTES)
        return error.Set(SETTINGSFILE_E_READ, 0, settingsfile_impl::TooLarge());
    pFile.reset(new settingsfile);
    pFile->path = path;
    pFile->text = std::move(text);
    pFile->nRead = pFile->text.size();
    pFile->bForeign = bForeign;
    return ParseLines(*pFile, error);
}

int32_t NoMemory(Error &error) {
    return error.Set(SETTINGSFILE_E_NO_MEMORY, 0, "no memory");
}

/* Reads the file, held for update (locked until it is closed) or only to be read. */
int32_t Load(const char *pszPath, bool bUpdate, uint32_t nWaitMilliseconds, settingsfile **ppFile,
             settingsfile_error *pError) {
    std::string path = pszPath != nullptr ? pszPath : "";
    Error error(pError, path);
    if (ppFile == nullptr || pszPath == nullptr)
        return error.Set(SETTINGSFILE_E_ARGUMENT, 0, "no file or no result pointer");
    *ppFile = nullptr;
    try {
        std::unique_ptr<settingsfile_impl::StoredFile> pStored;
        std::string text;
        Failure failure;
        if (bUpdate) {
            pStored.reset(new settingsfile_impl::StoredFile);
            if (!pStored->Begin(path, nWaitMilliseconds, text, failure))
                return error.Take(failure);
        } else if (!settingsfile_impl::ReadWhole(path, text, failure)) {
            return error.Take(failure);
        }
        std::unique_ptr<settingsfile> pFile;
        if (int32_t status = Parse(std::move(text), path, pFile, error))
            return status;
        pFile->pStored = std::move(pStored);
        *ppFile = pFile.release();
        return SETTINGSFILE_OK;
    } catch (const std::bad_alloc &) {
        return NoMemory(error);
    }
}

/* Tells the problems collected, in the order of their lines, and how many were not kept;
 * pError gets the first. The status of the first, or SETTINGSFILE_OK when there is none. */
int32_t TellProblems(std::vector<settingsfile_error> &problems, size_t nUntold,
                     const std::string &path, settingsfile_problem_fn pfnProblem, void *pContext,
                     settingsfile_error *pError) {
    if (problems.empty())
        return SETTINGSFILE_OK;
    /* In the order of their lines, those of one line in the order found (a section's missing
       fields are found only when the next section begins). */
    std::vector<size_t> order(problems.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&problems](size_t a, size_t b) {
        return problems[a].nLine != problems[b].nLine ? problems[a].nLine < problems[b].nLine
                                                      : a < b;
    });
    std::vector<settingsfile_error> sorted;
    sorted.reserve(problems.size() + 1);
    for (size_t i : order)
        sorted.push_back(problems[i]);
    problems.swap(sorted);
    if (nUntold != 0) {
        settingsfile_error more{problems.front().status, 0, {0}};
        std::string words = path + ": " + std::to_string(nUntold) +
                            " more problems (only the first " +
                            std::to_string(SETTINGSFILE_MAX_PROBLEMS) + " are told)";
        std::snprintf(more.szMessage, sizeof more.szMessage, "%s", words.c_str());
        problems.push_back(more);
    }
    if (pError != nullptr)
        *pError = problems.front();
    if (pfnProblem != nullptr) {
        for (const settingsfile_error &problem : problems)
            pfnProblem(pContext, &problem);
    }
    return problems.front().status;
}

/* Parses text for every problem it has (those of another program's INI file when bForeign);
 * the file, when it has none, in pFile. */
int32_t ParseAll(std::string &&text, const std::string &path, bool bForeign,
                 settingsfile_problem_fn pfnProblem, void *pContext,
                 std::unique_ptr<settingsfile> &pFile, settingsfile_error *pError) {
    Error error(pError, path);
    if (text.size() > SETTINGSFILE_MAX_BYTES)
        return error.Set(SETTINGSFILE_E_READ, 0, settingsfile_impl::TooLarge());
    std::vector<settingsfile_error> problems;
    error.Collect(&problems);
    Parse(std::move(text), path, pFile, error, bForeign);
    int32_t status = TellProblems(problems, error.Untold(), path, pfnProblem, pContext, pError);
    if (status != SETTINGSFILE_OK)
        pFile.reset();
    return status;
}

/* The settings file's text for the INI file parsed as foreign: after each header, its fields,
 * ending as the header does (a header that ended the file without an ending gets the file's
 * usual one, and the last field none). */
std::string WithFields(const settingsfile &file, const std::string &type, int32_t nFirstId) {
    std::string out = file.bByteOrderMark ? kByteOrderMark : "";
    out.reserve(file.text.size() + file.params.size() * (type.size() + 24));
    int64_t nId = nFirstId;
    for (const Line &line : file.lines) {
        out += file.Text(line);
        if (line.kind != Kind::kHeader) {
            out += line.Eol();
            continue;
        }
        const char *pszEol = line.nEnding != 0 ? line.Eol() : kEndings[file.nDefaultEnding];
        out += pszEol;
        out += "@id = " + std::to_string(nId++) + pszEol;
        out += "@type = " + type + line.Eol();
    }
    return out;
}

int32_t Import(const char *pszSourcePath, const char *pszType, int32_t nFirstId,
               settingsfile_problem_fn pfnProblem, void *pContext, settingsfile **ppFile,
               settingsfile_error *pError) {
    std::string source = pszSourcePath != nullptr ? pszSourcePath : "";
    Error error(pError, source);
    if (pszSourcePath == nullptr || pszType == nullptr || ppFile == nullptr)
        return error.Set(SETTINGSFILE_E_ARGUMENT, 0, "no source, type or result pointer");
    *ppFile = nullptr;
    std::string type;
    if (int32_t status = Encode(pszType, false, "every section", "@type", type, error))
        return status;
    std::string text;
    Failure failure;
    if (!settingsfile_impl::ReadWhole(source, text, failure))
        return error.Take(failure);
    std::unique_ptr<settingsfile> pForeign;
    if (int32_t status =
            ParseAll(std::move(text), source, true, pfnProblem, pContext, pForeign, pError))
        return status;
    size_t nSections = pForeign->params.size();
    if (nSections != 0 &&
        static_cast<int64_t>(nFirstId) + static_cast<int64_t>(nSections - 1) > INT32_MAX) {
        const Param &past = pForeign->params[static_cast<size_t>(INT32_MAX - nFirstId) + 1];
        std::vector<settingsfile_error> problems;
        error.Collect(&problems);
        error.Set(SETTINGSFILE_E_UNFIT, past.nHeader + 1,
                  "the ids counted up from " + std::to_string(nFirstId) + " run past " +
                      std::to_string(INT32_MAX) + " at this section (give a smaller first id)");
        return TellProblems(problems, 0, source, pfnProblem, pContext, pError);
    }
    std::unique_ptr<settingsfile> pFile;
    if (int32_t status = Parse(WithFields(*pForeign, type, nFirstId), source, pFile, error))
        return status;
    *ppFile = pFile.release();
    return SETTINGSFILE_OK;
}

} // namespace

extern "C" {

SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_load(const char *pszPath, settingsfile **ppFile,
                                                        settingsfile_error *pError) {
    return Load(pszPath, false, 0, ppFile, pError);
}

SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_load_for_update(const char *pszPath,
                                                                   uint32_t nWaitMilliseconds,
                                                                   settingsfile **ppFile,
                                                                   settingsfile_error *pError) {
    return Load(pszPath, true, nWaitMilliseconds, ppFile, pError);
}

SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_parse(const char *pText, size_t nBytes,
                                                         const char *pszName, settingsfile **ppFile,
                                                         settingsfile_error *pError) {
    std::string path = pszName != nullptr ? pszName : "";
    Error error(pError, path);
    if (ppFile == nullptr || pszName == nullptr || (pText == nullptr && nBytes != 0))
        return error.Set(SETTINGSFILE_E_ARGUMENT, 0, "no text, name or result pointer");
    *ppFile = nullptr;
    try {
        std::unique_ptr<settingsfile> pFile;
        if (nBytes > SETTINGSFILE_MAX_BYTES)
            return error.Set(SETTINGSFILE_E_READ, 0, settingsfile_impl::TooLarge());
        if (int32_t status = Parse(std::string(pText, nBytes), path, pFile, error))
            return status;
        *ppFile = pFile.release();
        return SETTINGSFILE_OK;
    } catch (const std::bad_alloc &) {
        return NoMemory(error);
    }
}

SETTINGSFILE_API void HOSTLIB_CALL settingsfile_close(settingsfile *pFile) {
    delete pFile;
}

SETTINGSFILE_API uint32_t HOSTLIB_CALL settingsfile_count(const settingsfile *pFile) {
    return pFile != nullptr ? static_cast<uint32_t>(pFile->liveParams.Live()) : 0;
}

SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_at(const settingsfile *pFile, uint32_t index,
                                                      settingsfile_param *pParam) {
    if (pFile == nullptr || pParam == nullptr)
        return SETTINGSFILE_E_ARGUMENT;
    if (index >= pFile->liveParams.Live())
        return SETTINGSFILE_E_NOT_FOUND;
    size_t nParam = pFile->liveParams.At(index);
    try {
        if (int32_t status = MakeSection(*pFile, nParam))
            return status;
        *pParam = Described(*pFile, nParam);
    } catch (const std::bad_alloc &) {
        return SETTINGSFILE_E_NO_MEMORY;
    }
    return SETTINGSFILE_OK;
}

SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_describe(const settingsfile *pFile,
                                                            uint32_t index,
                                                            settingsfile_param *pParam) {
    if (pFile == nullptr || pParam == nullptr)
        return SETTINGSFILE_E_ARGUMENT;
    if (index >= pFile->liveParams.Live())
        return SETTINGSFILE_E_NOT_FOUND;
    const Param &param = pFile->params[pFile->liveParams.At(index)];
    try {
        std::string_view name = pFile->NameView(param);
        pFile->described.assign(name).append(1, '\0').append(pFile->TypeView(param));
    } catch (const std::bad_alloc &) {
        return SETTINGSFILE_E_NO_MEMORY;
    }
    const char *pszName = pFile->described.c_str();
    *pParam =
        settingsfile_param{pszName,     param.hSection,
                           param.nId,   pszName + std::strlen(pszName) + 1,
                           param.nMode, static_cast<uint32_t>(pFile->LineNumber(param.nHeader))};
    return SETTINGSFILE_OK;
}

SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_release(const settingsfile *pFile,
                                                           uint32_t index) {
    if (pFile == nullptr)
        return SETTINGSFILE_E_ARGUMENT;
    if (index >= pFile->liveParams.Live())
        return SETTINGSFILE_E_NOT_FOUND;
    size_t nParam = pFile->liveParams.At(index);
    const Param &param = pFile->params[nParam];
    if (param.hSection != 0)
        BackToLines(*pFile, nParam);
    pFile->Unkeep(param);
    return SETTINGSFILE_OK;
}

SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_find(const settingsfile *pFile,
                                                        const char *pszName, uint32_t *pIndex) {
    if (pFile == nullptr || pszName == nullptr || pIndex == nullptr)
        return SETTINGSFILE_E_ARGUMENT;
    size_t nParam = pFile->byName.Find(KeyHash(pszName), NamedBy(*pFile, pszName));
    if (nParam == SIZE_MAX)
        return SETTINGSFILE_E_NOT_FOUND;
    *pIndex = static_cast<uint32_t>(pFile->liveParams.Before(nParam));
    return SETTINGSFILE_OK;
}

SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_add(settingsfile *pFile, const char *pszName,
                                                       int32_t nId, const char *pszType,
                                                       int32_t nMode, uint32_t *pIndex,
                                                       settingsfile_error *pError) {
    std::string none;
    Error error(pError, pFile != nullptr ? pFile->path : none);
    if (pFile == nullptr || pszName == nullptr || pszType == nullptr)
        return error.Set(SETTINGSFILE_E_ARGUMENT, 0, "no file, name or type");
    try {
        settingsfile &file = *pFile;
        std::string name = pszName;
        if (!IsKey(name))
            return error.Set(SETTINGSFILE_E_UNFIT, 0,
                             "the section name " + ShownInMessage(name) + " is not " + kKeyChars);
        size_t named = file.byName.Find(KeyHash(name.c_str()), NamedBy(file, name.c_str()));
        if (named != SIZE_MAX)
            return error.Set(SETTINGSFILE_E_DUPLICATE, 0,
                             "[" + name + "] is already a parameter of the file (line " +
                                 std::to_string(file.LineNumber(file.params[named].nHeader)) + ")");
        size_t identified = file.byId.Find(IdHash(nId), [&](size_t other) {
            return !file.params[other].bGone && file.params[other].nId == nId;
        });
        if (identified != SIZE_MAX)
            return error.Set(SETTINGSFILE_E_DUPLICATE, 0,
                             "@id " + std::to_string(nId) + " is already the id of [" +
                                 file.NameOf(file.params[identified]) + "]");
        std::string type;
        if (int32_t status = Encode(pszType, false, name, "@type", type, error))
            return status;
        uint32_t hSection = settingsbook_create_section();
        if (hSection == 0)
            return error.Set(SETTINGSFILE_E_NO_MEMORY, 0, "no memory for the sections");
        /* Only our own lines follow, so they parse: the new section takes the next index. */
        if (file.liveLines.Live() != 0)
            AppendLine(file, "", error);
        AppendLine(file, "[" + name + "]", error);
        AppendLine(file, "@id = " + std::to_string(nId), error);
        AppendLine(file, "@type = " + type, error);
        if (nMode != 0)
            AppendLine(file, "@mode = " + std::to_string(nMode), error);
        FinishParam(file, error);
        file.params.back().hSection = hSection;
        if (pIndex != nullptr)
            *pIndex = static_cast<uint32_t>(file.liveParams.Live() - 1);
        return SETTINGSFILE_OK;
    } catch (const std::bad_alloc &) {
        return NoMemory(error);
    }
}

SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_remove(settingsfile *pFile, uint32_t index,
                                                          settingsfile_error *pError) {
    std::string none;
    Error error(pError, pFile != nullptr ? pFile->path : none);
    if (pFile == nullptr)
        return error.Set(SETTINGSFILE_E_ARGUMENT, 0, "no file");
    if (index >= pFile->liveParams.Live())
        return error.Set(SETTINGSFILE_E_NOT_FOUND, 0, "no parameter " + std::to_string(index));
    try {
        settingsfile &file = *pFile;
        size_t nParam = file.liveParams.At(index);
        Param &param = file.params[nParam];
        /* What can fail goes first: after it nothing changes but by marks. */
        file.liveLines.Track();
        file.liveParams.Track();
        size_t from = param.nHeader;
        size_t previous = PreviousLine(file, from);
        while (previous != SIZE_MAX && IsCommentLine(file, file.lines[previous])) {
            from = previous;
            previous = PreviousLine(file, from);
        }
        if (previous != SIZE_MAX && IsBlankLine(file, file.lines[previous]))
            from = previous;
        if (param.hSection != 0)
            settingsbook_remove_section(param.hSection);
        param.hSection = 0;
        for (size_t l = from; l <= param.nLastLine; ++l) {
            if (file.lines[l].state == State::kGone)
                continue;
            file.lines[l].state = State::kGone;
            file.liveLines.Drop(l);
        }
        param.bGone = true;
        file.liveParams.Drop(nParam);
        return SETTINGSFILE_OK;
    } catch (const std::bad_alloc &) {
        return NoMemory(error);
    }
}

SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_unset(settingsfile *pFile, uint32_t index,
                                                         const char *pszKey,
                                                         settingsfile_error *pError) {
    std::string none;
    Error error(pError, pFile != nullptr ? pFile->path : none);
    if (pFile == nullptr || pszKey == nullptr)
        return error.Set(SETTINGSFILE_E_ARGUMENT, 0, "no file or no key");
    if (index >= pFile->liveParams.Live())
        return error.Set(SETTINGSFILE_E_NOT_FOUND, 0, "no parameter " + std::to_string(index));
    try {
        size_t nParam = pFile->liveParams.At(index);
        Param &param = pFile->params[nParam];
        if (param.hSection != 0 && settingsbook_get_attrib(param.hSection, pszKey) == nullptr)
            return error.Set(SETTINGSFILE_E_NOT_FOUND, 0,
                             "[" + pFile->NameOf(param) + "] has no attribute " +
                                 ShownInMessage(pszKey));
        /* While the lines hold the section, an unset only marks a line: a batch of unsets in a
           large section then copies none of it. */
        if (param.hSection == 0 || BackToLines(*pFile, nParam)) {
            size_t l = FindAttribLine(*pFile, nParam, pszKey, param.nLastLine + 1);
            if (l == SIZE_MAX || pFile->lines[l].state == State::kUnset)
                return error.Set(SETTINGSFILE_E_NOT_FOUND, 0,
                                 "[" + pFile->NameOf(param) + "] has no attribute " +
                                     ShownInMessage(pszKey));
            pFile->lines[l].state = State::kUnset;
            return SETTINGSFILE_OK;
        }
        if (MakeSection(*pFile, nParam) != SETTINGSFILE_OK)
            return error.Set(SETTINGSFILE_E_NO_MEMORY, 0, "no memory for the sections");
        if (settingsbook_get_attrib(param.hSection, pszKey) == nullptr)
            return error.Set(SETTINGSFILE_E_NOT_FOUND, 0,
                             "[" + pFile->NameOf(param) + "] has no attribute " +
                                 ShownInMessage(pszKey));
        uint32_t hNew = settingsbook_create_section();
        if (hNew == 0)
            return error.Set(SETTINGSFILE_E_NO_MEMORY, 0, "no memory for the sections");
        uint32_t nCount = settingsbook_attrib_count(param.hSection);
        for (uint32_t i = 0; i < nCount; ++i) {
            const char *pszEach = nullptr;
            const char *pszValue = nullptr;
            if (settingsbook_attrib_at(param.hSection, i, &pszEach, &pszValue) != 0 ||
                settingsbook_impl::SameKey(pszEach, pszKey))
                continue;
            if (settingsbook_set_attrib(hNew, pszEach, pszValue) != SETTINGSBOOK_OK) {
                settingsbook_remove_section(hNew);
                return error.Set(SETTINGSFILE_E_NO_MEMORY, 0, "no memory for the sections");
            }
        }
        settingsbook_remove_section(param.hSection);
        param.hSection = hNew;
        return SETTINGSFILE_OK;
    } catch (const std::bad_alloc &) {
        return NoMemory(error);
    }
}

SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_render(const settingsfile *pFile, char *pBuffer,
                                                          size_t nBuffer, size_t *pnBytes,
                                                          settingsfile_error *pError) {
    std::string none;
    Error error(pError, pFile != nullptr ? pFile->path : none);
    if (pFile == nullptr || pnBytes == nullptr)
        return error.Set(SETTINGSFILE_E_ARGUMENT, 0, "no file or no size pointer");
    try {
        Output counted(nullptr);
        if (int32_t status = Render(*pFile, counted, error))
            return status;
        *pnBytes = counted.Size();
        if (pBuffer == nullptr || counted.Size() > nBuffer)
            return SETTINGSFILE_OK;
        Output copied(pBuffer);
        return Render(*pFile, copied, error);
    } catch (const std::bad_alloc &) {
        return NoMemory(error);
    }
}

SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_changed(const settingsfile *pFile,
                                                           int32_t *pbChanged,
                                                           settingsfile_error *pError) {
    std::string none;
    Error error(pError, pFile != nullptr ? pFile->path : none);
    if (pFile == nullptr || pbChanged == nullptr)
        return error.Set(SETTINGSFILE_E_ARGUMENT, 0, "no file or no result pointer");
    try {
        Output compared(std::string_view(pFile->text).substr(0, pFile->nRead));
        if (int32_t status = Render(*pFile, compared, error))
            return status;
        *pbChanged = compared.Differs() ? 1 : 0;
        return SETTINGSFILE_OK;
    } catch (const std::bad_alloc &) {
        return NoMemory(error);
    }
}

SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_text_read(const settingsfile *pFile,
                                                             const char **ppText, size_t *pnBytes,
                                                             settingsfile_error *pError) {
    std::string none;
    Error error(pError, pFile != nullptr ? pFile->path : none);
    if (pFile == nullptr || ppText == nullptr || pnBytes == nullptr)
        return error.Set(SETTINGSFILE_E_ARGUMENT, 0, "no file or no result pointer");
    /* The lines a host adds go after it, so the text read is where the text begins. */
    *ppText = pFile->text.data();
    *pnBytes = pFile->nRead;
    return SETTINGSFILE_OK;
}

SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_save(settingsfile *pFile,
                                                        settingsfile_error *pError) {
    std::string none;
    Error error(pError, pFile != nullptr ? pFile->path : none);
    if (pFile == nullptr)
        return error.Set(SETTINGSFILE_E_ARGUMENT, 0, "no file");
    if (pFile->pStored == nullptr)
        return error.Set(SETTINGSFILE_E_ARGUMENT, 0, "not loaded for update");
    try {
        error.Frame("not saved: ", "; the file is unchanged");
        Rendered content(*pFile, error);
        if (int32_t status = content.Count())
            return status;
        Failure failure;
        if (!pFile->pStored->Replace(content, failure))
            return content.Refused(failure);
        return SETTINGSFILE_OK;
    } catch (const std::bad_alloc &) {
        return NoMemory(error);
    }
}
}

extern "C" {

SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_check(const char *pszPath,
                                                         settingsfile_problem_fn pfnProblem,
                                                         void *pContext,
                                                         settingsfile_error *pError) {
    std::string path = pszPath != nullptr ? pszPath : "";
    Error error(pError, path);
    if (pszPath == nullptr)
        return error.Set(SETTINGSFILE_E_ARGUMENT, 0, "no file");
    try {
        std::string text;
        Failure failure;
        if (!settingsfile_impl::ReadWhole(path, text, failure))
            return error.Take(failure);
        std::unique_ptr<settingsfile> pFile;
        return ParseAll(std::move(text), path, false, pfnProblem, pContext, pFile, pError);
    } catch (const std::bad_alloc &) {
        return NoMemory(error);
    }
}

SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_check_text(const char *pText, size_t nBytes,
                                                              const char *pszName,
                                                              settingsfile_problem_fn pfnProblem,
                                                              void *pContext,
                                                              settingsfile_error *pError) {
    std::string path = pszName != nullptr ? pszName : "";
    Error error(pError, path);
    if (pszName == nullptr || (pText == nullptr && nBytes != 0))
        return error.Set(SETTINGSFILE_E_ARGUMENT, 0, "no text or no name");
    try {
        if (nBytes > SETTINGSFILE_MAX_BYTES)
            return error.Set(SETTINGSFILE_E_READ, 0, settingsfile_impl::TooLarge());
        std::unique_ptr<settingsfile> pFile;
        return ParseAll(std::string(pText, nBytes), path, false, pfnProblem, pContext, pFile,
                        pError);
    } catch (const std::bad_alloc &) {
        return NoMemory(error);
    }
}

SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_import(const char *pszSourcePath,
                                                          const char *pszType, int32_t nFirstId,
                                                          settingsfile_problem_fn pfnProblem,
                                                          void *pContext, settingsfile **ppFile,
                                                          settingsfile_error *pError) {
    try {
        return Import(pszSourcePath, pszType, nFirstId, pfnProblem, pContext, ppFile, pError);
    } catch (const std::bad_alloc &) {
        Error error(pError, pszSourcePath != nullptr ? pszSourcePath : "");
        return NoMemory(error);
    }
}

SETTINGSFILE_API int32_t HOSTLIB_CALL settingsfile_save_as(const settingsfile *pFile,
                                                           const char *pszPath, uint32_t nFlags,
                                                           uint32_t nWaitMilliseconds,
                                                           settingsfile_error *pError) {
    std::string path = pszPath != nullptr ? pszPath : "";
    Error error(pError, path);
    if (pFile == nullptr || pszPath == nullptr)
        return error.Set(SETTINGSFILE_E_ARGUMENT, 0, "no file or no path");
    try {
        error.Frame("not saved: ", "");
        Rendered content(*pFile, error);
        if (int32_t status = content.Count())
            return status;
        error.Frame("", "");
        Failure failure;
        {
            /* Its lock goes at the end of the block, before a replacement takes it again. */
            settingsfile_impl::StoredFile made;
            if (made.BeginNew(path, nWaitMilliseconds, failure))
                return made.Create(content, failure) ? SETTINGSFILE_OK : content.Refused(failure);
        }
        if (failure.status != SETTINGSFILE_E_EXISTS || (nFlags & SETTINGSFILE_REPLACE) == 0)
            return error.Take(failure);
        /* Replaced as any save replaces a file: its text is not needed, only its place. */
        settingsfile_impl::StoredFile replaced;
        std::string old;
        failure = Failure();
        if (!replaced.Begin(path, nWaitMilliseconds, old, failure))
            return error.Take(failure);
        if (!replaced.Replace(content, failure))
            return content.Refused(failure);
        return SETTINGSFILE_OK;
    } catch (const std::bad_alloc &) {
        return NoMemory(error);
    }
}
}
