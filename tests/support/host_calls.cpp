// support/host_calls.cpp - the host calls the plug-in makes, recorded in order.
#include "support/host_calls.h"

#include "memhub/memhub_control.h"
#include "portkit/portkit_control.h"
#include "settingsbook/settingsbook_control.h"

namespace attrplug_test {

namespace {

// Turns the events of memhub, settingsbook and portkit into lines of text in one shared list.
// Constructing a HostCallLog installs a callback in each library with the log itself as context;
// the callback formats its event and passes the line to Record. The public builders, such as Alloc
// and Strncpy, give the same spelling, so expected lines can be built with them and compared with
// what Calls returns. The destructor takes the callbacks out again, so the log must stay at its
// address until then.
std::string Quote(const char *psz) {
    return psz == nullptr ? "null" : "\"" + std::string(psz) + "\"";
}

// The bytes a bounded copy could take from psz: up to its NUL, at most n.
std::string Bounded(const char *psz, uint32_t n) {
    // The count is tested before the byte, so psz[n] is never read. "abcdef" with n = 3 gives
    // "abc", and "ab" with n = 5 gives "ab".
    uint32_t nLength = 0;
    while (nLength < n && psz[nLength] != '\0')
        ++nLength;
    return std::string(psz, nLength);
}

std::string Quote(const std::string &s) {
    return "\"" + s + "\"";
}

void HOSTLIB_CALL OnMemhub(void *pContext, const memhub_event *pEvent) {
    auto *pLog = static_cast<HostCallLog *>(pContext);
    if (pEvent->eKind == MEMHUB_EVENT_ALLOC)
        pLog->Record(pEvent->pBlock ? Alloc(pEvent->nBytes) : AllocFailed(pEvent->nBytes));
    else
        pLog->Record(pEvent->bBad ? "memhub_free(not a live block)" : Free(pEvent->nBytes));
}

// Key and value reach the const char * Quote as they come, so a null is written without quotes and
// can't be mistaken for the text "null".
void HOSTLIB_CALL OnSettingsbook(void *pContext, const settingsbook_event *pEvent) {
    auto *pLog = static_cast<HostCallLog *>(pContext);
    if (pEvent->eKind == SETTINGSBOOK_EVENT_GET) {
        pLog->Record("settingsbook_get_attrib(" + std::to_string(pEvent->hSection) + ", " +
                     Quote(pEvent->key) + ")");
    } else {
        pLog->Record("settingsbook_set_attrib(" + std::to_string(pEvent->hSection) + ", " +
                     Quote(pEvent->key) + ", " + Quote(pEvent->value) + ") -> " +
                     std::to_string(pEvent->status));
    }
}

void HOSTLIB_CALL OnPortkit(void *pContext, const portkit_event *pEvent) {
    auto *pLog = static_cast<HostCallLog *>(pContext);
    switch (pEvent->eKind) {
    case PORTKIT_EVENT_STRICMP:
        pLog->Record(Stricmp(pEvent->a, pEvent->b));
        break;
    case PORTKIT_EVENT_STRNICMP:
        pLog->Record(Strnicmp(pEvent->a, pEvent->b, pEvent->n, pEvent->flags));
        break;
    default:
        // The source may run on past n bytes; only what could be copied is shown.
        pLog->Record(Strncpy(Bounded(pEvent->b, pEvent->n), pEvent->n, pEvent->flags));
        break;
    }
}

} // namespace

HostCallLog::HostCallLog() {
    memhub_set_observer(OnMemhub, this);
    settingsbook_set_observer(OnSettingsbook, this);
    portkit_set_observer(OnPortkit, this);
}

HostCallLog::~HostCallLog() {
    memhub_set_observer(nullptr, nullptr);
    settingsbook_set_observer(nullptr, nullptr);
    portkit_set_observer(nullptr, nullptr);
}

// A call made while paused is dropped, not kept for later.
void HostCallLog::Record(std::string call) {
    if (!m_bPaused)
        m_calls.push_back(std::move(call));
}

// Prefixes are matched against the start of the line, so "memhub_alloc" picks both
// "memhub_alloc(24)" and "memhub_alloc(24) -> null". The order of the calls is kept.
std::vector<std::string> HostCallLog::Calls(const std::vector<std::string> &prefixes) const {
    if (prefixes.empty())
        return m_calls;
    std::vector<std::string> selected;
    for (const std::string &call : m_calls) {
        for (const std::string &prefix : prefixes) {
            if (call.compare(0, prefix.size(), prefix) == 0) {
                selected.push_back(call);
                // One match is enough; going on would list the call twice when two prefixes fit
                // it.
                break;
            }
        }
    }
    return selected;
}

std::string Alloc(uint32_t nBytes) {
    return "memhub_alloc(" + std::to_string(nBytes) + ")";
}

std::string AllocFailed(uint32_t nBytes) {
    return Alloc(nBytes) + " -> null";
}

std::string Free(uint32_t nBytes) {
    return "memhub_free(" + std::to_string(nBytes) + " bytes)";
}

std::string Get(uint32_t hSection, const std::string &key) {
    return "settingsbook_get_attrib(" + std::to_string(hSection) + ", " + Quote(key) + ")";
}

// Set(1, "Prompt", "Enter", 0) gives settingsbook_set_attrib(1, "Prompt", "Enter") -> 0.
std::string Set(uint32_t hSection, const std::string &key, const std::string &value,
                int32_t status) {
    return "settingsbook_set_attrib(" + std::to_string(hSection) + ", " + Quote(key) + ", " +
           Quote(value) + ") -> " + std::to_string(status);
}

std::string Stricmp(const std::string &a, const std::string &b) {
    return "portkit_stricmp(" + Quote(a) + ", " + Quote(b) + ")";
}

std::string Strnicmp(const std::string &a, const std::string &b, uint32_t n, int32_t flags) {
    return "portkit_strnicmp(" + Quote(a) + ", " + Quote(b) + ", " + std::to_string(n) + ", " +
           std::to_string(flags) + ")";
}

// Expects source already cut to what n allows, as OnPortkit records it; nothing is shortened here.
std::string Strncpy(const std::string &source, uint32_t n, int32_t flags) {
    return "portkit_strncpy(" + Quote(source) + ", " + std::to_string(n) + ", " +
           std::to_string(flags) + ")";
}

} // namespace attrplug_test
