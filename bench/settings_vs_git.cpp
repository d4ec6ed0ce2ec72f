// bench/settings_vs_git.cpp - attrhost on settings files of every size and shape, beside
// `git config -f` on the same content, in interleaved rounds of one run.
//
//   settings_vs_git_bench [--rounds N] [--keys N] [--sections N] [--big-mb N]
//
// Each comparison runs its two commands alternately, a round at a time, as whole processes,
// and gives the medians of the wall times, of the peak resident sizes (the children's
// getrusage), and of each round's ratio of the two:
//   - list of one section with --keys and ten times as many keys (the growth must stay near
//     linear);
//   - batch --dry-run of 8,000 set lines on 10,000 sections, beside the real batch's save;
//   - get and set of one value on --sections sections, beside git config -f; git reads the
//     same file with the '@' of the descriptor fields taken out (its keys cannot hold one);
//   - set on a file of --big-mb MiB, beside git config -f.
// A file that is changed is copied afresh before every run, outside the time measured.
// ATTRHOST in the environment names another attrhost to measure (an older build, say).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "rounds.h"

namespace {

using attrplug_bench::Run;
using attrplug_bench::RunCommand;
using attrplug_bench::SpreadOf;

bool Available(const char *pszCommand) {
    std::string probe = std::string("command -v ") + pszCommand + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

void Copy(const std::string &from, const std::string &to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

// Sections of five lines each, as a host's parameters file has them; git's twin has the same
// lines without the '@'.
void MakeSections(const std::string &path, const std::string &gitPath, long nSections,
                  long nPadding = 0) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::ofstream git(gitPath, std::ios::binary | std::ios::trunc);
    std::string padding(static_cast<size_t>(nPadding), 'x');
    for (long i = 0; i < nSections; ++i) {
        std::string id = std::to_string(i);
        std::string tail = "type = " + std::string(i % 7 == 0 ? "Table" : "Text") +
                           "\nParamName = Parameter " + id + "\nCurrentValue = value-" + id +
                           padding + "\n";
        out << "[Param" << id << "]\n@id = " << id << "\n@" << tail;
        git << "[Param" << id << "]\nid = " << id << "\n" << tail;
    }
}

void MakeOneSection(const std::string &path, long nKeys) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "[Big]\n@id = 1\n@type = Text\n";
    for (long i = 0; i < nKeys; ++i)
        out << "Key" << i << " = value " << i << "\n";
}

struct Row {
    std::string what;
    std::vector<Run> ours, theirs;
};

void PrintHeader(const char *pszOurs, const char *pszTheirs) {
    std::printf("\n%-44s %9s %9s %8s %9s %9s %8s\n", "", pszOurs, pszTheirs, "ratio", pszOurs,
                pszTheirs, "ratio");
    std::printf("%-44s %9s %9s %8s %9s %9s %8s\n", "", "s", "s", "time", "MiB", "MiB", "peak");
}

void Print(const Row &row) {
    std::vector<double> ourTimes, theirTimes, ourSizes, theirSizes, timeRatios, sizeRatios;
    for (size_t r = 0; r < row.ours.size(); ++r) {
        ourTimes.push_back(row.ours[r].seconds);
        theirTimes.push_back(row.theirs[r].seconds);
        ourSizes.push_back(row.ours[r].megabytes);
        theirSizes.push_back(row.theirs[r].megabytes);
        timeRatios.push_back(row.ours[r].seconds / row.theirs[r].seconds);
        sizeRatios.push_back(row.ours[r].megabytes / row.theirs[r].megabytes);
    }
    std::printf("%-44s %9.3f %9.3f %7.2fx %9.1f %9.1f %7.2fx\n", row.what.c_str(),
                SpreadOf(ourTimes).median, SpreadOf(theirTimes).median, SpreadOf(timeRatios).median,
                SpreadOf(ourSizes).median, SpreadOf(theirSizes).median,
                SpreadOf(sizeRatios).median);
}

} // namespace

int main(int argc, char **argv) {
    uint32_t nRounds = 5, nKeys = 4000, nSections = 100000, nBigMegabytes = 200;
    if (!attrplug_bench::ParseOptions(argc, argv,
                                      {{"--rounds", &nRounds},
                                       {"--keys", &nKeys},
                                       {"--sections", &nSections},
                                       {"--big-mb", &nBigMegabytes}}))
        return 2;
    if (nRounds == 0) {
        std::fprintf(stderr, "%s: --rounds must be 1 or more\n", argv[0]);
        return 2;
    }
    const std::string folder = attrplug_bench::MakeScratchFolder("settings_vs_git_bench");
    const char *pszOther = std::getenv("ATTRHOST");
    const std::string attrhost = pszOther != nullptr ? pszOther : ATTRHOST_PROGRAM;
    bool bGit = Available("git");
    if (!bGit)
        std::printf("git is not installed: the comparisons with git config are left out\n");
    std::vector<std::string> files;
    auto file = [&](const std::string &name) {
        files.push_back(folder + "/" + name);
        return files.back();
    };

    // One section, and one ten times its size.
    std::string keys = file("keys.ini"), keys10 = file("keys10.ini");
    MakeOneSection(keys, nKeys);
    MakeOneSection(keys10, 10L * nKeys);
    Row small{"list, 1 section of " + std::to_string(nKeys) + " keys", {}, {}};
    Row large{"list, 1 section of " + std::to_string(10L * nKeys) + " keys", {}, {}};

    // A batch of 8,000 sets on 10,000 sections, dry and saved.
    std::string batchFile = file("batch.ini"), batchGit = file("batch.git"),
                batchWork = file("batch-work.ini"), batchInput = file("batch.txt");
    MakeSections(batchFile, batchGit, 10000);
    {
        std::ofstream input(batchInput, std::ios::binary | std::ios::trunc);
        for (long i = 0; i < 8000; ++i)
            input << "set Param" << i * 10000 / 8000 << " CurrentValue changed-" << i << "\n";
    }
    Row dry{"batch --dry-run (ours) / batch saved", {}, {}};

    // One get and one set on many sections, and a set on a big file.
    std::string many = file("many.ini"), manyGit = file("many.git"), work = file("work.ini"),
                workGit = file("work.git");
    MakeSections(many, manyGit, nSections);
    std::string big = file("big.ini"), bigGit = file("big.git");
    long nBigSections = static_cast<long>(nBigMegabytes) * 1024 * 1024 / 400;
    MakeSections(big, bigGit, nBigSections, 300);
    std::string middle = "Param" + std::to_string(nSections / 2);
    std::string bigMiddle = "Param" + std::to_string(nBigSections / 2);
    Row get{"get, " + std::to_string(nSections) + " sections", {}, {}};
    Row set{"set, " + std::to_string(nSections) + " sections", {}, {}};
    Row setBig{"set, " + std::to_string(nBigMegabytes) + " MiB file", {}, {}};

    // One untimed round first, then the rounds: every comparison once in each.
    for (uint32_t round = 0; round <= nRounds; ++round) {
        bool bKeep = round > 0;
        Run runs[2];
        runs[0] = RunCommand({attrhost, keys, "list"});
        runs[1] = RunCommand({attrhost, keys10, "list"});
        if (bKeep)
            small.ours.push_back(runs[0]), large.ours.push_back(runs[1]);

        Copy(batchFile, batchWork);
        runs[0] = RunCommand({attrhost, batchWork, "batch", "--dry-run"}, batchInput.c_str());
        runs[1] = RunCommand({attrhost, batchWork, "batch"}, batchInput.c_str());
        if (bKeep)
            dry.ours.push_back(runs[0]), dry.theirs.push_back(runs[1]);

        if (!bGit)
            continue;
        runs[0] = RunCommand({attrhost, many, "get", middle, "CurrentValue"});
        runs[1] = RunCommand({"git", "config", "-f", manyGit, middle + ".CurrentValue"});
        if (bKeep)
            get.ours.push_back(runs[0]), get.theirs.push_back(runs[1]);

        Copy(many, work);
        Copy(manyGit, workGit);
        runs[0] = RunCommand({attrhost, work, "set", middle, "CurrentValue", "changed"});
        runs[1] = RunCommand({"git", "config", "-f", workGit, middle + ".CurrentValue", "changed"});
        if (bKeep)
            set.ours.push_back(runs[0]), set.theirs.push_back(runs[1]);

        Copy(big, work);
        Copy(bigGit, workGit);
        runs[0] = RunCommand({attrhost, work, "set", bigMiddle, "CurrentValue", "changed"});
        runs[1] =
            RunCommand({"git", "config", "-f", workGit, bigMiddle + ".CurrentValue", "changed"});
        if (bKeep)
            setBig.ours.push_back(runs[0]), setBig.theirs.push_back(runs[1]);
    }

    // The growth: ten times the keys against the time and size.
    std::vector<double> growth;
    for (size_t r = 0; r < small.ours.size(); ++r)
        growth.push_back(large.ours[r].seconds / small.ours[r].seconds);
    std::printf("%u rounds, medians\n\n", nRounds);
    std::printf("%-44s %9s %9s\n", "", "s", "MiB");
    for (const Row *pRow : {&small, &large}) {
        std::vector<double> times, sizes;
        for (const Run &run : pRow->ours)
            times.push_back(run.seconds), sizes.push_back(run.megabytes);
        std::printf("%-44s %9.3f %9.1f\n", pRow->what.c_str(), SpreadOf(times).median,
                    SpreadOf(sizes).median);
    }
    std::printf("10x the keys: %.1fx the time\n", SpreadOf(growth).median);

    PrintHeader("dry", "saved");
    Print(dry);
    if (bGit) {
        PrintHeader("attrhost", "git");
        Print(get);
        Print(set);
        Print(setBig);
        std::ifstream sized(big, std::ios::binary | std::ios::ate);
        double fileMegabytes = static_cast<double>(sized.tellg()) / (1024.0 * 1024.0);
        std::printf("(the big file: %.1f MiB; the %ld-section file: ", fileMegabytes,
                    static_cast<long>(nSections));
        std::ifstream sizedMany(many, std::ios::binary | std::ios::ate);
        std::printf("%.1f MiB)\n", static_cast<double>(sizedMany.tellg()) / (1024.0 * 1024.0));
    }
    for (const std::string &path : files)
        std::remove(path.c_str());
    rmdir(folder.c_str());
    return 0;
}
