// support/host_calls.h - the host calls the plug-in makes, recorded in order.
#ifndef ATTRPLUG_TESTS_SUPPORT_HOST_CALLS_H
#define ATTRPLUG_TESTS_SUPPORT_HOST_CALLS_H

#include <cstdint>
#include <string>
#include <vector>

namespace attrplug_test {

// Observes memhub, settingsbook and portkit at once, so that the calls of all
// three come out in the one order they were made. Each call is one line, as
// the helpers below spell it.
class HostCallLog {
public:
    HostCallLog();
    ~HostCallLog();
    HostCallLog(const HostCallLog &) = delete;
    HostCallLog &operator=(const HostCallLog &) = delete;

    // The calls so far; with prefixes, only those of the libraries named ("memhub", ...).
    std::vector<std::string> Calls(const std::vector<std::string> &prefixes = {}) const;
    void Clear() { m_calls.clear(); }
    // While paused (as when a test sets up its sections) nothing is recorded.
    void Pause(bool bPaused) { m_bPaused = bPaused; }

    void Record(std::string call);

private:
    std::vector<std::string> m_calls;
    bool m_bPaused = false;
};

// The lines HostCallLog writes.
std::string Alloc(uint32_t nBytes);       // a block handed out
std::string AllocFailed(uint32_t nBytes); // null returned
std::string Free(uint32_t nBytes);        // a live block of that size given back
std::string Get(uint32_t hSection, const std::string &key);
std::string Set(uint32_t hSection, const std::string &key, const std::string &value,
                int32_t status);
std::string Stricmp(const std::string &a, const std::string &b);
std::string Strnicmp(const std::string &a, const std::string &b, uint32_t n, int32_t flags);
std::string Strncpy(const std::string &source, uint32_t n, int32_t flags);

} // namespace attrplug_test

#endif
