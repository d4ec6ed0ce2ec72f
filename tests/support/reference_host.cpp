// support/reference_host.cpp - the plug-in driven beside a model of what a host must see.
#include "support/reference_host.h"

#include <cstring>
#include <sstream>

#include "common/ascii_case.h"
#include "memhub/memhub_control.h"
#include "portkit/portkit_control.h"
#include "settingsbook/settingsbook_control.h"
#include "support/global_heap.h"

namespace attrplug_test {

namespace {

// The exact text GetCustomizationAttribKeyList must return; Exports compares it with strcmp, so
// order, letter case and the missing spaces all count. It names seven keys, while a read also
// knows six more, from IsEncrypt to ComponentRuntimeValue.
const char *const kKeyList = "value,ParamName,Type,OriginalValue,CurrentValue,Prompt,IsServer";
// The keys a read tries, in this order, and those a write tries; spelled out
// here rather than taken from the public list, so the model checks that list too.
const char *const kReadKeys[] = {"value",
                                 "ParamName",
                                 "Type",
                                 "OriginalValue",
                                 "CurrentValue",
                                 "Prompt",
                                 "IsServer",
                                 "IsEncrypt",
                                 "Direction",
                                 "JXType",
                                 "DefaultValue",
                                 "Description",
                                 "ComponentRuntimeValue"};
// The order matters: SetAttrib expects one stricmp per entry up to the first match, so a write to
// "Prompt" costs three. ParamName and Type are left out, so writing either runs through all ten
// comparisons and returns 0 without a set call.
const char *const kWriteKeys[] = {
    "OriginalValue", "CurrentValue", "Prompt",       "IsServer",    "IsEncrypt",
    "Direction",     "JXType",       "DefaultValue", "Description", "ComponentRuntimeValue"};
// Written through to the section, besides the four cached keys.
const char *const kPassThroughKeys[] = {"OriginalValue", "Direction",   "JXType",
                                        "DefaultValue",  "Description", "ComponentRuntimeValue"};

bool SameKey(const std::string &a, const std::string &b) {
    return hostlib::SameIgnoringCase(a.data(), a.size(), b.data(), b.size());
}

// "value" in any letter case, every leading part of it and the empty key.
bool SelectsValue(const std::string &key) {
    const std::string value = "value";
    if (key.size() > value.size())
        return false;
    // Mirrors a strnicmp limited to the key's own length. "VAL" is compared with "val" and
    // matches, "values" was refused above as too long, and "" compares no characters at all and so
    // matches.
    return SameKey(key, value.substr(0, key.size()));
}

// A write to a section, as settingsbook makes it: the key keeps its first
// spelling, in any letter case.
void Store(ReferenceHost::Attribs &attribs, const std::string &key, const std::string &value) {
    for (auto &attrib : attribs) {
        if (SameKey(attrib.first, key)) {
            // Replacing in place keeps the attribute's position as well as its spelling.
            // CompareWorld compares sections in order, so removing and appending again would show
            // up as a difference.
            attrib.second = value;
            return;
        }
    }
    attribs.emplace_back(key, value);
}

// Used for reads and writes alike. The keys that also touch the object's own cached state, such as
// CurrentValue or IsServer, have their own branches in the callers and are not in this list.
bool IsPassThrough(const std::string &key) {
    for (const char *pszKey : kPassThroughKeys) {
        if (SameKey(key, pszKey))
            return true;
    }
    return false;
}

// Only the first character decides: "1", "Yes" and "yellow" are true, while "0", "true", the empty
// text and an absent attribute are false.
bool Flag(const ReferenceHost::Text &text) {
    return text.has_value() && !text->empty() &&
           ((*text)[0] == '1' || (*text)[0] == 'Y' || (*text)[0] == 'y');
}

// Unlike the attribute keys, type names are matched with their letter case: "table" is not a table
// type.
bool IsTableType(const char *pszType) {
    return std::strcmp(pszType, "Table") == 0 || std::strcmp(pszType, "Spreadsheet") == 0;
}

// Present texts are quoted and absent ones are not, so a value that reads null cannot be mistaken
// for a missing one in the call records.
std::string Show(const ReferenceHost::Text &text) {
    return text ? "\"" + *text + "\"" : "null";
}

// The overload for raw pointers from events and plug-in results. It tests for null before building
// a std::string, and it must give the same format as the other overload, since End compares the
// resulting texts.
std::string Show(const char *psz) {
    return psz ? "\"" + std::string(psz) + "\"" : "null";
}

std::string Join(const std::vector<std::string> &calls) {
    std::string s;
    for (const std::string &call : calls)
        s += "\n    " + call;
    return s.empty() ? "\n    (none)" : s;
}

// Replaces mark in expected by nKnown, or, while nKnown is 0, by the size
// the observed call shows in that place (which then becomes nKnown).
void SubstituteSize(std::string &expected, const std::string &observed, const char *pszMark,
                    size_t &nKnown) {
    // An rfind limited to position 0 is a prefix test. A set call whose value happens to be the
    // word OBJECT therefore keeps its text.
    if (expected.rfind("memhub_", 0) != 0 && expected.rfind("new", 0) != 0 &&
        expected.rfind("delete", 0) != 0)
        return; // only the allocation calls carry a mark; the others carry the host's texts
    size_t nMark = expected.find(pszMark);
    // Unless both calls agree up to the mark, no size is learned and the mark stays in expected,
    // which makes the comparison in End fail.
    if (nMark == std::string::npos || observed.compare(0, nMark, expected, 0, nMark) != 0)
        return;
    size_t nEnd = observed.find_first_not_of("0123456789", nMark);
    // With expected "memhub_alloc(OBJECT)" and observed "memhub_alloc(96)", the mark is at 13 and
    // the digits end at 15, so nKnown becomes 96. Where the observed call has no digits, nKnown
    // stays 0 and the text becomes "(0)".
    if (nKnown == 0 && nEnd != nMark && nEnd != std::string::npos)
        nKnown = std::stoul(observed.substr(nMark, nEnd - nMark));
    expected.replace(nMark, std::strlen(pszMark), std::to_string(nKnown));
}

} // namespace

// The observers feed the one ordered record of host calls.
struct ReferenceHostObservers {
    // The texts built here must equal those of ModelAlloc and ModelFree to the last character,
    // because End compares strings. The wording for a bad free is one the model never produces, so
    // such a call inside a recorded operation always fails it.
    static void HOSTLIB_CALL OnMemhub(void *pContext, const memhub_event *pEvent) {
        if (pEvent->eKind == MEMHUB_EVENT_ALLOC)
            ReferenceHost::Record(pContext, "memhub_alloc(" + std::to_string(pEvent->nBytes) + ")" +
                                                (pEvent->pBlock ? "" : " -> null"));
        else
            ReferenceHost::Record(
                pContext, pEvent->bBad ? "memhub_free(not a live block)"
                                       : "memhub_free(" + std::to_string(pEvent->nBytes) + ")");
    }
    // Counterpart of ModelGet and ModelSet. The key is recorded as the plug-in passed it, so a
    // changed spelling is a difference even though the lookup ignores letter case.
    static void HOSTLIB_CALL OnSettingsbook(void *pContext, const settingsbook_event *pEvent) {
        if (pEvent->eKind == SETTINGSBOOK_EVENT_GET)
            ReferenceHost::Record(pContext, "get(" + std::to_string(pEvent->hSection) + ", " +
                                                Show(pEvent->key) + ") = " + Show(pEvent->value));
        else
            ReferenceHost::Record(pContext, "set(" + std::to_string(pEvent->hSection) + ", " +
                                                Show(pEvent->key) + ", " + Show(pEvent->value) +
                                                ") -> " + std::to_string(pEvent->status));
    }
    // Records the comparison and copy calls with their limits and flags, so the model also holds
    // the plug-in to the arguments it passes and not just to the outcome.
    static void HOSTLIB_CALL OnPortkit(void *pContext, const portkit_event *pEvent) {
        switch (pEvent->eKind) {
        case PORTKIT_EVENT_STRICMP:
            ReferenceHost::Record(pContext,
                                  "stricmp(" + Show(pEvent->a) + ", " + Show(pEvent->b) + ")");
            break;
        case PORTKIT_EVENT_STRNICMP:
            ReferenceHost::Record(pContext, "strnicmp(" + Show(pEvent->a) + ", " + Show(pEvent->b) +
                                                ", " + std::to_string(pEvent->n) + ", " +
                                                std::to_string(pEvent->flags) + ")");
            break;
        default: // what the copy could take: the source up to its NUL, at most n bytes
            ReferenceHost::Record(
                pContext, "strncpy(\"" + std::string(pEvent->b, strnlen(pEvent->b, pEvent->n)) +
                              "\", " + std::to_string(pEvent->n) + ", " +
                              std::to_string(pEvent->flags) + ")");
            break;
        }
    }
    // The "[]" keeps array forms apart: the model expects only "new(RECORD)" and "delete(RECORD)",
    // and "new[](" does not match that prefix, so no record size is taken from it.
    static void OnGlobalHeap(void *pContext, const GlobalHeapEvent &event) {
        std::string name = event.eKind == kGlobalNew ? "new" : "delete";
        if (event.bArray)
            name += "[]";
        ReferenceHost::Record(pContext,
                              name + "(" + std::to_string(event.nBytes) + ")" +
                                  (event.eKind == kGlobalNew && !event.pBlock ? " -> null" : ""));
    }
};

// From here on the four libraries report to this object, which they know through the context
// pointer. bTableQueue tells the model whether creating a Table or Spreadsheet object should
// allocate a record on the global heap.
ReferenceHost::ReferenceHost(bool bTableQueue) : m_bTableQueue(bTableQueue) {
    memhub_set_observer(ReferenceHostObservers::OnMemhub, this);
    settingsbook_set_observer(ReferenceHostObservers::OnSettingsbook, this);
    portkit_set_observer(ReferenceHostObservers::OnPortkit, this);
    GlobalHeapSetObserver(ReferenceHostObservers::OnGlobalHeap, this);
    memhub_stats stats;
    memhub_get_stats(&stats);
    // CompareWorld compares the ledger's totals with the blocks of this host's objects alone, so a
    // block left from earlier would spoil each later comparison.
    if (stats.nLiveBlocks != 0)
        Fail("start", "memhub holds blocks before the first object");
    if (GlobalHeapGetStats().nLiveBlocks != 0)
        Fail("start", "the global heap holds watched blocks before the first object");
    // Clears failures armed in the libraries before this host existed, and sets the model's own
    // counters to the same state.
    FailNone();
}

// The order matters: failures are switched off first, then objects go while their sections and
// descriptors still exist, and only then are sections, type records and descriptors released.
ReferenceHost::~ReferenceHost() {
    FailNone();
    if (m_bFailNextSet) // a failure still pending would hit the next host's sections
        settingsbook_set_attrib(kUnknownSection, "pending", "failure");
    for (Object &object : m_objects) {
        if (object.bLive)
            DeleteCustomization(object.pObject);
        object.bLive = false;
    }
    // The observers hold this object as their context; left in place they would call into a
    // destroyed host.
    memhub_set_observer(nullptr, nullptr);
    settingsbook_set_observer(nullptr, nullptr);
    portkit_set_observer(nullptr, nullptr);
    GlobalHeapSetObserver(nullptr, nullptr);
    for (uint32_t hSection : m_sectionHandles)
        settingsbook_remove_section(hSection);
    for (ParamTypeInfo *pTypeInfo : m_typeInfos)
        delete pTypeInfo;
    for (ParamDescriptor *pDescriptor : m_descriptors)
        delete pDescriptor;
}

// Calls made outside Begin and End are dropped. That lets AddSection write attributes and
// CompareObject query an object without disturbing the record of the operation under test.
void ReferenceHost::Record(void *pContext, std::string call) {
    auto *pHost = static_cast<ReferenceHost *>(pContext);
    if (pHost->m_bRecording)
        pHost->m_observed.push_back(std::move(call));
}

// Builds the real section and its model from the same list. Repeated keys merge: {"Prompt","a"}
// followed by {"PROMPT","b"} leaves the model with one attribute, "Prompt" holding "b". The handle
// returned is what Create takes.
uint32_t ReferenceHost::AddSection(const Attribs &attribs) {
    uint32_t hSection = settingsbook_create_section();
    for (const auto &[key, value] : attribs)
        settingsbook_set_attrib(hSection, key.c_str(), value.c_str());
    m_sectionHandles.push_back(hSection);
    Section section;
    for (const auto &[key, value] : attribs) // what the settings library got: the texts up to a NUL
        Store(section.attribs, key.c_str(), value.c_str());
    m_sections.emplace_back(hSection, section);
    return hSection;
}

// --- recording and comparing the host calls -----------------------------

void ReferenceHost::Begin() {
    // Begin and End bracket one plug-in operation. In between, the observers fill m_observed with
    // what the plug-in did, and the Model functions and Expect state what it should have done.
    m_expected.clear();
    m_observed.clear();
    m_bRecording = true;
    GlobalHeapWatch(true);
}

// Compares the two lists call by call, so a missing, extra, reordered or differently sized call
// fails the operation. The failure text shows both lists whole, with the OBJECT and RECORD marks
// still in the expected one.
void ReferenceHost::End(const std::string &what) {
    // Watching and recording stop before anything else, so the strings built for the comparison
    // are not taken for work of the plug-in.
    GlobalHeapWatch(false);
    m_bRecording = false;
    // Equal lengths are needed before the loop may index m_observed with positions of m_expected;
    // the loop then ends at the first difference.
    bool bSame = m_expected.size() == m_observed.size();
    for (size_t i = 0; bSame && i < m_expected.size(); ++i) {
        std::string expected = m_expected[i];
        // The object's and the queue record's sizes are the plug-in's own:
        // learned from their first appearance, then held to.
        size_t nObjectSize = m_nObjectSize;
        // SubstituteSize needs a size_t reference while the member is a uint32_t, hence the local
        // copy that is written back. Later operations are held to the size learned here.
        SubstituteSize(expected, m_observed[i], "OBJECT", nObjectSize);
        m_nObjectSize = static_cast<uint32_t>(nObjectSize);
        SubstituteSize(expected, m_observed[i], "RECORD", m_nRecordSize);
        bSame = expected == m_observed[i];
    }
    if (!bSame)
        Fail(what,
             "host calls differ; expected:" + Join(m_expected) + "\n  made:" + Join(m_observed));
}

// Next must be asked once per modelled allocation, in the plug-in's order, or an injected failure
// would hit a different allocation in the model than in memhub. On false the caller leaves the
// matching field empty.
bool ReferenceHost::ModelAlloc(uint32_t nBytes) {
    bool bOk = !m_memhub.Next();
    Expect("memhub_alloc(" + std::to_string(nBytes) + ")" + (bOk ? "" : " -> null"));
    return bOk;
}

// Draws on the same failure counter as ModelAlloc, so the object counts as one of the allocations.
// Only the size differs: it is left as a mark for End to fill in.
bool ReferenceHost::ModelAllocObject() {
    bool bOk = !m_memhub.Next();
    Expect(std::string("memhub_alloc(OBJECT)") + (bOk ? "" : " -> null"));
    return bOk;
}

// nBytes is the size the block was allocated with, terminator included, which for the value buffer
// can exceed the length of its text.
void ReferenceHost::ModelFree(uint32_t nBytes) {
    Expect("memhub_free(" + std::to_string(nBytes) + ")");
}

// The global heap has a failure counter of its own, so a failure armed for memhub does not shift
// this one.
bool ReferenceHost::ModelGlobalNew() {
    bool bOk = !m_global.Next();
    Expect(std::string("new(RECORD)") + (bOk ? "" : " -> null"));
    return bOk;
}

void ReferenceHost::ModelGlobalDelete() {
    Expect("delete(RECORD)");
}

// An unknown section or a missing key gives null, and the call is expected all the same. The key
// goes into the record in the caller's spelling, while the search ignores letter case.
ReferenceHost::Text ReferenceHost::ModelGet(uint32_t hSection, const std::string &key) {
    Text value;
    for (auto &[hKnown, section] : m_sections) {
        if (hKnown != hSection)
            continue;
        for (auto &attrib : section.attribs) {
            if (SameKey(attrib.first, key))
                value = attrib.second;
        }
    }
    Expect("get(" + std::to_string(hSection) + ", \"" + key + "\") = " + Show(value));
    return value;
}

int32_t ReferenceHost::ModelSet(uint32_t hSection, const std::string &key,
                                const std::string &value) {
    int32_t status = SETTINGSBOOK_E_NO_SECTION;
    // A pending failure is used up before the section is looked at, and nothing is stored. This is
    // why the destructor can clear one with a write to an unknown section.
    if (m_bFailNextSet) {
        m_bFailNextSet = false;
        status = m_nFailStatus;
    } else {
        for (auto &[hKnown, section] : m_sections) {
            if (hKnown != hSection)
                continue;
            status = SETTINGSBOOK_OK;
            Store(section.attribs, key, value);
        }
    }
    Expect("set(" + std::to_string(hSection) + ", \"" + key + "\", \"" + value + "\") -> " +
           std::to_string(status));
    return status;
}

// Refills the value buffer from the cached CurrentValue, not from the section. The old buffer is
// freed first, so when CurrentValue is absent or the allocation fails, the object ends up with no
// value rather than the old one.
void ReferenceHost::ModelLoadValue(Object &object) {
    if (object.value) {
        ModelFree(object.nValueBytes);
        object.value.reset();
    }
    if (!object.currentValue)
        return;
    // For "abc" this expects an allocation of 4 bytes and a copy limited to 3, leaving one byte
    // for the terminator.
    uint32_t nBytes = static_cast<uint32_t>(object.currentValue->size()) + 1;
    if (ModelAlloc(nBytes)) {
        Expect("strncpy(\"" + *object.currentValue + "\", " + std::to_string(nBytes - 1) + ", 0)");
        object.value = object.currentValue;
        object.nValueBytes = nBytes;
    }
}

// The order of these frees is part of what is checked: CurrentValue, Prompt, value buffer, type,
// queue record and last the object itself. Fields that are empty, for instance after a failed
// allocation, must cause no call.
void ReferenceHost::ModelDestroy(Object &object) {
    if (object.currentValue)
        ModelFree(static_cast<uint32_t>(object.currentValue->size()) + 1);
    if (object.prompt)
        ModelFree(static_cast<uint32_t>(object.prompt->size()) + 1);
    if (object.value)
        ModelFree(object.nValueBytes);
    if (object.type)
        ModelFree(static_cast<uint32_t>(object.type->size()) + 1);
    if (object.bQueue)
        ModelGlobalDelete();
    Expect("memhub_free(OBJECT)");
}

// --- comparing what the host can read -----------------------------------

void ReferenceHost::Fail(const std::string &what, const std::string &detail) {
    // Only the first failure is kept, since later ones are mostly its consequences. The operations
    // test Ok() on entry and do nothing once an error is set.
    if (m_error.empty())
        m_error = what + ": " + detail;
}

void ReferenceHost::CompareText(const std::string &what, const char *pszActual,
                                const Text &expected) {
    // A null result matches only an absent text; an empty string is a present one, so the two are
    // never interchangeable.
    bool bSame = pszActual == nullptr ? !expected : (expected && *expected == pszActual);
    if (!bSame)
        Fail(what, "returned " + Show(pszActual) + ", expected " + Show(expected));
}

// The 1 is the object itself. The queue record is missing here because it lives on the global
// heap, which CompareWorld counts separately.
uint32_t ReferenceHost::ObjectBlocks(const Object &object) const {
    return 1 + (object.type ? 1 : 0) + (object.currentValue ? 1 : 0) + (object.prompt ? 1 : 0) +
           (object.value ? 1 : 0);
}

uint32_t ReferenceHost::ObjectBytes(const Object &object) const {
    // Known only after End has seen the first object allocation, so Create must call End before
    // CompareWorld. A "Text" object whose value was set with length 10 adds 5 and 11 bytes to
    // this, if nothing else is cached.
    uint32_t nBytes = m_nObjectSize;
    if (object.type)
        nBytes += static_cast<uint32_t>(object.type->size()) + 1;
    if (object.currentValue)
        nBytes += static_cast<uint32_t>(object.currentValue->size()) + 1;
    if (object.prompt)
        nBytes += static_cast<uint32_t>(object.prompt->size()) + 1;
    if (object.value)
        nBytes += object.nValueBytes;
    return nBytes;
}

// Reads back what the object holds without changing it, outside any recording. PeekValue is used
// because GetValue or reading "value" would load an empty buffer, and the keys asked for are those
// answered from the object rather than from the section.
void ReferenceHost::CompareObject(const std::string &what, int iObject) {
    Object &object = m_objects[iObject];
    CParamExt *p = object.pObject;
    char *pszPeek = reinterpret_cast<char *>(1);
    // No valid length is negative, so a PeekValue that forgets to write the length is noticed even
    // when 0 is expected.
    int32_t nPeek = -1;
    if (p->PeekValue(&pszPeek, &nPeek) != 0)
        Fail(what, "PeekValue did not return 0");
    CompareText(what + ", value buffer", pszPeek, object.value);
    // An absent buffer and an empty text both have length 0; the pointer check above tells them
    // apart. The length is that of the text, so "ab" stored with a valueLen of 10 reports 2.
    if (nPeek != (object.value ? static_cast<int32_t>(object.value->size()) : 0))
        Fail(what, "PeekValue length " + std::to_string(nPeek));
    CompareText(what + ", cached CurrentValue", p->GetAttrib("CurrentValue", nullptr),
                object.currentValue);
    CompareText(what + ", cached Prompt", p->GetAttrib("Prompt", nullptr), object.prompt);
    CompareText(what + ", Type", p->GetAttrib("Type", nullptr), object.type);
    CompareText(what + ", IsServer", p->GetAttrib("IsServer", nullptr),
                std::string(object.bIsServer ? "YES" : "NO"));
    CompareText(what + ", IsEncrypt", p->GetAttrib("IsEncrypt", nullptr),
                std::string(object.bIsEncrypt ? "YES" : "NO"));
}

// Checks state outside the objects: both heaps and each section. Totals over all live objects are
// compared, so a leak or a stray free shows up in the very operation that caused it.
void ReferenceHost::CompareWorld(const std::string &what) {
    uint64_t nBlocks = 0, nBytes = 0, nRecords = 0;
    for (const Object &object : m_objects) {
        if (!object.bLive)
            continue;
        // Deleted objects stay in m_objects so that indices remain valid, which is why they have
        // to be skipped when adding up.
        nBlocks += ObjectBlocks(object);
        nBytes += ObjectBytes(object);
        nRecords += object.bQueue ? 1 : 0;
    }
    memhub_stats stats;
    memhub_get_stats(&stats);
    if (stats.nLiveBlocks != nBlocks || stats.nLiveBytes != nBytes)
        Fail(what, "memhub ledger holds " + std::to_string(stats.nLiveBlocks) + " blocks of " +
                       std::to_string(stats.nLiveBytes) + " bytes, expected " +
                       std::to_string(nBlocks) + " of " + std::to_string(nBytes));
    if (stats.nBadFrees != 0)
        Fail(what, "memhub_free of a pointer that was no live block");
    GlobalHeapStats global = GlobalHeapGetStats();
    if (global.nLiveBlocks != nRecords || global.nLiveBytes != nRecords * m_nRecordSize)
        Fail(what, "the global heap holds " + std::to_string(global.nLiveBlocks) +
                       " watched blocks, expected " + std::to_string(nRecords));
    // Each section is flattened to one text in attribute order. An added attribute, a changed key
    // spelling or a different order therefore counts as a difference, not just a wrong value.
    for (const auto &[hSection, section] : m_sections) {
        uint32_t nAttribs = settingsbook_attrib_count(hSection);
        std::string held, modelled;
        for (uint32_t i = 0; i < nAttribs; ++i) {
            const char *pszKey = nullptr;
            const char *pszValue = nullptr;
            settingsbook_attrib_at(hSection, i, &pszKey, &pszValue);
            held += " " + Show(pszKey) + "=" + Show(pszValue);
        }
        for (const auto &[key, value] : section.attribs)
            modelled += " " + Show(key) + "=" + Show(value);
        if (held != modelled)
            Fail(what,
                 "section " + std::to_string(hSection) + " holds" + held + ", expected" + modelled);
    }
}

// --- the operations -----------------------------------------------------

int ReferenceHost::Create(uint32_t hSection, int32_t nMode, int32_t nId, const char *pszType,
                          bool bNullDescriptor, bool bNullTypeInfo) {
    if (!Ok())
        return -1;
    auto *pTypeInfo = new ParamTypeInfo{0xA1A1A1A1u, 0xA2A2A2A2u, 0xA3A3A3A3u, nMode};
    auto *pDescriptor = new ParamDescriptor{
        nId,         0xB1B1B1B1u, hSection,    0xB3B3B3B3u,
        0xB4B4B4B4u, 0xB5B5B5B5u, 0xB6B6B6B6u, bNullTypeInfo ? nullptr : pTypeInfo};
    // Kept for the destructor to delete, even when the call below is refused or is not given the
    // descriptor.
    m_typeInfos.push_back(pTypeInfo);
    m_descriptors.push_back(pDescriptor);
    std::string what = "NewCustomization(" + std::string(bNullDescriptor ? "no descriptor, " : "") +
                       (bNullTypeInfo ? "no type record, " : "") + Show(pszType) + ", section " +
                       std::to_string(hSection) + ", mode " + std::to_string(nMode) + ")";

    Begin();
    CParamExt *p = NewCustomization(bNullDescriptor ? nullptr : pDescriptor, pszType);
    Object object;
    // The plug-in has already run; from here the model replays what it should have done. The short
    // circuit means that a missing argument expects no allocation at all, not even of the object.
    bool bMade = !bNullDescriptor && !bNullTypeInfo && pszType != nullptr && ModelAllocObject();
    if (bMade) {
        object.hSection = hSection;
        object.nId = nId;
        // A failed copy of the type does not stop the creation: the object goes on with a null
        // type. The same holds for the copies and the record below.
        if (ModelAlloc(static_cast<uint32_t>(std::strlen(pszType)) + 1))
            object.type = pszType;
        // Section 0 skips only this read, whose answer the model does not use; the reads further
        // down are expected for it as well.
        if (hSection != 0)
            ModelGet(hSection, "Scope");
        if (m_bTableQueue && IsTableType(pszType))
            object.bQueue = ModelGlobalNew();
        // Reads and allocations alternate: each text is copied before the next key is asked for.
        // No strncpy is expected for these copies, unlike for the value buffer.
        Text currentValue = ModelGet(hSection, "CurrentValue");
        if (currentValue && ModelAlloc(static_cast<uint32_t>(currentValue->size()) + 1))
            object.currentValue = currentValue;
        Text prompt = ModelGet(hSection, "Prompt");
        if (prompt && ModelAlloc(static_cast<uint32_t>(prompt->size()) + 1))
            object.prompt = prompt;
        // The two flags are read here once and then answered from the object; afterwards they
        // change only through SetAttrib.
        object.bIsServer = Flag(ModelGet(hSection, "IsServer"));
        object.bIsEncrypt = Flag(ModelGet(hSection, "IsEncrypt"));
        // In other modes the buffer stays empty until GetValue, RefreshValue or a read or write of
        // "value" fills it.
        if (nMode == PARAM_MODE_LOAD_AT_CREATE)
            ModelLoadValue(object); // the buffer is still empty
    }
    End(what);
    if ((p != nullptr) != bMade) {
        Fail(what, p ? "made an object where none was expected" : "returned null");
        // The unexpected object never enters m_objects, so the destructor would not release it.
        if (p != nullptr)
            DeleteCustomization(p);
        return -1;
    }
    if (p == nullptr) {
        // A refused or failed creation must leave both heaps and the sections as they were.
        CompareWorld(what);
        return -1;
    }
    object.pObject = p;
    object.bLive = true;
    object.pTypeInfo = pTypeInfo;
    object.pDescriptor = pDescriptor;
    m_objects.push_back(object);
    // The index is the caller's handle for the object; it stays valid after Delete because entries
    // are only marked as not live.
    int iObject = static_cast<int>(m_objects.size()) - 1;
    CompareObject(what, iObject);
    CompareWorld(what);
    return iObject;
}

void ReferenceHost::Delete(int iObject) {
    // An index that is out of range or already deleted is ignored, which lets DeleteAll run over
    // every index and the destructor follow later without a double delete.
    if (!Ok() || !IsLive(iObject))
        return;
    Object &object = m_objects[iObject];
    Begin();
    DeleteCustomization(object.pObject);
    ModelDestroy(object);
    // Cleared before CompareWorld, which would otherwise still count the object's blocks.
    object.bLive = false;
    End("DeleteCustomization");
    CompareWorld("DeleteCustomization");
}

void ReferenceHost::DeleteAll() {
    for (int i = 0; i < ObjectCount(); ++i)
        Delete(i);
    Begin();
    // Nothing was expected between Begin and End, so deleting null must not make a single host
    // call.
    DeleteCustomization(nullptr);
    End("DeleteCustomization(null)");
}

void ReferenceHost::SetAttrib(int iObject, const char *key, const char *newValue,
                              int32_t valueLen) {
    if (!Ok() || !IsLive(iObject))
        return;
    Object &object = m_objects[iObject];
    std::string what =
        "SetAttrib(" + Show(key) + ", " + Show(newValue) + ", " + std::to_string(valueLen) + ")";
    Begin();
    int status = object.pObject->SetAttrib(key, newValue, valueLen);
    int expected = 0;
    // With a null key or value the plug-in must refuse before it compares anything, so no
    // comparison is expected.
    if (key != nullptr && newValue != nullptr) {
        // The limit is the key's own length, so a write accepts a shortened "value": the key "val"
        // is compared over 3 characters. Only when this test misses do the stricmp calls below
        // follow.
        Expect("strnicmp(" + Show(key) + ", \"value\", " + std::to_string(std::strlen(key)) +
               ", 1)");
        if (!SelectsValue(key)) {
            for (const char *pszKey : kWriteKeys) {
                Expect("stricmp(" + Show(key) + ", \"" + pszKey + "\")");
                if (SameKey(key, pszKey))
                    break;
            }
        }
    }
    if (key == nullptr || newValue == nullptr) {
        expected = -1;
    } else if (SelectsValue(key)) {
        if (valueLen < 0) {
            expected = -1; // refused: the buffer is as it was
        } else {
            // The old buffer goes before the new one is allocated, so a failed allocation returns
            // -1 and also leaves the object without a value.
            if (object.value) {
                ModelFree(object.nValueBytes);
                object.value.reset();
            }
            // The size follows valueLen, not the text. "abcdef" with length 3 takes 4 bytes and
            // stores "abc"; "ab" with length 10 takes 11 bytes and stores "ab".
            uint32_t nBytes = static_cast<uint32_t>(valueLen) + 1;
            if (ModelAlloc(nBytes)) {
                object.value =
                    std::string(newValue, strnlen(newValue, static_cast<size_t>(valueLen)));
                Expect("strncpy(\"" + *object.value + "\", " + std::to_string(valueLen) + ", 0)");
                object.nValueBytes = nBytes;
            } else {
                expected = -1;
            }
        }
    } else if (SameKey(key, "CurrentValue") || SameKey(key, "Prompt")) {
        // Only the cached text is replaced; a filled value buffer keeps its old content until
        // RefreshValue is told to reload. valueLen plays no part here, as the text is taken up to
        // its NUL.
        Text &cache = SameKey(key, "CurrentValue") ? object.currentValue : object.prompt;
        if (cache) {
            ModelFree(static_cast<uint32_t>(cache->size()) + 1);
            cache.reset();
        }
        if (ModelAlloc(static_cast<uint32_t>(std::strlen(newValue)) + 1)) {
            cache = newValue;
            // The cache changes before the section does. If the set fails, its status is returned
            // and the object keeps the new text while the section holds the old one.
            expected = ModelSet(object.hSection, key, newValue);
        } else {
            expected = -1; // the section is left as it was
        }
    } else if (SameKey(key, "IsServer")) {
        // The flag takes the new value whatever status the section write returns.
        object.bIsServer = Flag(std::string(newValue));
        expected = ModelSet(object.hSection, key, newValue);
    } else if (SameKey(key, "IsEncrypt")) {
        object.bIsEncrypt = Flag(std::string(newValue));
        expected = ModelSet(object.hSection, key, newValue);
    } else if (IsPassThrough(key)) {
        // Nothing is cached for these keys, so the section's status is the whole result. A key
        // that matches no branch leaves expected at 0 and makes no set call.
        expected = ModelSet(object.hSection, key, newValue);
    }
    End(what);
    m_nLastStatus = status;
    if (status != expected)
        Fail(what, "returned " + std::to_string(status) + ", expected " + std::to_string(expected));
    CompareObject(what, iObject);
    CompareWorld(what);
}

void ReferenceHost::GetAttrib(int iObject, const char *key, bool bWithLength) {
    if (!Ok() || !IsLive(iObject))
        return;
    Object &object = m_objects[iObject];
    std::string what = "GetAttrib(" + Show(key) + (bWithLength ? ", &length)" : ", null)");
    // A start value that shows whether the length was written at all: only a read of "value" may
    // change it, and for other keys it must come back as it was.
    const int32_t kUntouched = -7777;
    int32_t nLength = kUntouched;
    Begin();
    char *pszResult = object.pObject->GetAttrib(key, bWithLength ? &nLength : nullptr);
    Text expected;
    int32_t nExpectedLength = kUntouched;
    bool bValue = false;
    if (key != nullptr) {
        std::string k = key;
        // One comparison per key up to the match, or all thirteen for an unknown key. Unlike a
        // write, a read needs the whole word: "val" finds nothing and returns null.
        for (const char *pszKey : kReadKeys) {
            Expect("stricmp(" + Show(key) + ", \"" + pszKey + "\")");
            if (SameKey(k, pszKey))
                break;
        }
        if (SameKey(k, "value")) {
            bValue = true;
            // An empty buffer is loaded on demand; a filled one is returned without any
            // allocation. If the load fails or there is no CurrentValue, the result is null and
            // the length 0.
            if (!object.value)
                ModelLoadValue(object);
            expected = object.value;
            if (bWithLength)
                nExpectedLength = object.value ? static_cast<int32_t>(object.value->size()) : 0;
        } else if (SameKey(k, "ParamName")) {
            // Read from the section on each call and never cached, so the host sees later changes
            // to the section.
            expected = ModelGet(object.hSection, "ParamName");
        } else if (SameKey(k, "Type")) {
            expected = object.type;
        } else if (SameKey(k, "CurrentValue")) {
            expected = object.currentValue;
        } else if (SameKey(k, "Prompt")) {
            expected = object.prompt;
        } else if (SameKey(k, "IsServer")) {
            // The flag comes back in a normal form, not as it was written: after "1" was stored,
            // the read gives "YES".
            expected = std::string(object.bIsServer ? "YES" : "NO");
        } else if (SameKey(k, "IsEncrypt")) {
            expected = std::string(object.bIsEncrypt ? "YES" : "NO");
        } else if (IsPassThrough(k)) {
            expected = ModelGet(object.hSection, k);
        }
    }
    End(what);
    CompareText(what, pszResult, expected);
    if (nLength != nExpectedLength)
        Fail(what,
             "length " + std::to_string(nLength) + ", expected " + std::to_string(nExpectedLength));
    // Equal text is not enough here: the caller must get the object's own buffer, not a copy, so
    // the pointer is compared with the one PeekValue gives.
    if (bValue) {
        char *pszPeek = nullptr;
        int32_t nPeek = 0;
        object.pObject->PeekValue(&pszPeek, &nPeek);
        if (pszPeek != pszResult)
            Fail(what, "did not return the value buffer itself");
    }
    CompareObject(what, iObject);
    CompareWorld(what);
}

void ReferenceHost::GetValue(int iObject, bool bWithText, bool bWithLength) {
    if (!Ok() || !IsLive(iObject))
        return;
    Object &object = m_objects[iObject];
    std::string what = std::string("GetValue(") + (bWithText ? "&text" : "null") + ", " +
                       (bWithLength ? "&length" : "null") + ")";
    char *pszText = reinterpret_cast<char *>(2);
    int32_t nLength = -7777;
    Begin();
    int status =
        object.pObject->GetValue(bWithText ? &pszText : nullptr, bWithLength ? &nLength : nullptr);
    // The load is expected even when both output pointers are null, so GetValue(null, null) still
    // fills an empty buffer.
    if (!object.value)
        ModelLoadValue(object);
    End(what);
    if (status != 0)
        Fail(what, "returned " + std::to_string(status));
    if (bWithText)
        CompareText(what, pszText, object.value);
    // Without a length pointer the start value must survive; with one, an absent value is reported
    // as 0.
    int32_t nExpected =
        bWithLength ? (object.value ? static_cast<int32_t>(object.value->size()) : 0) : -7777;
    if (nLength != nExpected)
        Fail(what, "length " + std::to_string(nLength) + ", expected " + std::to_string(nExpected));
    CompareObject(what, iObject);
    CompareWorld(what);
}

// In contrast to GetValue, peeking at an empty buffer leaves it empty and gives null with length
// 0.
void ReferenceHost::PeekValue(int iObject) {
    if (!Ok() || !IsLive(iObject))
        return;
    Begin();
    End("PeekValue"); // the comparison below is the call
    CompareObject("PeekValue", iObject);
}

void ReferenceHost::RefreshValue(int iObject, uint32_t flags) {
    if (!Ok() || !IsLive(iObject))
        return;
    Object &object = m_objects[iObject];
    std::string what = "RefreshValue(" + std::to_string(flags) + ")";
    Begin();
    int status = object.pObject->RefreshValue(flags);
    // Only the lowest bit forces a reload, which also discards a value set through SetAttrib. With
    // flags 2 and a filled buffer nothing may happen; an empty buffer is loaded whatever the flags
    // are.
    if ((flags & 1u) != 0 || !object.value)
        ModelLoadValue(object);
    End(what);
    if (status != 0)
        Fail(what, "returned " + std::to_string(status));
    CompareObject(what, iObject);
    CompareWorld(what);
}

void ReferenceHost::GetParamId(int iObject) {
    if (!Ok() || !IsLive(iObject))
        return;
    Object &object = m_objects[iObject];
    // No call is expected in between: the id given to Create has to come back without touching the
    // host.
    Begin();
    int32_t nId = object.pObject->GetParamId();
    End("GetParamId");
    if (nId != object.nId)
        Fail("GetParamId", "returned " + std::to_string(nId));
}

// These methods must return -1 for the arguments passed here, make no host call and leave the
// object's readable state alone. A number outside 1 to 5 selects Reserved6.
void ReferenceHost::Reserved(int iObject, int nWhich) {
    if (!Ok() || !IsLive(iObject))
        return;
    CParamExt *p = m_objects[iObject].pObject;
    std::string what = "Reserved" + std::to_string(nWhich);
    Begin();
    int status = 0;
    switch (nWhich) {
    case 1:
        status = p->Reserved1(0x11111111u, 0x22222222u);
        break;
    case 2:
        status = p->Reserved2(0x33333333u);
        break;
    case 3:
        status = p->Reserved3(1, 2);
        break;
    case 4:
        status = p->Reserved4(1, 2, 3);
        break;
    case 5:
        status = p->Reserved5(0xFFFFFFFFu);
        break;
    default:
        status = p->Reserved6();
        break;
    }
    End(what);
    if (status != -1)
        Fail(what, "returned " + std::to_string(status));
    CompareObject(what, iObject);
}

void ReferenceHost::Exports() {
    if (!Ok())
        return;
    Begin();
    int nInit = CustomizationPPInit();
    // Fetched before and after CustomizationPPTerminate: the same pointer must come back both
    // times, and none of the four calls may allocate or ask the host for anything.
    const char *pszKeys = GetCustomizationAttribKeyList();
    CustomizationPPTerminate();
    const char *pszAgain = GetCustomizationAttribKeyList();
    End("exports");
    if (nInit != 0)
        Fail("CustomizationPPInit", "returned " + std::to_string(nInit));
    // The null test stands before strcmp so that a missing list is reported as a failure instead
    // of being read.
    if (pszKeys != pszAgain || pszKeys == nullptr || std::strcmp(pszKeys, kKeyList) != 0)
        Fail("GetCustomizationAttribKeyList", "not the one constant key list");
}

// Arms memhub and the model's counter with the same k, so both fail the same allocation: the k-th
// alone, or the k-th and those after it when bPersistent is set. Arming only one side would make
// the call lists differ.
void ReferenceHost::FailMemhub(uint32_t k, bool bPersistent) {
    if (bPersistent)
        memhub_fail_from(k);
    else
        memhub_fail_nth(k);
    m_memhub.Set(k, bPersistent);
}

// The same pairing for the global heap, counted apart from memhub's allocations.
void ReferenceHost::FailGlobal(uint32_t k, bool bPersistent) {
    if (bPersistent)
        GlobalHeapFailFrom(k);
    else
        GlobalHeapFailNth(k);
    m_global.Set(k, bPersistent);
}

// A k of 0 without persistence stands for no failure, in the libraries and in the model.
void ReferenceHost::FailNone() {
    FailMemhub(0, false);
    FailGlobal(0, false);
}

// Makes the next section write fail once with the given status. Call it after AddSection, whose
// own writes would use up the library's failure while the model's was still pending.
void ReferenceHost::FailNextSet(int32_t status) {
    settingsbook_fail_next_set(status);
    m_bFailNextSet = true;
    m_nFailStatus = status;
}

bool ReferenceHost::IsLive(int iObject) const {
    // The range is tested before the list is indexed, so any int may be passed, including the -1
    // that Create returns on failure.
    return iObject >= 0 && iObject < ObjectCount() && m_objects[iObject].bLive;
}

// Returns the indices in order of creation. The list is a copy, so a caller may delete objects
// while going through it.
std::vector<int> ReferenceHost::LiveObjects() const {
    std::vector<int> live;
    for (int i = 0; i < ObjectCount(); ++i) {
        if (m_objects[i].bLive)
            live.push_back(i);
    }
    return live;
}

} // namespace attrplug_test
