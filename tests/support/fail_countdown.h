// support/fail_countdown.h - which allocation a fault injector of the tests fails.
#ifndef ATTRPLUG_TESTS_SUPPORT_FAIL_COUNTDOWN_H
#define ATTRPLUG_TESTS_SUPPORT_FAIL_COUNTDOWN_H

#include "common/fail_countdown.h"

namespace attrplug_test {

// The tests' global heap and their models of the host count failures with
// memhub's own countdown, so that memhub_fail_nth and memhub_fail_from mean
// the same everywhere.
using hostlib::FailCountdown;

} // namespace attrplug_test

#endif
