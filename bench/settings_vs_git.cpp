// bench/settings_vs_git.cpp - attrhost on settings files of every size and shape, beside
// `git config -f` on the same content and beside its own other commands, in interleaved rounds
// of one run.
//
//   settings_vs_git_bench [--rounds N] [--sections N] [--keys N] [--batch N] [--large 1]
//                         [--only TEXT]
//
// Each comparison runs its two commands alternately, a round at a time, as whole processes,
// and gives the medians of the wall times, of the peak resident sizes (the children's
// getrusage) and of each round's ratio of the two, with the size of the file read. git reads
// the same file with the '@' of the descriptor fields taken out (its keys cannot hold one).
// The comparisons, on --sections sections of five lines (default 100,000) and on one section
// of --keys keys (default 300,000):
//   - get, set, list and show --all beside git config -f (get, set, --list), and get beside
//     `wc -l` of the same file, show --all beside list;
//   - set in the one large section beside git, at a quarter of --keys and at --keys (the
//     growth exponent of the two);
//   - a batch of --batch removes (default 5,000) on the sections beside as many sets, and of
//     as many unsets in the large section beside as many sets there;
//   - batch --dry-run beside the same batch saved, on 1,000 sections and on --sections.
// --large 1 adds the same on 1,000,000 sections and on one section of 1,000,000 keys (some
// 100 MB each, and a few GB of memory at the peak): scripts/bench.sh leaves it out.
// --only TEXT runs only the comparisons whose name (the first column) holds TEXT.
// A file that is changed is copied afresh before every run, outside the time measured.
// ATTRHOST in the environment names another attrhost to measure (an older build, say).
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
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

double MegabytesOf(const std::string &path) {
    std::ifstream sized(path, std::ios::binary | std::ios::ate);
    return static_cast<double>(sized.tellg()) / (1024.0 * 1024.0);
}

// Sections of five lines each, as a host's parameters file has them; git's twin has the same
// lines without the '@'.
void MakeSections(const std::string &path, const std::string &gitPath, long nSections) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::ofstream git(gitPath, std::ios::binary | std::ios::trunc);
    for (long i = 0; i < nSections; ++i) {
        std::string id = std::to_string(i);
        std::string tail = "type = " + std::string(i % 7 == 0 ? "Table" : "Text") +
                           "\nParamName = Parameter " + id + "\nCurrentValue = value-" + id + "\n";
        out << "[Param" << id << "]\n@id = " << id << "\n@" << tail;
        git << "[Param" << id << "]\nid = " << id << "\n" << tail;
    }
}

void MakeOneSection(const std::string &path, const std::string &gitPath, long nKeys) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::ofstream git(gitPath, std::ios::binary | std::ios::trunc);
    out << "[Big]\n@id = 1\n@type = Text\nCurrentValue = 0\n";
    git << "[Big]\nid = 1\ntype = Text\nCurrentValue = 0\n";
    for (long i = 0; i < nKeys; ++i) {
        out << "Key" << i << " = value " << i << "\n";
        git << "Key" << i << " = value " << i << "\n";
    }
}

// A batch of n lines, line(i) each.
std::string MakeBatch(const std::string &path, long n,
                      const std::function<std::string(long)> &line) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (long i = 0; i < n; ++i)
        out << line(i) << "\n";
    return path;
}

// One command of a comparison: its words, its standard input, and the file it changes (copied
// afresh from its original before each run).
struct Command {
    std::vector<std::string> words;
    std::string input;
    std::string original, work;
};

struct Row {
    std::string what;
    std::string file; // the file read, for its size
    Command ours, theirs;
    std::vector<Run> ourRuns, theirRuns;
    bool bRun = true;
};

Run RunOne(const Command &command) {
    if (!command.original.empty())
        Copy(command.original, command.work);
    return RunCommand(command.words, command.input.empty() ? nullptr : command.input.c_str());
}

double Median(const std::vector<Run> &runs, double Run::*pField) {
    std::vector<double> values;
    for (const Run &run : runs)
        values.push_back(run.*pField);
    return SpreadOf(values).median;
}

double MedianRatio(const Row &row, double Run::*pField) {
    std::vector<double> ratios;
    for (size_t r = 0; r < row.ourRuns.size(); ++r)
        ratios.push_back(row.ourRuns[r].*pField / row.theirRuns[r].*pField);
    return SpreadOf(ratios).median;
}

void Print(const Row &row) {
    double nFile = MegabytesOf(row.file);
    double nPeak = Median(row.ourRuns, &Run::megabytes);
    std::printf("%-52s %8.3f %8.3f %7.2fx %8.1f %8.1f %7.2fx %7.1f %6.2fx\n", row.what.c_str(),
                Median(row.ourRuns, &Run::seconds), Median(row.theirRuns, &Run::seconds),
                MedianRatio(row, &Run::seconds), nPeak, Median(row.theirRuns, &Run::megabytes),
                MedianRatio(row, &Run::megabytes), nFile, nPeak / nFile);
}

} // namespace

int main(int argc, char **argv) {
    // --only takes a text, which the numeric options cannot: it is taken out before them.
    std::string only;
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && i + 1 < argc && std::string(argv[i]) == "--only")
            only = argv[++i];
        else
            args.push_back(argv[i]);
    }
    argc = static_cast<int>(args.size());
    argv = args.data();
    uint32_t nRounds = 5, nSections = 100000, nKeys = 300000, nBatch = 5000, nLarge = 0;
    if (!attrplug_bench::ParseOptions(argc, argv,
                                      {{"--rounds", &nRounds},
                                       {"--sections", &nSections},
                                       {"--keys", &nKeys},
                                       {"--batch", &nBatch},
                                       {"--large", &nLarge}}))
        return 2;
    if (nRounds == 0 || nSections < 2 || nKeys < 8 || nBatch == 0) {
        std::fprintf(stderr,
                     "%s: --rounds and --batch must be 1 or more, --sections 2 or more, "
                     "--keys 8 or more\n",
                     argv[0]);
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
    std::vector<Row> rows;
    auto add = [&](const std::string &what, const std::string &read, Command ours, Command theirs) {
        rows.push_back(Row{what, read, ours, theirs, {}, {}});
    };
    auto git = [&](const std::string &path, std::vector<std::string> args) {
        args.insert(args.begin(), {"git", "config", "-f", path});
        return args;
    };

    // The files of sections: every command on them, and the batches.
    std::vector<long> sectionSizes = {static_cast<long>(nSections)};
    if (nLarge != 0)
        sectionSizes.push_back(1000000);
    long nBatchLines = static_cast<long>(nBatch);
    for (long n : sectionSizes) {
        std::string tag = std::to_string(n);
        std::string ini = file("sections-" + tag + ".ini"),
                    gitIni = file("sections-" + tag + ".git");
        std::string work = file("work-" + tag + ".ini"), gitWork = file("work-" + tag + ".git");
        MakeSections(ini, gitIni, n);
        std::string middle = "Param" + std::to_string(n / 2);
        std::string sections = std::to_string(n) + " sections";
        if (bGit) {
            add("get, " + sections + " / git", ini,
                {{attrhost, ini, "get", middle, "CurrentValue"}, "", "", ""},
                {git(gitIni, {middle + ".CurrentValue"}), "", "", ""});
            add("set, " + sections + " / git", ini,
                {{attrhost, work, "set", middle, "CurrentValue", "changed"}, "", ini, work},
                {git(gitWork, {middle + ".CurrentValue", "changed"}), "", gitIni, gitWork});
            add("list, " + sections + " / git --list", ini, {{attrhost, ini, "list"}, "", "", ""},
                {git(gitIni, {"--list"}), "", "", ""});
            add("show --all, " + sections + " / git --list", ini,
                {{attrhost, ini, "show", "--all"}, "", "", ""},
                {git(gitIni, {"--list"}), "", "", ""});
        }
        add("get, " + sections + " / wc -l", ini,
            {{attrhost, ini, "get", middle, "CurrentValue"}, "", "", ""},
            {{"wc", "-l", ini}, "", "", ""});
        add("show --all / list, " + sections, ini, {{attrhost, ini, "show", "--all"}, "", "", ""},
            {{attrhost, ini, "list"}, "", "", ""});
        long nEdits = std::min(nBatchLines, n / 2);
        std::string removes = MakeBatch(file("removes-" + tag + ".txt"), nEdits, [&](long i) {
            return "remove Param" + std::to_string(i * (n / nEdits));
        });
        std::string sets = MakeBatch(file("sets-" + tag + ".txt"), nEdits, [&](long i) {
            return "set Param" + std::to_string(i * (n / nEdits)) + " CurrentValue changed-" +
                   std::to_string(i);
        });
        add("batch of " + std::to_string(nEdits) + " removes / sets, " + sections, ini,
            {{attrhost, work, "batch"}, removes, ini, work},
            {{attrhost, work, "batch"}, sets, ini, work});
        add("batch --dry-run / saved, " + std::to_string(nEdits) + " sets, " + sections, ini,
            {{attrhost, work, "batch", "--dry-run"}, sets, ini, work},
            {{attrhost, work, "batch"}, sets, ini, work});
    }
    {
        // The dry run on a small file too: it grows with the file, not with the batch.
        std::string ini = file("sections-1000.ini"), gitIni = file("sections-1000.git");
        std::string work = file("work-1000.ini");
        MakeSections(ini, gitIni, 1000);
        std::string sets = MakeBatch(file("sets-1000.txt"), 500, [](long i) {
            return "set Param" + std::to_string(2 * i) + " CurrentValue changed-" +
                   std::to_string(i);
        });
        add("batch --dry-run / saved, 500 sets, 1000 sections", ini,
            {{attrhost, work, "batch", "--dry-run"}, sets, ini, work},
            {{attrhost, work, "batch"}, sets, ini, work});
    }

    // One large section: set beside git at two sizes (the growth), and a batch of unsets.
    std::vector<long> keySizes = {static_cast<long>(nKeys) / 4, static_cast<long>(nKeys)};
    if (nLarge != 0)
        keySizes.push_back(1000000);
    std::vector<size_t> setRows;
    for (long n : keySizes) {
        std::string tag = std::to_string(n);
        std::string ini = file("keys-" + tag + ".ini"), gitIni = file("keys-" + tag + ".git");
        std::string work = file("keys-work-" + tag + ".ini"),
                    gitWork = file("keys-work-" + tag + ".git");
        MakeOneSection(ini, gitIni, n);
        std::string section = "1 section of " + tag + " keys";
        if (bGit) {
            setRows.push_back(rows.size());
            add("set, " + section + " / git", ini,
                {{attrhost, work, "set", "Big", "CurrentValue", "changed"}, "", ini, work},
                {git(gitWork, {"Big.CurrentValue", "changed"}), "", gitIni, gitWork});
        }
        if (n != static_cast<long>(nKeys))
            continue;
        long nEdits = std::min(nBatchLines, n);
        std::string unsets = MakeBatch(file("unsets-" + tag + ".txt"), nEdits, [&](long i) {
            return "unset Big Key" + std::to_string(i * (n / nEdits));
        });
        std::string sets = MakeBatch(file("keysets-" + tag + ".txt"), nEdits, [](long i) {
            return "set Big CurrentValue changed-" + std::to_string(i);
        });
        add("batch of " + std::to_string(nEdits) + " unsets / sets, " + section, ini,
            {{attrhost, work, "batch"}, unsets, ini, work},
            {{attrhost, work, "batch"}, sets, ini, work});
    }

    for (Row &row : rows)
        row.bRun = row.what.find(only) != std::string::npos;

    // One untimed round first, then the rounds: every comparison once in each.
    for (uint32_t round = 0; round <= nRounds; ++round) {
        for (Row &row : rows) {
            if (!row.bRun)
                continue;
            Run ours = RunOne(row.ours);
            Run theirs = RunOne(row.theirs);
            if (round > 0)
                row.ourRuns.push_back(ours), row.theirRuns.push_back(theirs);
        }
    }

    std::printf("%u rounds, medians; the ratios are the medians of each round's ratio\n\n",
                nRounds);
    std::printf("%-52s %8s %8s %8s %8s %8s %8s %7s %7s\n", "ours / theirs", "ours", "theirs",
                "time", "ours", "theirs", "peak", "file", "peak /");
    std::printf("%-52s %8s %8s %8s %8s %8s %8s %7s %7s\n", "", "s", "s", "ratio", "MiB", "MiB",
                "ratio", "MiB", "file");
    for (const Row &row : rows) {
        if (row.bRun)
            Print(row);
    }
    // The growth of a set in one section: the time's exponent of the keys, from size to size.
    for (size_t i = 1; i < setRows.size(); ++i) {
        const Row &small = rows[setRows[i - 1]], &large = rows[setRows[i]];
        if (!small.bRun || !large.bRun)
            continue;
        double nGrowth =
            std::log(Median(large.ourRuns, &Run::seconds) / Median(small.ourRuns, &Run::seconds)) /
            std::log(static_cast<double>(keySizes[i]) / keySizes[i - 1]);
        std::printf("set in one section, %ld to %ld keys: time grows as keys^%.2f\n",
                    keySizes[i - 1], keySizes[i], nGrowth);
    }
    for (const std::string &path : files)
        std::remove(path.c_str());
    rmdir(folder.c_str());
    return 0;
}
