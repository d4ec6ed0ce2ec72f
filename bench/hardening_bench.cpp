// bench/hardening_bench.cpp - an object's life cycle through a hardened and a plain plug-in.
//
// attrplug_hardening_bench HARDENED.so PLAIN.so [HARDENED.so PLAIN.so ...]
//                          [--rounds N] [--cycles N] [--plain-first 1]
//
// Each plug-in is loaded with dlmopen into a namespace of its own, so each
// brings the host libraries of its own build (found through its RUNPATH)
// and the builds share nothing. All are timed in interleaved rounds in this
// one process, and each hardened plug-in's time over the plain one's beside
// it is printed as the median of the per-round ratios with its quartiles.
// Each pair's hardened build is loaded first, or with --plain-first 1 its
// plain one, since the order of loading decides where each lands.
//
// Where the code falls in memory moves the time by as much as the hardening
// costs: the same hot code, placed 16 bytes further on, has run 4 to 6 %
// slower. So the pairs can be the same two builds with their code moved on by
// the same offsets (scripts/bench.sh builds them with padding ahead of the
// code), and the last line pools the ratios of all pairs, a figure no one
// placement decides. Four pairs at a time are loaded into a child process of
// their own (a process has room for few namespaces) and timed there; a
// hardened build is always timed in the same rounds as its plain one.
#include <dlfcn.h>
#include <link.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "attrplug/attrplug.h"
#include "attrplug/host/settingsbook.h"
#include "lifecycle.h"
#include "rounds.h"
#include "settingsbook/settingsbook_control.h"
#include "support/attrib_keys.h"

namespace {

const char kType[] = "Text";
const char kNewValue[] = "a new value";
// Each build's namespace brings a C library of its own, whose thread-local
// block must fit the spare room the loader keeps: a process has room for ten
// builds. Each process loads four pairs.
const int kBuildsAtOnce = 8;

// One build's plug-in and settingsbook, and a parameter made in that settingsbook.
struct Build {
    decltype(&NewCustomization) pNew = nullptr;
    decltype(&DeleteCustomization) pDelete = nullptr;
    decltype(&settingsbook_create_section) pCreateSection = nullptr;
    decltype(&settingsbook_set_attrib) pSetAttrib = nullptr;
    decltype(&settingsbook_remove_section) pRemoveSection = nullptr;
    ParamTypeInfo typeInfo{};
    ParamDescriptor descriptor{};
};

template <typename Fn> bool Bind(void *hLibrary, const char *pszName, Fn &pFunction) {
    pFunction = reinterpret_cast<Fn>(dlsym(hLibrary, pszName));
    if (pFunction == nullptr)
        std::fprintf(stderr, "%s: %s\n", pszName, dlerror());
    return pFunction != nullptr;
}

bool Load(const char *pszPlugin, Build &build) {
    void *hPlugin = dlmopen(LM_ID_NEWLM, pszPlugin, RTLD_NOW | RTLD_LOCAL);
    if (hPlugin == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return false;
    }
    Lmid_t nNamespace = 0;
    dlinfo(hPlugin, RTLD_DI_LMID, &nNamespace);
    // Already loaded in that namespace as the plug-in's dependency: this is the same copy.
    void *hSettingsbook = dlmopen(nNamespace, "libsettingsbook.so", RTLD_NOW | RTLD_LOCAL);
    if (hSettingsbook == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return false;
    }
    if (!Bind(hPlugin, "NewCustomization", build.pNew) ||
        !Bind(hPlugin, "DeleteCustomization", build.pDelete) ||
        !Bind(hSettingsbook, "settingsbook_create_section", build.pCreateSection) ||
        !Bind(hSettingsbook, "settingsbook_set_attrib", build.pSetAttrib) ||
        !Bind(hSettingsbook, "settingsbook_remove_section", build.pRemoveSection))
        return false;
    // The life cycle benchmark's parameter: a section with the four cached attributes.
    uint32_t hSection = build.pCreateSection();
    for (const attrplug_bench::LifeCycleAttrib &attrib : attrplug_bench::kLifeCycleAttribs)
        build.pSetAttrib(hSection, attrib.pszKey, attrib.pszValue);
    build.typeInfo.nMode = 1;
    build.descriptor.nId = 1;
    build.descriptor.hSection = hSection;
    build.descriptor.pTypeInfo = &build.typeInfo;
    return true;
}

// NewCustomization, GetAttrib of each of the thirteen keys, SetAttrib of "value",
// DeleteCustomization.
void RunLifeCycle(Build &build) {
    CParamExt *pObject = build.pNew(&build.descriptor, kType);
    int32_t nLength = 0;
    pObject->GetAttrib(attrplug_test::kAllAttribKeys[0], &nLength);
    for (int i = 1; i < attrplug_test::kAttribKeyCount; ++i)
        pObject->GetAttrib(attrplug_test::kAllAttribKeys[i], nullptr);
    pObject->SetAttrib("value", kNewValue, sizeof kNewValue - 1);
    build.pDelete(pObject);
}

// Loads the builds at paths[0..nBuilds), pairs of a hardened build and a plain
// one, and times them in interleaved rounds: seconds[i] is build i's rounds.
bool TimeBuilds(char **paths, int nBuilds, bool bPlainFirst, uint32_t nRounds, uint32_t nCycles,
                std::vector<std::vector<double>> &seconds) {
    std::vector<Build> builds(static_cast<size_t>(nBuilds));
    for (int i = 0; i < nBuilds; ++i) {
        // Plain first: i ^ 1, the other build of the same pair.
        int nBuild = bPlainFirst ? i ^ 1 : i;
        if (!Load(paths[nBuild], builds[static_cast<size_t>(nBuild)]))
            return false;
    }
    std::vector<attrplug_bench::Sample> samples;
    for (Build &build : builds) {
        samples.push_back([&build, nCycles] {
            for (uint32_t i = 0; i < nCycles; ++i)
                RunLifeCycle(build);
        });
    }
    seconds = attrplug_bench::RunRounds(samples, nRounds);
    for (Build &build : builds)
        build.pRemoveSection(build.descriptor.hSection);
    return true;
}

// TimeBuilds in a child process, which hands the rounds back through a pipe,
// so that every group of builds gets a process's room for namespaces.
bool TimeBuildsApart(char **paths, int nBuilds, bool bPlainFirst, uint32_t nRounds,
                     uint32_t nCycles, std::vector<std::vector<double>> &seconds) {
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("pipe");
        return false;
    }
    std::fflush(stdout);
    pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return false;
    }
    if (child == 0) {
        close(fds[0]);
        std::vector<std::vector<double>> childSeconds;
        if (!TimeBuilds(paths, nBuilds, bPlainFirst, nRounds, nCycles, childSeconds))
            _exit(1);
        for (const std::vector<double> &rounds : childSeconds) {
            size_t nBytes = rounds.size() * sizeof(double);
            if (write(fds[1], rounds.data(), nBytes) != static_cast<ssize_t>(nBytes))
                _exit(1);
        }
        _exit(0);
    }
    close(fds[1]);
    seconds.assign(static_cast<size_t>(nBuilds), std::vector<double>(nRounds));
    bool bComplete = true;
    for (std::vector<double> &rounds : seconds) {
        size_t nBytes = rounds.size() * sizeof(double);
        size_t nRead = 0;
        while (bComplete && nRead < nBytes) {
            ssize_t n =
                read(fds[0], reinterpret_cast<char *>(rounds.data()) + nRead, nBytes - nRead);
            if (n <= 0)
                bComplete = false;
            else
                nRead += static_cast<size_t>(n);
        }
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return bComplete && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace

int main(int argc, char **argv) {
    using namespace attrplug_bench;
    uint32_t nRounds = 41;
    uint32_t nCycles = 2000;
    uint32_t nPlainFirst = 0;
    // The paths come first, in pairs; the options after them.
    int nPaths = 1;
    while (nPaths < argc && argv[nPaths][0] != '-')
        ++nPaths;
    --nPaths;
    if (nPaths < 2 || nPaths % 2 != 0 ||
        !ParseOptions(
            argc - nPaths, argv + nPaths,
            {{"--rounds", &nRounds}, {"--cycles", &nCycles}, {"--plain-first", &nPlainFirst}})) {
        std::fprintf(stderr,
                     "usage: %s HARDENED.so PLAIN.so [HARDENED.so PLAIN.so ...] [--rounds N] "
                     "[--cycles N] [--plain-first 1]\n",
                     argv[0]);
        return 2;
    }
    if (nRounds < 1 || nCycles < 1) {
        std::fprintf(stderr, "at least one round and one cycle\n");
        return 2;
    }
    // seconds[2k] is pair k's hardened build's rounds, seconds[2k + 1] its plain one's.
    std::vector<std::vector<double>> seconds;
    for (int nFirst = 0; nFirst < nPaths; nFirst += kBuildsAtOnce) {
        int nGroup = nPaths - nFirst < kBuildsAtOnce ? nPaths - nFirst : kBuildsAtOnce;
        std::vector<std::vector<double>> group;
        if (!TimeBuildsApart(argv + 1 + nFirst, nGroup, nPlainFirst != 0, nRounds, nCycles, group))
            return 1;
        for (std::vector<double> &rounds : group)
            seconds.push_back(std::move(rounds));
    }

    std::printf("%u rounds of %u life cycles each; time = the hardened build's over the plain "
                "one's, median [quartiles] of the rounds\n",
                nRounds, nCycles);
    std::printf("%s build loaded first in each pair\n",
                nPlainFirst != 0 ? "the plain" : "the hardened");
    for (int k = 0; 2 * k < nPaths; ++k)
        std::printf("pair %d: %s beside %s\n", k + 1, argv[1 + 2 * k], argv[2 + 2 * k]);
    std::printf("%-12s %12s %12s %22s\n", "", "hardened ns", "plain ns", "time");
    std::vector<double> pooled;
    for (size_t k = 0; 2 * k < seconds.size(); ++k) {
        const std::vector<double> &hardened = seconds[2 * k];
        const std::vector<double> &plain = seconds[2 * k + 1];
        // Ratios gives other's time over subject's: the hardened time over the plain one.
        std::vector<double> ratios = Ratios(plain, hardened);
        pooled.insert(pooled.end(), ratios.begin(), ratios.end());
        Spread ratio = SpreadOf(ratios);
        char szLabel[32];
        std::snprintf(szLabel, sizeof szLabel, "pair %zu", k + 1);
        std::printf("%-12s %12.0f %12.0f %8.3fx [%5.3f, %5.3f]\n", szLabel,
                    SpreadOf(hardened).median * 1e9 / nCycles,
                    SpreadOf(plain).median * 1e9 / nCycles, ratio.median, ratio.low, ratio.high);
    }
    if (seconds.size() > 2) {
        Spread ratio = SpreadOf(pooled);
        std::printf("%-12s %12s %12s %8.3fx [%5.3f, %5.3f]\n", "all pairs", "", "", ratio.median,
                    ratio.low, ratio.high);
    }
    return 0;
}
