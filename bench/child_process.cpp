// bench/child_process.cpp - a scratch folder, and one command run as a child process.
#include "child_process.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace attrplug_bench {

// Makes uniquely named folders and measures commands through fork, execvp and wait4. The child
// redirects its standard streams before the command replaces it, while the parent times the whole
// span and takes the peak memory from the usage record of that child.
std::string MakeScratchFolder(const std::string &prefix) {
    const char *pszTemp = std::getenv("TMPDIR");
    std::string folderTemplate =
        std::string(pszTemp != nullptr ? pszTemp : "/tmp") + "/" + prefix + ".XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, terminated buffer.
    std::vector<char> folderName(folderTemplate.begin(), folderTemplate.end());
    folderName.push_back('\0');
    if (mkdtemp(folderName.data()) == nullptr) {
        std::perror(folderTemplate.c_str());
        std::exit(1);
    }
    return folderName.data();
}

Run RunCommand(const std::vector<std::string> &command, const char *pszInput) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // The narration of a dry run goes to standard error: discarded with the rest.
        if (std::freopen(pszInput != nullptr ? pszInput : "/dev/null", "r", stdin) == nullptr ||
            std::freopen("/dev/null", "w", stdout) == nullptr ||
            std::freopen("/dev/null", "w", stderr) == nullptr)
            _exit(127);
        std::vector<char *> argv;
        for (const std::string &word : command)
            argv.push_back(const_cast<char *>(word.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit leaves the parent's buffered output and exit
        // handlers, copied by fork, alone.
        _exit(127);
    }
    int wstatus = 0;
    struct rusage usage = {};
    // The usage covers this child; getrusage with RUSAGE_CHILDREN would give the largest of all
    // children so far.
    wait4(pid, &wstatus, 0, &usage);
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
        std::string line;
        for (const std::string &word : command)
            line += " " + word;
        std::fprintf(stderr, "failed:%s\n", line.c_str());
        std::exit(1);
    }
    // Linux gives ru_maxrss in kilobytes: 204800 becomes 200.0.
    return {elapsed.count(), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

} // namespace attrplug_bench
