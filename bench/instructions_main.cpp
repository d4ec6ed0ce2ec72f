// bench/instructions_main.cpp - fixed workloads for counting instructions under callgrind.
//
// attrplug_instructions WORKLOAD N runs N units of one workload after its
// set-up. scripts/callgrind.sh runs each workload for two values of N and
// divides the difference of the instruction counts by the difference of N,
// which leaves out the program's start, the set-up and the end.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lifecycle.h"
#include "queue_kernels.h"
#include "queues.h"

using namespace attrplug_bench;

namespace {

volatile uint64_t g_sink;

template <class Q, uint32_t nLength> void Steady(uint32_t n) {
    Q q;
    Fill(q, nLength);
    g_sink = attrplug_bench::Steady(q, n);
}

template <class Q> void FillDrain(uint32_t n) {
    Q q;
    g_sink = attrplug_bench::FillDrain(q, n);
}

template <bool bFloor> void LifeCycles(uint32_t n) {
    LifeCycleSetup setup;
    SetUpLifeCycle(setup);
    for (uint32_t i = 0; i < n; ++i)
        bFloor ? RunFloor(setup) : RunLifeCycle(setup);
    TearDownLifeCycle(setup);
}

const struct {
    const char *pszName;
    void (*run)(uint32_t n);
} kWorkloads[] = {
    {"queue-steady-1000", Steady<HostQueue, 1000>},
    {"queue-steady-1000000", Steady<HostQueue, 1000000>},
    {"queue-fill-drain", FillDrain<HostQueue>},
    {"libstdc++-steady-1000", Steady<StdDeque, 1000>},
    {"libstdc++-fill-drain", FillDrain<StdDeque>},
    {"ring-steady-1000", Steady<RingBuffer, 1000>},
    {"ring-fill-drain", FillDrain<RingBuffer>},
    {"life-cycle", LifeCycles<false>},
    {"floor", LifeCycles<true>},
};

} // namespace

int main(int argc, char **argv) {
    if (argc == 3) {
        uint32_t n = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
        for (const auto &workload : kWorkloads) {
            if (std::strcmp(argv[1], workload.pszName) == 0) {
                workload.run(n);
                return 0;
            }
        }
    }
    std::fprintf(stderr, "usage: %s WORKLOAD N; workloads:", argv[0]);
    for (const auto &workload : kWorkloads)
        std::fprintf(stderr, " %s", workload.pszName);
    std::fprintf(stderr, "\n");
    return 2;
}
