// support/fail_countdown.h - which allocation a fault injector of the tests fails.
#ifndef ATTRPLUG_TESTS_SUPPORT_FAIL_COUNTDOWN_H
#define ATTRPLUG_TESTS_SUPPORT_FAIL_COUNTDOWN_H

#include <cstdint>

namespace attrplug_test {

// The k-th allocation from when it is set fails (k from 1; 0: none), and
// when persistent every later one too: memhub_fail_nth and memhub_fail_from.
class FailCountdown {
public:
    void Set(uint32_t k, bool bPersistent) {
        m_nCountdown = k;
        m_bPersistent = bPersistent && k != 0;
        m_bFailing = false;
    }
    // Asked once for each allocation: whether it fails.
    bool Next() {
        if (m_bFailing)
            return true;
        if (m_nCountdown == 0 || --m_nCountdown > 0)
            return false;
        m_bFailing = m_bPersistent;
        return true;
    }

private:
    uint32_t m_nCountdown = 0;
    bool m_bPersistent = false;
    bool m_bFailing = false;
};

} // namespace attrplug_test

#endif
