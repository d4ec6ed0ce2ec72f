/* settingsfile/stored_file.cpp - the words both stored-file sides fail with. */
#include "stored_file.h"

#include "settingsfile/settingsfile.h"

namespace settingsfile_impl {

// Pairs a status with a phrase meant to follow the file's name, so a failing step can record its
// reason and return false in one statement.
bool Fail(Failure &failure, int32_t status, const std::string &what) {
    failure.status = status;
    failure.what = what;
    return false;
}

std::string TooLarge() {
    // Integer division, so a limit between whole MiB would show rounded down.
    return "larger than a settings file may be (" +
           std::to_string(SETTINGSFILE_MAX_BYTES / (1024 * 1024)) + " MiB)";
}

Failure Busy(const std::string &lockPath, uint32_t nWaitMilliseconds) {
    // Only whole seconds are shortened: 2000 gives "2 s", 1500 stays "1500 ms", and 0 gives "0 s".
    std::string waited = nWaitMilliseconds % 1000 == 0
                             ? std::to_string(nWaitMilliseconds / 1000) + " s"
                             : std::to_string(nWaitMilliseconds) + " ms";
    return {SETTINGSFILE_E_BUSY, " is being changed by another process (" + lockPath +
                                     " stayed locked for " + waited + ")"};
}

} // namespace settingsfile_impl
