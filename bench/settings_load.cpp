// bench/settings_load.cpp - attrhost loading and listing large settings files, beside Python's
// configparser reading the same files, in interleaved rounds of one run.
//
//   settings_load_bench [SECTIONS...]     (default: 10000 100000)
//
// Each file has the given number of sections of five lines each. A round runs, for every
// size, "attrhost FILE list" (the whole program: the plug-in loaded, the file parsed into
// settingsbook sections, one object per parameter made, asked and deleted) and, in one
// python3 process started beforehand, configparser's read of the same file (its own time
// only, without the interpreter's start). The table gives the medians of the times and of
// each round's ratio; the growth line compares the largest size with the smallest.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "rounds.h"

namespace {

using attrplug_bench::SpreadOf;

const int kRounds = 5;

std::string MakeFile(const std::string &folder, long nSections) {
    std::string path = folder + "/sections-" + std::to_string(nSections) + ".ini";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (long i = 0; i < nSections; ++i)
        out << "[Param" << i << "]\n@id = " << i << "\n@type = " << (i % 7 == 0 ? "Table" : "Text")
            << "\nParamName = Parameter " << i << "\nCurrentValue = value-" << i << "\n";
    return path;
}

// attrhost FILE list, its output discarded: the wall time of the whole program.
double TimeAttrhost(const std::string &path) {
    return attrplug_bench::RunCommand({ATTRHOST_PROGRAM, path, "list"}).seconds;
}

// One python3 process that reads a file name a line and answers configparser's time for it.
class Python {
public:
    bool Start() {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
            return false;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            close(toChild[1]);
            close(fromChild[0]);
            const char *pszScript = "import configparser, sys, time\n"
                                    "for line in sys.stdin:\n"
                                    "    parser = configparser.ConfigParser(interpolation=None)\n"
                                    "    start = time.perf_counter()\n"
                                    "    parser.read(line.rstrip('\\n'))\n"
                                    "    took = time.perf_counter() - start\n"
                                    "    print(len(parser.sections()), took, flush=True)\n";
            execlp("python3", "python3", "-c", pszScript, static_cast<char *>(nullptr));
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        m_pTo = fdopen(toChild[1], "w");
        m_pFrom = fdopen(fromChild[0], "r");
        return m_pid > 0 && m_pTo != nullptr && m_pFrom != nullptr;
    }
    double Time(const std::string &path, long nSections) {
        std::fprintf(m_pTo, "%s\n", path.c_str());
        std::fflush(m_pTo);
        long nRead = 0;
        double seconds = 0;
        if (std::fscanf(m_pFrom, "%ld %lf", &nRead, &seconds) != 2 || nRead != nSections) {
            std::fprintf(stderr, "configparser did not read %s\n", path.c_str());
            std::exit(1);
        }
        return seconds;
    }
    ~Python() {
        if (m_pTo != nullptr)
            std::fclose(m_pTo);
        if (m_pFrom != nullptr)
            std::fclose(m_pFrom);
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
    }

private:
    pid_t m_pid = -1;
    std::FILE *m_pTo = nullptr;
    std::FILE *m_pFrom = nullptr;
};

} // namespace

int main(int argc, char **argv) {
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atol(argv[i]));
    if (sizes.empty())
        sizes = {10000, 100000};
    std::string folder = attrplug_bench::MakeScratchFolder("settings_load_bench");
    std::vector<std::string> paths;
    for (long nSections : sizes)
        paths.push_back(MakeFile(folder, nSections));

    Python python;
    if (!python.Start()) {
        std::fprintf(stderr, "cannot start python3\n");
        return 1;
    }
    std::vector<std::vector<double>> ours(sizes.size()), theirs(sizes.size());
    for (int round = 0; round < kRounds; ++round) {
        for (size_t s = 0; s < sizes.size(); ++s) {
            ours[s].push_back(TimeAttrhost(paths[s]));
            theirs[s].push_back(python.Time(paths[s], sizes[s]));
        }
    }

    std::printf("%-10s %22s %26s %12s\n", "sections", "attrhost list (s)", "configparser read (s)",
                "ratio");
    for (size_t s = 0; s < sizes.size(); ++s) {
        std::vector<double> ratios;
        for (int round = 0; round < kRounds; ++round)
            ratios.push_back(ours[s][round] / theirs[s][round]);
        std::printf("%-10ld %22.3f %26.3f %11.2fx\n", sizes[s], SpreadOf(ours[s]).median,
                    SpreadOf(theirs[s]).median, SpreadOf(ratios).median);
    }
    if (sizes.size() > 1) {
        size_t last = sizes.size() - 1;
        std::printf("growth %ld -> %ld sections (%.0fx): attrhost %.1fx the time, configparser "
                    "%.1fx\n",
                    sizes[0], sizes[last], static_cast<double>(sizes[last]) / sizes[0],
                    SpreadOf(ours[last]).median / SpreadOf(ours[0]).median,
                    SpreadOf(theirs[last]).median / SpreadOf(theirs[0]).median);
    }
    for (const std::string &path : paths)
        std::remove(path.c_str());
    rmdir(folder.c_str());
    return 0;
}
