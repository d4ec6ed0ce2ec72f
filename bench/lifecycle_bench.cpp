// bench/lifecycle_bench.cpp - an object's life against its floor, side by side.
//
// attrplug_lifecycle_bench [--rounds N] [--cycles N]
//
// Checks first that the floor makes exactly the life cycle's host calls, then
// times both in interleaved rounds in this one process and prints the life
// cycle's time over the floor's as the median of the per-round ratios with
// its quartiles.
#include <cstdio>
#include <string>
#include <vector>

#include "lifecycle.h"
#include "rounds.h"

int main(int argc, char **argv) {
    using namespace attrplug_bench;
    uint32_t nRounds = 21;
    uint32_t nCycles = 2000;
    if (!ParseOptions(argc, argv, {{"--rounds", &nRounds}, {"--cycles", &nCycles}}))
        return 2;
    if (nRounds < 1 || nCycles < 1) {
        std::fprintf(stderr, "at least one round and one cycle\n");
        return 2;
    }

    LifeCycleSetup setup;
    SetUpLifeCycle(setup);
    std::string diff = CompareHostCalls(setup);
    if (!diff.empty()) {
        std::fprintf(stderr, "the floor does not make the life cycle's host calls:\n%s",
                     diff.c_str());
        return 1;
    }
    std::vector<Sample> samples = {
        [&] {
            for (uint32_t i = 0; i < nCycles; ++i)
                RunLifeCycle(setup);
        },
        [&] {
            for (uint32_t i = 0; i < nCycles; ++i)
                RunFloor(setup);
        },
    };
    std::vector<std::vector<double>> seconds = RunRounds(samples, nRounds);
    TearDownLifeCycle(setup);

    Spread ratio = Speedup(seconds[1], seconds[0]);
    std::printf("%u rounds of %u life cycles each; time = the plug-in's over the floor's, median "
                "[quartiles] of the rounds\n",
                nRounds, nCycles);
    std::printf("%-12s %12s %12s %22s\n", "", "plug-in ns", "floor ns", "time");
    std::printf("%-12s %12.0f %12.0f %8.2fx [%4.2f, %4.2f]\n", "life cycle",
                SpreadOf(seconds[0]).median * 1e9 / nCycles,
                SpreadOf(seconds[1]).median * 1e9 / nCycles, ratio.median, ratio.low, ratio.high);
    return 0;
}
