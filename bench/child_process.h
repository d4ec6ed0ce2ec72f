// bench/child_process.h - what the programs that time whole commands share: a scratch folder
// for the files they make, and one command run as a child process.
#ifndef ATTRPLUG_BENCH_CHILD_PROCESS_H
#define ATTRPLUG_BENCH_CHILD_PROCESS_H

#include <string>
#include <vector>

namespace attrplug_bench {

// A fresh folder <prefix>.XXXXXX in TMPDIR, else /tmp; the program ends, after a message on
// stderr, when none can be made.
std::string MakeScratchFolder(const std::string &prefix);

struct Run {
    double seconds;
    double megabytes; // peak resident size
};

// Runs the command, standard input from pszInput (or /dev/null), its output discarded: the
// wall time of the whole program and its peak resident size. A command that fails ends the
// program, after a message on stderr: no time of a failed run is ever shown.
Run RunCommand(const std::vector<std::string> &command, const char *pszInput = nullptr);

} // namespace attrplug_bench

#endif
