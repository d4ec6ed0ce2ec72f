// settingsfile/save_spy.h - the system calls a save makes, seen and made to fail or stop. The test
// program defines write, fsync, renameat, openat and fsetxattr itself, and the dynamic linker
// binds the settings-file library's calls to them before the C library's; outside a test's
// arming they pass straight through.
#ifndef ATTRPLUG_TESTS_SETTINGSFILE_SAVE_SPY_H
#define ATTRPLUG_TESTS_SETTINGSFILE_SAVE_SPY_H

#include <sys/stat.h>

#include <vector>

namespace settingsfile_test {

// kFlush is the flush of a regular file, kFlushFolder that of a folder; kCreate is an open that
// made a file, seen once it is made.
enum class SaveCall { kWrite, kFlush, kRename, kSetAttribute, kFlushFolder, kCreate };

// The next such call fails with nError, as if the system had refused it; with nPassing, that
// many such calls pass first.
void FailNext(SaveCall call, int nError, int nPassing = 0);
// The next such call first raises nSignal in the calling process (kCreate: once the file is
// made).
void RaiseAt(SaveCall call, int nSignal);
// Whether files may be made without a name (O_TMPFILE); when not, such an open fails as on a
// file system that has none.
void AllowUnnamedFiles(bool bAllow);
// From now on each write to a regular file is recorded with that file's status at the moment.
void WatchWrites();
std::vector<struct stat> WritesSeen();
// Every arming undone and the record emptied.
void ResetSpy();

} // namespace settingsfile_test

#endif
