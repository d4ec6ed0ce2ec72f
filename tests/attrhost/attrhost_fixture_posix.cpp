// attrhost/attrhost_fixture_posix.cpp - the fixture's folders and processes on POSIX systems.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "attrhost_fixture.h"

namespace attrhost_test {

const char kPathSeparator[] = "/";

std::string BuiltProgram() {
    return ATTRHOST_PROGRAM;
}

std::string ExamplePath() {
    return ATTRHOST_EXAMPLE;
}

bool MakeFolder(const std::string &path) {
    return mkdir(path.c_str(), 0755) == 0;
}

// Removing a file needs only the right to write its folder, which the tests leave alone.
void MakeRemovable(const std::string &) {}

Result RunProgram(const std::string &program, const std::vector<std::string> &args,
                  const std::string &workingFolder, const std::string &inPath,
                  const std::string &outPath, const std::string &errPath, uint64_t nFileLimit) {
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(inPath.c_str(), O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (nFileLimit != 0) {
            // attrhost itself must turn the limit's signal into a write error.
            rlimit limit{static_cast<rlim_t>(nFileLimit), static_cast<rlim_t>(nFileLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0)
            _exit(127);
        alarm(60); // a program that hangs fails the test instead of stopping it
        std::vector<std::string> words = args;
        std::string path = program;
        std::vector<char *> argv;
        argv.push_back(path.data());
        for (std::string &word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    Result result;
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return result;
}

} // namespace attrhost_test
