// attrhost/trace.cpp - the calls the plug-in makes into the host libraries, each under the
// export or operation of the plug-in that made it.
#include "trace.h"

#include <cstring>

#include "common/shown.h"
#include "host.h"
#include "memhub/memhub_control.h"
#include "portkit/portkit_control.h"
#include "settingsbook/settingsbook_control.h"

namespace attrhost {

// The libraries' observers, which hand each call to the trace they were given.
struct TraceObservers {
    // Numbers blocks so the trace can name them without printing addresses. m_blocks maps a live
    // address to its number: when the allocator hands out an address again after a free, it gets a
    // new number, so block 1 and block 2 may have shared one address.
    static void HOSTLIB_CALL Memhub(void *pContext, const memhub_event *pEvent) {
        Trace &trace = *static_cast<Trace *>(pContext);
        // Record appends to the latest operation, so a call arriving outside an operation has
        // nowhere to go and is dropped here.
        if (!trace.m_bInOperation)
            return;
        HostCall call;
        call.eKind = pEvent->eKind == MEMHUB_EVENT_ALLOC ? HostCall::kAlloc : HostCall::kFree;
        call.nBytes = pEvent->nBytes;
        call.bBad = pEvent->bBad != 0;
        if (call.eKind == HostCall::kAlloc) {
            // A failed allocation is still recorded, but takes no number: nBlock stays 0, which
            // ShownCall prints as "null".
            if (pEvent->pBlock != nullptr) {
                call.nBlock = ++trace.m_nBlocks;
                trace.m_blocks[pEvent->pBlock] = call.nBlock;
            }
        } else {
            // The number has to be read before the erase. A pointer missing from the map gives 0,
            // and erasing it does nothing.
            call.nBlock = trace.BlockNumber(pEvent->pBlock);
            trace.m_blocks.erase(pEvent->pBlock);
        }
        trace.Record(std::move(call));
    }

    static void HOSTLIB_CALL Settingsbook(void *pContext, const settingsbook_event *pEvent) {
        Trace &trace = *static_cast<Trace *>(pContext);
        // Without --trace only what set reports is kept: the section writes.
        if (!trace.m_bInOperation || (!trace.m_bKeep && pEvent->eKind != SETTINGSBOOK_EVENT_SET))
            return;
        HostCall call;
        call.eKind = pEvent->eKind == SETTINGSBOOK_EVENT_SET ? HostCall::kSet : HostCall::kGet;
        call.hSection = pEvent->hSection;
        call.key = pEvent->key != nullptr ? pEvent->key : "";
        // The -1 makes TextFrom measure up to the NUL, and a null value becomes an absent text.
        // The text is stored unhidden: concealment waits until rendering, so HideValuesOfLatest
        // can still act after the call was recorded.
        call.text = TextFrom(pEvent->value, -1, false);
        call.nResult = pEvent->status;
        trace.Record(std::move(call));
    }

    // Three kinds of call share one record. A copy fills nBlock and text from the destination and
    // source; a comparison fills key, other and nResult instead.
    static void HOSTLIB_CALL Portkit(void *pContext, const portkit_event *pEvent) {
        Trace &trace = *static_cast<Trace *>(pContext);
        if (!trace.m_bInOperation)
            return;
        HostCall call;
        call.eKind = HostCall::kStricmp;
        if (pEvent->eKind == PORTKIT_EVENT_STRNCPY) {
            call.eKind = HostCall::kStrncpy;
            // The lookup is by exact address, so a copy to somewhere inside a block, past its
            // start, is shown as going to "no block".
            call.nBlock = trace.BlockNumber(pEvent->a);
            call.text = TextFrom(pEvent->b, -1, false);
        } else {
            if (pEvent->eKind == PORTKIT_EVENT_STRNICMP)
                call.eKind = HostCall::kStrnicmp;
            call.key = pEvent->a;
            call.other = pEvent->b;
            call.nResult = pEvent->result;
        }
        call.nCount = pEvent->n;
        call.nFlags = pEvent->flags;
        trace.Record(std::move(call));
    }
};

namespace {

using hostlib::Shown;

// Whether the call hands over a text that holds the parameter's value: a read or a write of
// such a key, or any copy through portkit, whatever it copies, since that is how the value
// reaches the value buffer.
bool CarriesValueText(const HostCall &call) {
    return call.eKind == HostCall::kStrncpy ||
           ((call.eKind == HostCall::kGet || call.eKind == HostCall::kSet) &&
            CarriesValue(call.key));
}

std::string BlockName(size_t nBlock) {
    return nBlock != 0 ? "block " + std::to_string(nBlock) : "no block";
}

json BlockJson(size_t nBlock) {
    return nBlock != 0 ? json(nBlock) : json(nullptr);
}

// Turns the JSON forms arguments are stored in back into text. {"hidden": true, "length": 5}
// becomes (hidden: 5 bytes), and {"id": 7, "section": 3, "mode": 1} becomes {id 7, section 3, mode
// 1}.
std::string ShownArgument(const json &argument) {
    if (argument.is_string())
        return Shown(argument.get<std::string>());
    // Must come before the general object case, which would print the marker's own fields. An
    // object with a "hidden" field also needs a numeric "length".
    if (argument.is_object() && argument.contains("hidden"))
        return ShownText({true, true, std::string(), argument["length"].get<size_t>()});
    if (argument.is_object()) {
        std::string fields;
        for (const auto &field : argument.items())
            fields += (fields.empty() ? "" : ", ") + field.key() + " " + field.value().dump();
        return "{" + fields + "}";
    }
    return argument.dump();
}

// bHide is the caller's decision for this one call, and it affects just call.text: keys and
// compared strings are printed either way.
std::string ShownCall(const HostCall &call, bool bHide) {
    const Text text = Concealed(call.text, bHide);
    const std::string section = "section " + std::to_string(call.hSection);
    // The copy leaves the switch and is rendered by the return after it, so a kind added to
    // HostCall without a case here would be printed as portkit_strncpy. CallJson is built the same
    // way.
    switch (call.eKind) {
    case HostCall::kAlloc:
        return "memhub_alloc(" + std::to_string(call.nBytes) +
               ") = " + (call.nBlock != 0 ? BlockName(call.nBlock) : "null");
    case HostCall::kFree:
        return call.bBad ? "memhub_free(a pointer that is no live block): a bad free"
                         : "memhub_free(" + BlockName(call.nBlock) +
                               "): " + std::to_string(call.nBytes) + " bytes";
    case HostCall::kGet:
        return "settingsbook_get_attrib(" + section + ", " + Shown(call.key) +
               ") = " + ShownText(text, "null");
    case HostCall::kSet:
        return "settingsbook_set_attrib(" + section + ", " + Shown(call.key) + ", " +
               ShownText(text, "null") + ") = " + std::to_string(call.nResult);
    case HostCall::kStricmp:
        return "portkit_stricmp(" + Shown(call.key) + ", " + Shown(call.other) +
               ") = " + std::to_string(call.nResult);
    case HostCall::kStrnicmp:
        return "portkit_strnicmp(" + Shown(call.key) + ", " + Shown(call.other) + ", " +
               std::to_string(call.nCount) + ", " + std::to_string(call.nFlags) +
               ") = " + std::to_string(call.nResult);
    case HostCall::kStrncpy:
        break;
    }
    return "portkit_strncpy(" + BlockName(call.nBlock) + ", " + ShownText(text, "null") + ", " +
           std::to_string(call.nCount) + ", " + std::to_string(call.nFlags) + ")";
}

// The JSON twin of ShownCall; a new kind of call needs a case in both. The objects keep insertion
// order, so the order of fields here is the order in the output.
json CallJson(const HostCall &call, bool bHide) {
    const Text text = Concealed(call.text, bHide);
    switch (call.eKind) {
    case HostCall::kAlloc:
        return {{"call", "memhub_alloc"}, {"size", call.nBytes}, {"block", BlockJson(call.nBlock)}};
    case HostCall::kFree:
        return {{"call", "memhub_free"},
                {"block", BlockJson(call.nBlock)},
                {"size", call.nBytes},
                {"bad", call.bBad}};
    case HostCall::kGet:
        return WithText(
            {{"call", "settingsbook_get_attrib"}, {"section", call.hSection}, {"key", call.key}},
            text);
    case HostCall::kSet: {
        json result = WithText(
            {{"call", "settingsbook_set_attrib"}, {"section", call.hSection}, {"key", call.key}},
            text);
        // Added after WithText, so that status follows value, hidden and length.
        result["status"] = call.nResult;
        return result;
    }
    case HostCall::kStricmp:
        return {{"call", "portkit_stricmp"},
                {"a", call.key},
                {"b", call.other},
                {"result", call.nResult}};
    case HostCall::kStrnicmp:
        return {{"call", "portkit_strnicmp"}, {"a", call.key},        {"b", call.other},
                {"count", call.nCount},       {"flags", call.nFlags}, {"result", call.nResult}};
    case HostCall::kStrncpy:
        break;
    }
    json result = WithText({{"call", "portkit_strncpy"}, {"block", BlockJson(call.nBlock)}}, text);
    result["count"] = call.nCount;
    result["flags"] = call.nFlags;
    return result;
}

} // namespace

// A hidden text is reduced to its length before it is stored, so unlike the values in calls it
// cannot be revealed later. "abc" becomes {"hidden": true, "length": 3}, the form ShownArgument
// looks for.
json ArgumentText(const char *pszText, bool bHidden) {
    if (pszText == nullptr)
        return nullptr;
    if (bHidden)
        return {{"hidden", true}, {"length", std::strlen(pszText)}};
    return pszText;
}

// Every call of the libraries tells an installed observer, so without --trace none is
// installed but for the one call set watches.
Trace::Trace(bool bKeep, bool bReveal) : m_bKeep(bKeep), m_bReveal(bReveal) {
    if (m_bKeep) {
        // The libraries are given this object's address, so it must stay where it is until the
        // destructor takes the observers out.
        settingsbook_set_observer(TraceObservers::Settingsbook, this);
        memhub_set_observer(TraceObservers::Memhub, this);
        portkit_set_observer(TraceObservers::Portkit, this);
    }
}

Trace::~Trace() {
    if (m_bKeep) {
        settingsbook_set_observer(nullptr, nullptr);
        memhub_set_observer(nullptr, nullptr);
        portkit_set_observer(nullptr, nullptr);
    }
}

// Under --trace the constructor has already installed this observer, so a Watch then does nothing.
Trace::Watch::Watch(Trace &trace) : m_trace(trace) {
    if (!m_trace.m_bKeep)
        settingsbook_set_observer(TraceObservers::Settingsbook, &m_trace);
}

Trace::Watch::~Watch() {
    // Without this test, the end of a Watch would remove the observer that --trace relies on for
    // the rest of the run.
    if (!m_trace.m_bKeep)
        settingsbook_set_observer(nullptr, nullptr);
}

void Trace::Begin(const std::string &subject, const char *pszName, json arguments,
                  bool bHideValues) {
    // Revealing wins over a request to hide: bHideValues is set just when hiding was asked for and
    // m_bReveal is false.
    m_operations.push_back({subject, pszName, std::move(arguments), bHideValues && !m_bReveal, {}});
    m_bInOperation = true;
}

// Reuses one record instead of adding another, so the calls of past operations do not pile up. It
// sets no subject, name or arguments.
void Trace::Begin() {
    if (m_operations.empty())
        m_operations.emplace_back();
    // Empties the list that LatestCalls returns, so its calls must be read before the next
    // operation begins.
    m_operations.back().calls.clear();
    m_bInOperation = true;
}

// Returns a reference into m_operations, which the next Begin may clear or move. The static empty
// list gives it something to refer to before the first operation.
const std::vector<HostCall> &Trace::LatestCalls() const {
    static const std::vector<HostCall> none;
    return m_operations.empty() ? none : m_operations.back().calls;
}

// Works after the calls were made as well as before, since Render and ToJson read the flag when
// they run.
void Trace::HideValuesOfLatest() {
    if (!m_operations.empty() && !m_bReveal)
        m_operations.back().bHideValues = true;
}

// Needs at least one operation, as back() on an empty vector is undefined. Both forms of Begin
// make sure of one before they set m_bInOperation, which the observers test first.
void Trace::Record(HostCall call) {
    m_operations.back().calls.push_back(std::move(call));
}

// Gives 0 for an address that is not in the map, which BlockName and BlockJson show as no block.
size_t Trace::BlockNumber(const void *pBlock) const {
    auto found = m_blocks.find(pBlock);
    return found != m_blocks.end() ? found->second : 0;
}

// Prints a line for the operation and an indented one for each call under it, such as "[speed]
// DeleteCustomization()" followed by "    memhub_free(block 1): 16 bytes". An operation without a
// subject has no brackets.
void Trace::Render(std::ostream &out) const {
    for (const TracedOperation &operation : m_operations) {
        std::string arguments;
        for (const json &argument : operation.arguments)
            arguments += (arguments.empty() ? "" : ", ") + ShownArgument(argument);
        out << (operation.subject.empty() ? "" : "[" + operation.subject + "] ") << operation.name
            << "(" << arguments << ")\n";
        // Hiding needs both: an operation whose values are hidden, and a call that carries a
        // value. Other calls of that operation keep their text.
        for (const HostCall &call : operation.calls)
            out << "    " << ShownCall(call, operation.bHideValues && CarriesValueText(call))
                << "\n";
    }
}

json Trace::ToJson() const {
    json operations = json::array();
    for (const TracedOperation &operation : m_operations) {
        json calls = json::array();
        for (const HostCall &call : operation.calls)
            calls.push_back(CallJson(call, operation.bHideValues && CarriesValueText(call)));
        // The arguments go out as stored, since ArgumentText has already cut the hidden ones down
        // to a length. An empty subject becomes null.
        operations.push_back(
            {{"parameter", operation.subject.empty() ? json(nullptr) : json(operation.subject)},
             {"operation", operation.name},
             {"arguments", operation.arguments},
             {"calls", std::move(calls)}});
    }
    return operations;
}

} // namespace attrhost
