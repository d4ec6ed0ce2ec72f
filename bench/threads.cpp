// bench/threads.cpp - the same object life cycles on 1, 2, 4 and 8 threads at once.
//
// Each thread works as a host does when it calls the plug-in from several
// threads: its own settings section and its own objects, one at a time.
// A life cycle is NewCustomization, GetAttrib of each of the thirteen keys,
// SetAttrib of "value" and of "CurrentValue", GetValue and
// DeleteCustomization. Every round runs the same total of life cycles once
// at each thread count, split evenly over the threads, in an order that
// turns from round to round; the figures are medians over the rounds of
// each count's throughput relative to one thread's in the same round, so a
// machine whose load changes between rounds still gives a steady ratio.
//
//     attrplug_threads [--cycles N] [--rounds R]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "attrplug/attrplug.h"
#include "lifecycle.h"
#include "memhub/memhub_control.h"
#include "rounds.h"
#include "support/attrib_keys.h"

namespace {

using attrplug_test::kAllAttribKeys;

const char kNewValue[] = "a new value";
const char kNewCurrent[] = "a new current value";
const unsigned kThreadCounts[] = {1, 2, 4, 8};
const size_t kCounts = sizeof kThreadCounts / sizeof kThreadCounts[0];

// One thread's parameter: the life cycle's section and records, of its own id.
struct Parameter {
    explicit Parameter(int32_t nId) { attrplug_bench::MakeLifeCycleParameter(setup, nId); }
    ~Parameter() { attrplug_bench::TearDownLifeCycle(setup); }
    Parameter(const Parameter &) = delete;
    Parameter &operator=(const Parameter &) = delete;
    attrplug_bench::LifeCycleSetup setup;
};

void RunLifeCycles(Parameter &parameter, uint32_t nCycles) {
    for (uint32_t i = 0; i < nCycles; ++i) {
        CParamExt *pObject = NewCustomization(&parameter.setup.descriptor, "Text");
        int32_t nLength = 0;
        pObject->GetAttrib(kAllAttribKeys[0], &nLength);
        for (int k = 1; k < attrplug_test::kAttribKeyCount; ++k)
            pObject->GetAttrib(kAllAttribKeys[k], nullptr);
        pObject->SetAttrib("value", kNewValue, sizeof kNewValue - 1);
        pObject->SetAttrib("CurrentValue", kNewCurrent, sizeof kNewCurrent - 1);
        char *pszValue = nullptr;
        pObject->GetValue(&pszValue, &nLength);
        DeleteCustomization(pObject);
    }
}

// Seconds for nCycles life cycles split over nThreads threads, from when
// all threads have their section until the last one is done.
double TimeRun(unsigned nThreads, uint32_t nCycles) {
    std::atomic<unsigned> nReady{0};
    std::atomic<bool> bGo{false};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < nThreads; ++t) {
        threads.emplace_back([&, t] {
            Parameter parameter(static_cast<int32_t>(t + 1));
            nReady.fetch_add(1);
            while (!bGo.load(std::memory_order_acquire))
                std::this_thread::yield();
            RunLifeCycles(parameter, nCycles / nThreads);
        });
    }
    while (nReady.load() != nThreads)
        std::this_thread::yield();
    auto start = std::chrono::steady_clock::now();
    bGo.store(true, std::memory_order_release);
    for (std::thread &thread : threads)
        thread.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv) {
    uint32_t nCycles = 200000;
    uint32_t nRounds = 7;
    if (!attrplug_bench::ParseOptions(argc, argv, {{"--cycles", &nCycles}, {"--rounds", &nRounds}}))
        return 2;
    if (nCycles == 0 || nRounds == 0) {
        std::fprintf(stderr, "usage: attrplug_threads [--cycles N] [--rounds R]\n");
        return 2;
    }
    CustomizationPPInit();
    TimeRun(kThreadCounts[kCounts - 1], nCycles / 10); // warm the heap's per-thread areas

    std::vector<double> seconds[kCounts], speedups[kCounts];
    for (unsigned r = 0; r < nRounds; ++r) {
        double round[kCounts];
        for (size_t j = 0; j < kCounts; ++j) {
            size_t c = (j + r) % kCounts;
            round[c] = TimeRun(kThreadCounts[c], nCycles);
        }
        for (size_t c = 0; c < kCounts; ++c) {
            seconds[c].push_back(round[c]);
            speedups[c].push_back(round[0] / round[c]);
        }
    }
    CustomizationPPTerminate();

    std::printf("%u life cycles per run, %u rounds, %u hardware threads\n", nCycles, nRounds,
                std::thread::hardware_concurrency());
    std::printf("threads  median s  cycles/s   throughput / 1 thread (median, min-max)\n");
    for (size_t c = 0; c < kCounts; ++c) {
        auto range = std::minmax_element(speedups[c].begin(), speedups[c].end());
        double s = attrplug_bench::SpreadOf(seconds[c]).median;
        std::printf("%7u  %8.3f  %9.3g  %5.2fx  (%.2f-%.2f)\n", kThreadCounts[c], s, nCycles / s,
                    attrplug_bench::SpreadOf(speedups[c]).median, *range.first, *range.second);
    }

    memhub_stats stats;
    memhub_get_stats(&stats);
    if (stats.nLiveBlocks != 0 || stats.nBadFrees != 0) {
        std::fprintf(stderr, "memhub: %llu blocks left, %llu bad frees\n",
                     static_cast<unsigned long long>(stats.nLiveBlocks),
                     static_cast<unsigned long long>(stats.nBadFrees));
        return 1;
    }
    return 0;
}
