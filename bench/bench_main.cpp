// bench/bench_main.cpp - the plug-in's queue against std::deque, and an object's life against its
// floor.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "deque_libcxx.h"
#include "lifecycle.h"
#include "queue_kernels.h"
#include "queues.h"

namespace attrplug_bench {
namespace {

constexpr uint32_t kSteadyBatch = 4096; // push+pop rounds per benchmark iteration

template <class Q> void BM_FillDrain(benchmark::State &state) {
    uint32_t n = static_cast<uint32_t>(state.range(0));
    Q q;
    for (auto _ : state)
        benchmark::DoNotOptimize(FillDrain(q, n));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

template <class Q> void BM_Steady(benchmark::State &state) {
    Q q;
    Fill(q, static_cast<uint32_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Steady(q, kSteadyBatch));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSteadyBatch);
}

#ifdef ATTRPLUG_BENCH_LIBCXX
void BM_FillDrainLibcxx(benchmark::State &state) {
    uint32_t n = static_cast<uint32_t>(state.range(0));
    void *pDeque = libcxx_deque_create();
    for (auto _ : state)
        benchmark::DoNotOptimize(libcxx_deque_fill_drain(pDeque, n));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
    libcxx_deque_destroy(pDeque);
}

void BM_SteadyLibcxx(benchmark::State &state) {
    void *pDeque = libcxx_deque_create();
    libcxx_deque_fill(pDeque, static_cast<uint32_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(libcxx_deque_steady(pDeque, kSteadyBatch));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSteadyBatch);
    libcxx_deque_destroy(pDeque);
}
#endif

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
    for (int64_t n : {1000, 1000000, 16000000}) {
        benchmark::RegisterBenchmark("fill_drain/queue", BM_FillDrain<HostQueue>)->Arg(n);
        benchmark::RegisterBenchmark("fill_drain/libstdc++", BM_FillDrain<StdDeque>)->Arg(n);
#ifdef ATTRPLUG_BENCH_LIBCXX
        benchmark::RegisterBenchmark("fill_drain/libc++", BM_FillDrainLibcxx)->Arg(n);
#endif
    }
    for (int64_t n : {1000, 1000000}) {
        benchmark::RegisterBenchmark("steady/queue", BM_Steady<HostQueue>)->Arg(n);
        benchmark::RegisterBenchmark("steady/libstdc++", BM_Steady<StdDeque>)->Arg(n);
#ifdef ATTRPLUG_BENCH_LIBCXX
        benchmark::RegisterBenchmark("steady/libc++", BM_SteadyLibcxx)->Arg(n);
#endif
    }
    benchmark::RegisterBenchmark("life_cycle/plugin", BM_LifeCycle);
    benchmark::RegisterBenchmark("life_cycle/floor", BM_LifeCycleFloor);
}

// Keeps every run's rate beside the usual console output, for the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            auto it = run.counters.find("items_per_second");
            if (run.error_occurred || it == run.counters.end())
                continue;
            m_rates[run.benchmark_name()] = it->second.value;
        }
    }

    // "workload/peer/arg" rate, or 0 when the run is missing.
    double Rate(const std::string &workload, const std::string &peer, const std::string &arg) {
        std::string name = workload + "/" + peer + (arg.empty() ? "" : "/" + arg);
        auto it = m_rates.find(name);
        return it == m_rates.end() ? 0 : it->second;
    }

    void PrintTable() {
        std::printf("\n%-22s %14s %14s %9s %14s %9s\n", "workload", "queue items/s", "libstdc++",
                    "ratio", "libc++", "ratio");
        const struct {
            const char *pszWorkload;
            const char *pszArg;
        } rows[] = {{"fill_drain", "1000"},
                    {"fill_drain", "1000000"},
                    {"fill_drain", "16000000"},
                    {"steady", "1000"},
                    {"steady", "1000000"}};
        for (const auto &row : rows) {
            double queue = Rate(row.pszWorkload, "queue", row.pszArg);
            double gnu = Rate(row.pszWorkload, "libstdc++", row.pszArg);
            double llvm = Rate(row.pszWorkload, "libc++", row.pszArg);
            if (queue == 0)
                continue; // filtered out of this run
            std::string label = std::string(row.pszWorkload) + " " + row.pszArg;
            std::printf("%-22s %14.4g %14.4g %8.2fx", label.c_str(), queue, gnu,
                        gnu > 0 ? queue / gnu : 0.0);
            if (llvm > 0)
                std::printf(" %14.4g %8.2fx\n", llvm, queue / llvm);
            else
                std::printf(" %14s %9s\n", "-", "-");
        }
        double plugin = Rate("life_cycle", "plugin", "");
        double floor = Rate("life_cycle", "floor", "");
        std::printf("\n%-22s %14s %14s %9s\n", "", "cycles/s", "floor", "time");
        std::printf("%-22s %14.4g %14.4g %8.2fx\n", "life cycle", plugin, floor,
                    plugin > 0 ? floor / plugin : 0.0);
        std::printf("(queue ratios: the queue's rate over the peer's; life cycle: its time over "
                    "the floor's)\n");
    }

private:
    std::map<std::string, double> m_rates;
};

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
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintTable();
    benchmark::Shutdown();
    TearDownLifeCycle(g_setup);
    return 0;
}
