// fuzz/settingsfile_fuzz.cpp - settings files parsed, edited as a host edits them, rendered and
// parsed again, beside a model of their parameters.
//
// An input is a settings file's text, then a NUL byte and a program of edits
// (no file can hold a NUL, so the text ends at the first). The text either
// fails to parse with a message that names a line of it, or parses and
// renders back byte for byte; a check of it tells a problem exactly when it
// fails, the one the parse stopped at among them. The program then sets, adds, removes and unsets
// as a host would, each compared with the model: a parameter added and
// removed again (attributes set on it meanwhile) leaves the text exactly as
// it was; after every edit the file holds the model's parameters and
// attributes; and at the end the rendered text parses into the model again
// and renders as itself, or the render is refused because the model holds a
// key or value no line can; settingsfile_changed answers as comparing that
// text with the one parsed does, and refuses what the render refuses; the
// text read is still the text parsed. A parameter let go between edits
// changes neither the text nor what the file holds.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "settingsbook/settingsbook_control.h"
#include "settingsfile/settingsfile.h"

namespace {

struct ModelParam {
    std::string name;
    int32_t nId = 0;
    std::string type;
    int32_t nMode = 0;
    std::vector<std::pair<std::string, std::string>> attribs; /* in the order first set */
};

using Model = std::vector<ModelParam>;

const char *const kKeys[] = {"k", "K", "Prompt", "a.b-c_1", "CurrentValue", "id", "x", "Z9"};
const char *const kValues[] = {"", "v", " blank", "tail ", "\"q\"", "\"", "a = b # c", "\t"};

std::string Shown(const std::string &text) {
    std::string shown = "\"";
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            shown += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        }
    }
    return shown + "\"";
}

[[noreturn]] void Die(const std::string &what, const std::string &expected,
                      const std::string &actual) {
    std::fprintf(stderr, "settings file and model differ: %s\n  expected %s\n  actual   %s\n",
                 what.c_str(), Shown(expected).c_str(), Shown(actual).c_str());
    std::abort();
}

[[noreturn]] void Die(const std::string &what) {
    std::fprintf(stderr, "settings file and model differ: %s\n", what.c_str());
    std::abort();
}

char Folded(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameKey(const std::string &a, const std::string &b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Folded(a[i]) != Folded(b[i]))
            return false;
    }
    return true;
}

bool IsKey(const std::string &key) {
    if (key.empty())
        return false;
    for (char c : key) {
        bool bKeyChar = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
        if (!bKeyChar)
            return false;
    }
    return true;
}

bool HasLineBreak(const std::string &text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

/* The model's attribute of that key (any letter case), or null. */
std::pair<std::string, std::string> *Find(ModelParam &param, const std::string &key) {
    for (auto &attrib : param.attribs) {
        if (SameKey(attrib.first, key))
            return &attrib;
    }
    return nullptr;
}

std::string Render(settingsfile *pFile, int32_t &status) {
    size_t nBytes = 0;
    status = settingsfile_render(pFile, nullptr, 0, &nBytes, nullptr);
    if (status != SETTINGSFILE_OK)
        return "";
    std::string text(nBytes, '\0');
    size_t nAgain = 0;
    status = settingsfile_render(pFile, text.data(), text.size(), &nAgain, nullptr);
    if (status == SETTINGSFILE_OK && nAgain != nBytes)
        Die("the render's size changed between two calls");
    return text;
}

std::string RenderOrDie(settingsfile *pFile, const char *pszWhen) {
    int32_t status = SETTINGSFILE_OK;
    std::string text = Render(pFile, status);
    if (status != SETTINGSFILE_OK)
        Die(std::string("the render failed ") + pszWhen + " (status " + std::to_string(status) +
            ")");
    return text;
}

/* The model as the file's own calls show it. */
Model Read(const settingsfile *pFile) {
    Model model;
    for (uint32_t i = 0; i < settingsfile_count(pFile); ++i) {
        settingsfile_param param{};
        if (settingsfile_at(pFile, i, &param) != SETTINGSFILE_OK)
            Die("settingsfile_at failed on a parameter it counts");
        uint32_t nFound = UINT32_MAX;
        if (settingsfile_find(pFile, param.pszName, &nFound) != SETTINGSFILE_OK || nFound != i)
            Die("settingsfile_find does not find parameter " + std::to_string(i) + " [" +
                param.pszName + "]");
        ModelParam each{param.pszName, param.nId, param.pszType, param.nMode, {}};
        for (uint32_t a = 0; a < settingsbook_attrib_count(param.hSection); ++a) {
            const char *pszKey = nullptr;
            const char *pszValue = nullptr;
            if (settingsbook_attrib_at(param.hSection, a, &pszKey, &pszValue) != SETTINGSBOOK_OK)
                Die("settingsbook_attrib_at failed on an attribute it counts");
            each.attribs.emplace_back(pszKey, pszValue);
        }
        model.push_back(std::move(each));
    }
    return model;
}

/* Keys are compared by the rule that matches them, and a section's attributes as a set: a key
 * unset and set again keeps its line, and so its place and spelling, in the file. */
void Compare(const Model &expected, const Model &actual, const char *pszWhen) {
    std::string when = std::string(" (") + pszWhen + ")";
    if (expected.size() != actual.size())
        Die("the number of parameters" + when, std::to_string(expected.size()),
            std::to_string(actual.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const ModelParam &e = expected[i];
        ModelParam a = actual[i];
        std::string where = "parameter " + std::to_string(i) + " [" + e.name + "]";
        if (e.name != a.name)
            Die(where + ": its name" + when, e.name, a.name);
        if (e.nId != a.nId)
            Die(where + ": its @id" + when, std::to_string(e.nId), std::to_string(a.nId));
        if (e.type != a.type)
            Die(where + ": its @type" + when, e.type, a.type);
        if (e.nMode != a.nMode)
            Die(where + ": its @mode" + when, std::to_string(e.nMode), std::to_string(a.nMode));
        if (e.attribs.size() != a.attribs.size())
            Die(where + ": the number of attributes" + when, std::to_string(e.attribs.size()),
                std::to_string(a.attribs.size()));
        for (const auto &attrib : e.attribs) {
            auto *pActual = Find(a, attrib.first);
            if (pActual == nullptr)
                Die(where + ": attribute " + Shown(attrib.first) + " is missing" + when);
            if (pActual->second != attrib.second)
                Die(where + ": attribute " + Shown(attrib.first) + when, attrib.second,
                    pActual->second);
        }
    }
}

/* Whether the render must refuse: a key or value that no line can hold. */
bool Unfit(const Model &model) {
    for (const ModelParam &param : model) {
        for (const auto &attrib : param.attribs) {
            if (!IsKey(attrib.first) || HasLineBreak(attrib.second))
                return true;
        }
    }
    return false;
}

std::string PickKey(FuzzedDataProvider &fdp, const ModelParam &param) {
    switch (fdp.ConsumeIntegralInRange(0, 7)) {
    case 0: {
        std::string key = fdp.ConsumeRandomLengthString(12);
        return key.substr(0, key.find('\0'));
    }
    case 1:
    case 2:
        if (!param.attribs.empty()) {
            std::string key =
                param.attribs[fdp.ConsumeIntegralInRange<size_t>(0, param.attribs.size() - 1)]
                    .first;
            for (char &c : key) {
                if (fdp.ConsumeBool() && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
                    c = static_cast<char>(c ^ 0x20);
            }
            return key;
        }
        [[fallthrough]];
    default:
        return kKeys[fdp.ConsumeIntegralInRange<size_t>(0, std::size(kKeys) - 1)];
    }
}

std::string PickValue(FuzzedDataProvider &fdp) {
    if (fdp.ConsumeBool())
        return kValues[fdp.ConsumeIntegralInRange<size_t>(0, std::size(kValues) - 1)];
    std::string value = fdp.ConsumeRandomLengthString(24);
    return value.substr(0, value.find('\0'));
}

/* Sets an attribute of the index-th parameter, in the file and in the model. */
void Set(FuzzedDataProvider &fdp, settingsfile *pFile, Model &model, size_t index) {
    ModelParam &param = model[index];
    std::string key = PickKey(fdp, param);
    std::string value = PickValue(fdp);
    settingsfile_param found{};
    settingsfile_at(pFile, static_cast<uint32_t>(index), &found);
    int32_t status = settingsbook_set_attrib(found.hSection, key.c_str(), value.c_str());
    if (status != SETTINGSBOOK_OK)
        return; /* a key settingsbook refuses, such as the empty one, changes nothing */
    if (auto *pAttrib = Find(param, key))
        pAttrib->second = value;
    else
        param.attribs.emplace_back(key, value);
}

/* Adds a parameter of fuzzed name, id, type and mode; the model says what the add answers. */
int32_t Add(FuzzedDataProvider &fdp, settingsfile *pFile, Model &model) {
    const char *const kNames[] = {"Added", "added", "P", "x.y-z_0", "a b", "[n]", ""};
    std::string name = fdp.ConsumeBool()
                           ? kNames[fdp.ConsumeIntegralInRange<size_t>(0, std::size(kNames) - 1)]
                           : fdp.ConsumeRandomLengthString(12);
    name = name.substr(0, name.find('\0'));
    int32_t nId = fdp.ConsumeBool() ? fdp.ConsumeIntegralInRange<int32_t>(-2, 9)
                                    : fdp.ConsumeIntegral<int32_t>();
    std::string type = PickValue(fdp);
    int32_t nMode = fdp.ConsumeBool() ? 0 : fdp.ConsumeIntegral<int32_t>();

    int32_t expected = SETTINGSFILE_OK;
    if (!IsKey(name))
        expected = SETTINGSFILE_E_UNFIT;
    for (const ModelParam &each : model) {
        if (expected == SETTINGSFILE_OK && (SameKey(each.name, name) || each.nId == nId))
            expected = SETTINGSFILE_E_DUPLICATE;
    }
    if (expected == SETTINGSFILE_OK && HasLineBreak(type))
        expected = SETTINGSFILE_E_UNFIT;

    uint32_t index = UINT32_MAX;
    settingsfile_error error{};
    int32_t status =
        settingsfile_add(pFile, name.c_str(), nId, type.c_str(), nMode, &index, &error);
    if (status != expected)
        Die("settingsfile_add of [" + name + "] answered " + std::to_string(status) + ", not " +
            std::to_string(expected) + ": " + error.szMessage);
    if (status == SETTINGSFILE_OK) {
        if (index != model.size())
            Die("settingsfile_add gave index " + std::to_string(index));
        model.push_back(ModelParam{name, nId, type, nMode, {}});
    }
    return status;
}

void Remove(settingsfile *pFile, Model &model, size_t index) {
    settingsfile_error error{};
    if (settingsfile_remove(pFile, static_cast<uint32_t>(index), &error) != SETTINGSFILE_OK)
        Die(std::string("settingsfile_remove failed: ") + error.szMessage);
    model.erase(model.begin() + static_cast<ptrdiff_t>(index));
}

void Unset(FuzzedDataProvider &fdp, settingsfile *pFile, Model &model, size_t index) {
    ModelParam &param = model[index];
    std::string key = PickKey(fdp, param);
    auto *pAttrib = Find(param, key);
    settingsfile_error error{};
    int32_t status = settingsfile_unset(pFile, static_cast<uint32_t>(index), key.c_str(), &error);
    int32_t expected = pAttrib != nullptr ? SETTINGSFILE_OK : SETTINGSFILE_E_NOT_FOUND;
    if (status != expected)
        Die("settingsfile_unset of " + key + " answered " + std::to_string(status) + ", not " +
            std::to_string(expected) + ": " + error.szMessage);
    if (pAttrib != nullptr)
        param.attribs.erase(param.attribs.begin() + (pAttrib - param.attribs.data()));
}

/* A parameter let go: the file renders as before, whether its section went or stayed (the
 * next edit's comparison makes it again), and describing it tells what the model holds. */
void Release(settingsfile *pFile, const Model &model, size_t index) {
    settingsfile_param described{};
    if (settingsfile_describe(pFile, static_cast<uint32_t>(index), &described) != SETTINGSFILE_OK ||
        described.pszName != model[index].name || described.nId != model[index].nId ||
        (described.pszType != nullptr ? described.pszType : "") != model[index].type ||
        described.nMode != model[index].nMode)
        Die("settingsfile_describe does not tell parameter " + std::to_string(index) + " [" +
            model[index].name + "]");
    int32_t status = SETTINGSFILE_OK;
    std::string before = Render(pFile, status);
    int32_t bChanged = -1;
    settingsfile_changed(pFile, &bChanged, nullptr);
    if (settingsfile_release(pFile, static_cast<uint32_t>(index)) != SETTINGSFILE_OK)
        Die("settingsfile_release failed on a parameter it counts");
    int32_t statusAfter = SETTINGSFILE_OK;
    std::string after = Render(pFile, statusAfter);
    int32_t bChangedAfter = -1;
    settingsfile_changed(pFile, &bChangedAfter, nullptr);
    if (statusAfter != status || after != before || bChangedAfter != bChanged)
        Die("letting a parameter go changed the file", before, after);
}

/* The text either parses and renders as itself, or is refused at one of its lines. */
/* What a check tells: how many problems, and whether one of them is this message. */
struct Checked {
    static void HOSTLIB_CALL Problem(void *pContext, const settingsfile_error *pProblem) {
        Checked &checked = *static_cast<Checked *>(pContext);
        ++checked.nProblems;
        checked.bHasFirst = checked.bHasFirst || checked.first == pProblem->szMessage;
    }
    std::string first; /* the message a parse stopped at */
    size_t nProblems = 0;
    bool bHasFirst = false;
};

settingsfile *ParseOrRefuse(const std::string &text) {
    settingsfile *pFile = nullptr;
    settingsfile_error error{};
    int32_t status = settingsfile_parse(text.data(), text.size(), "fuzz.ini", &pFile, &error);
    /* A check finds a problem exactly when a parse refuses, and the one it stopped at. */
    Checked checked;
    checked.first = status != SETTINGSFILE_OK ? error.szMessage : "";
    int32_t nChecked = settingsfile_check_text(text.data(), text.size(), "fuzz.ini",
                                               Checked::Problem, &checked, nullptr);
    if ((nChecked == SETTINGSFILE_OK) != (status == SETTINGSFILE_OK) ||
        (checked.nProblems == 0) != (status == SETTINGSFILE_OK) ||
        (status != SETTINGSFILE_OK && !checked.bHasFirst))
        Die("a check of the text and its parse disagree: " + checked.first);
    if (status != SETTINGSFILE_OK) {
        size_t nLines = 1;
        for (char c : text)
            nLines += c == '\n';
        if (pFile != nullptr || error.status != status || error.nLine > nLines ||
            std::strncmp(error.szMessage, "fuzz.ini", 8) != 0)
            Die("a refused text's result: " + std::string(error.szMessage));
        return nullptr;
    }
    std::string rendered = RenderOrDie(pFile, "of a parsed text");
    if (rendered != text)
        Die("a parsed text rendered differently", text, rendered);
    return pFile;
}

/* A parameter added, given attributes, and removed again: the text is as it was before. */
void AddThenRemove(FuzzedDataProvider &fdp, settingsfile *pFile, Model &model) {
    int32_t status = SETTINGSFILE_OK;
    std::string before = Render(pFile, status);
    if (Add(fdp, pFile, model) != SETTINGSFILE_OK)
        return;
    size_t index = model.size() - 1;
    for (int nSets = fdp.ConsumeIntegralInRange(0, 3); nSets > 0; --nSets)
        Set(fdp, pFile, model, index);
    Compare(model, Read(pFile), "after an add");
    if (status == SETTINGSFILE_OK && !Unfit(model)) {
        // So it does when the add was saved and the file read again to remove it, as a host
        // that runs once per edit does.
        std::string saved = RenderOrDie(pFile, "after an add");
        settingsfile *pSaved = ParseOrRefuse(saved);
        if (pSaved == nullptr)
            Die("the text after an add does not parse", saved, "");
        settingsfile_error error{};
        if (settingsfile_remove(pSaved, static_cast<uint32_t>(index), &error) != SETTINGSFILE_OK)
            Die(std::string("settingsfile_remove failed: ") + error.szMessage);
        std::string reread = RenderOrDie(pSaved, "after an add saved and removed again");
        settingsfile_close(pSaved);
        if (reread != before)
            Die("add, save, read and remove did not give the text back", before, reread);
    }
    Remove(pFile, model, index);
    int32_t statusAfter = SETTINGSFILE_OK;
    std::string after = Render(pFile, statusAfter);
    if (statusAfter != status)
        Die("the render's status changed by an add and its remove", std::to_string(status),
            std::to_string(statusAfter));
    if (after != before)
        Die("add then remove did not give the text back", before, after);
}

void Edit(FuzzedDataProvider &fdp, settingsfile *pFile, Model &model) {
    for (int nOps = 0; nOps < 64 && fdp.remaining_bytes() > 0; ++nOps) {
        int nOp = fdp.ConsumeIntegralInRange(0, 6);
        if (nOp >= 3 && model.empty())
            nOp = fdp.ConsumeBool() ? 0 : 1;
        size_t index = model.empty() ? 0 : fdp.ConsumeIntegralInRange<size_t>(0, model.size() - 1);
        switch (nOp) {
        case 0:
            AddThenRemove(fdp, pFile, model);
            break;
        case 1:
            Add(fdp, pFile, model);
            break;
        case 2:
            if (!model.empty())
                Remove(pFile, model, index);
            break;
        case 3:
            Unset(fdp, pFile, model, index);
            break;
        case 6:
            Release(pFile, model, index);
            break;
        default:
            Set(fdp, pFile, model, index);
            break;
        }
        Compare(model, Read(pFile), "after an edit");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t nSize) {
    const char *pText = reinterpret_cast<const char *>(pData);
    size_t nText = std::find(pText, pText + nSize, '\0') - pText;
    const std::string original(pText, nText);
    settingsfile *pFile = ParseOrRefuse(original);
    if (pFile == nullptr)
        return 0;
    size_t nProgram = nText < nSize ? nSize - nText - 1 : 0;
    FuzzedDataProvider fdp(pData + nSize - nProgram, nProgram);
    Model model = Read(pFile);
    Edit(fdp, pFile, model);

    int32_t status = SETTINGSFILE_OK;
    std::string text = Render(pFile, status);
    int32_t bChanged = -1;
    int32_t nChanged = settingsfile_changed(pFile, &bChanged, nullptr);
    const char *pRead = nullptr;
    size_t nRead = 0;
    if (settingsfile_text_read(pFile, &pRead, &nRead, nullptr) != SETTINGSFILE_OK ||
        std::string(pRead, nRead) != original)
        Die("the text read, after the edits, is not the text parsed", original,
            pRead != nullptr ? std::string(pRead, nRead) : "");
    settingsfile_close(pFile);
    if (nChanged != status)
        Die("settingsfile_changed answered " + std::to_string(nChanged) + " where the render " +
            std::to_string(status));
    if (status == SETTINGSFILE_OK && bChanged != (text != original ? 1 : 0))
        Die("settingsfile_changed told " + std::to_string(bChanged) + " of", original, text);
    if (Unfit(model)) {
        if (status != SETTINGSFILE_E_UNFIT)
            Die("the render of a key or value no line can hold answered " + std::to_string(status));
        return 0;
    }
    if (status != SETTINGSFILE_OK)
        Die("the render of the edited file failed (status " + std::to_string(status) + ")");
    settingsfile *pAgain = nullptr;
    settingsfile_error error{};
    if (settingsfile_parse(text.data(), text.size(), "fuzz.ini", &pAgain, &error) !=
        SETTINGSFILE_OK)
        Die(std::string("the edited file's text does not parse: ") + error.szMessage, text, "");
    Compare(model, Read(pAgain), "the edited file's text parsed again");
    std::string again = RenderOrDie(pAgain, "of the edited file's text parsed again");
    settingsfile_close(pAgain);
    if (again != text)
        Die("the edited file's text parsed again rendered differently", text, again);
    return 0;
}
