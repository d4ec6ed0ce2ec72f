// bench/bench_main.cpp - an object's life against its floor.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "lifecycle.h"

namespace attrplug_bench {
namespace {

// Times an object's life cycle and its floor as two registered benchmarks that share one
// parameter, g_setup. The program fills g_setup first, stops with status 1 if the two make
// different host calls, and removes the parameter's section only after the timings have ended.
LifeCycleSetup g_setup;

void BM_LifeCycle(benchmark::State &state) {
    for (auto _ : state)
        RunLifeCycle(g_setup);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_LifeCycleFloor(benchmark::State &state) {
    for (auto _ : state)
        RunFloor(g_setup);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void RegisterAll() {
    benchmark::RegisterBenchmark("life_cycle/plugin", BM_LifeCycle);
    benchmark::RegisterBenchmark("life_cycle/floor", BM_LifeCycleFloor);
}

} // namespace
} // namespace attrplug_bench

int main(int argc, char **argv) {
    using namespace attrplug_bench;
    SetUpLifeCycle(g_setup);
    std::string diff = CompareHostCalls(g_setup);
    if (!diff.empty()) {
        std::fprintf(stderr, "the floor does not make the life cycle's host calls:\n%s",
                     diff.c_str());
        return 1;
    }
    // Registration is done by hand, so it must come before RunSpecifiedBenchmarks, which runs only
    // what is registered by then.
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TearDownLifeCycle(g_setup);
    return 0;
}
