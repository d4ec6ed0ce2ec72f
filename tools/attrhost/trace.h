// attrhost/trace.h - the calls the plug-in makes into the host libraries, each under the export
// or operation of the plug-in that made it.
#ifndef ATTRHOST_TRACE_H
#define ATTRHOST_TRACE_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "output.h"

namespace attrhost {

// One call into memhub, settingsbook or portkit, as its library's observer told it.
struct HostCall {
    enum Kind { kAlloc, kFree, kGet, kSet, kStricmp, kStrnicmp, kStrncpy };
    Kind eKind = kAlloc;
    size_t nBlock = 0;     // alloc, free, strncpy: the block's number in the trace; 0: none
    uint32_t nBytes = 0;   // alloc: the size asked for; free: the block's
    bool bBad = false;     // free: of a pointer that is no live block
    uint32_t hSection = 0; // get, set
    std::string key;       // get, set: the key; comparisons: the first text
    std::string other;     // comparisons: the second text
    Text text;             // get: the text returned; set: the value given; strncpy: the source
    uint32_t nCount = 0;   // strnicmp, strncpy
    int32_t nFlags = 0;    // strnicmp, strncpy
    int32_t nResult = 0;   // comparisons: the result; set: the status
};

// One call the host made into the plug-in, and the calls the plug-in made meanwhile.
struct TracedOperation {
    std::string subject; // the parameter; empty for the exports that concern none
    std::string name;    // "NewCustomization", "GetAttrib", ...
    json arguments;      // an array; a value kept from view is {"hidden": true, "length": N}
    // The texts that hold an encrypted parameter's value are kept from view.
    bool bHideValues = false;
    std::vector<HostCall> calls;
};

// Observes the host libraries while it lives (without --trace, only under a Watch). Only the
// calls made during an Operation are the plug-in's: the host's own calls into the same libraries
// (the settings file making its sections, attrhost reading a section) fall outside and are left
// out.
class Trace {
public:
    // bKeep: every operation's calls are kept, to be shown (--trace); otherwise only the
    // latest operation's section writes under a Watch. bReveal: no text is kept from view.
    Trace(bool bKeep, bool bReveal);
    ~Trace();
    Trace(const Trace &) = delete;
    Trace &operator=(const Trace &) = delete;

    bool Keeps() const { return m_bKeep; }
    bool Reveals() const { return m_bReveal; }

    // A call into the plug-in, from construction to destruction. arguments() gives its
    // arguments, as an array; it is called only when the trace keeps them.
    class Operation {
    public:
        template <typename Arguments>
        Operation(Trace &trace, const std::string &subject, const char *pszName,
                  Arguments arguments, bool bHideValues = false)
            : m_trace(trace) {
            if (trace.m_bKeep)
                trace.Begin(subject, pszName, arguments(), bHideValues);
            else
                trace.Begin();
        }
        ~Operation() { m_trace.m_bInOperation = false; }
        Operation(const Operation &) = delete;
        Operation &operator=(const Operation &) = delete;

    private:
        Trace &m_trace;
    };

    // Without --trace the settings library is watched only while a Watch lives: the one
    // command that reads calls (set, for its section writes) asks for it around the call.
    class Watch {
    public:
        explicit Watch(Trace &trace);
        ~Watch();
        Watch(const Watch &) = delete;
        Watch &operator=(const Watch &) = delete;

    private:
        Trace &m_trace;
    };

    // The latest operation's calls (without --trace its section writes under a Watch only).
    const std::vector<HostCall> &LatestCalls() const;
    // Keeps the latest operation's value-bearing texts from view after all: its parameter was
    // found encrypted when it ended.
    void HideValuesOfLatest();

    // One line per operation, its calls indented below it.
    void Render(std::ostream &out) const;
    json ToJson() const;

private:
    void Begin(const std::string &subject, const char *pszName, json arguments, bool bHideValues);
    // Without keeping: only the latest operation's calls, in one reused record.
    void Begin();
    void Record(HostCall call);
    size_t BlockNumber(const void *pBlock) const;

    friend struct TraceObservers;
    bool m_bKeep, m_bReveal;
    bool m_bInOperation = false;
    std::vector<TracedOperation> m_operations;
    std::unordered_map<const void *, size_t> m_blocks; // live blocks by their number
    size_t m_nBlocks = 0;
};

// A value argument as the trace holds it: kept from view when bHidden.
json ArgumentText(const char *pszText, bool bHidden);

// The arguments of an operation that takes none.
inline json NoArguments() {
    return json::array();
}

} // namespace attrhost

#endif
