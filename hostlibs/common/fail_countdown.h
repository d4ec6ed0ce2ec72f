/* hostlibs/common/fail_countdown.h - which allocation a fault injector fails. */
#ifndef HOSTLIBS_COMMON_FAIL_COUNTDOWN_H
#define HOSTLIBS_COMMON_FAIL_COUNTDOWN_H

#include <stdint.h>

namespace hostlib {

/*
 * The k-th allocation from when it is set fails (k from 1; 0: none), and
 * when persistent every later one too: what memhub_fail_nth and
 * memhub_fail_from promise. memhub keeps one; the tests' global heap and
 * their models of the host keep their own, so that they count alike.
 */
class FailCountdown {
public:
    void Set(uint32_t k, bool bPersistent) {
        m_nCountdown = k;
        m_bPersistent = bPersistent && k != 0;
        m_bFailing = false;
    }
    /* Asked once for each allocation: whether it fails. */
    bool Next() {
        if (m_bFailing)
            return true;
        if (m_nCountdown == 0 || --m_nCountdown > 0)
            return false;
        m_bFailing = m_bPersistent;
        return true;
    }
    /* Whether a later Next can still say yes. */
    bool Armed() const { return m_bFailing || m_nCountdown != 0; }

private:
    /* Allocations still to succeed before the next failure; 0: none pending. */
    uint32_t m_nCountdown = 0;
    bool m_bPersistent = false;
    bool m_bFailing = false;
};

} // namespace hostlib

#endif
