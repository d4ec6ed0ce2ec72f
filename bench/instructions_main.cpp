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

template <class Q> void Steady(uint32_t nLength, uint32_t n) {
    Q q;
    Fill(q, nLength);
    g_sink = attrplug_bench::Steady(q, n);
}

template <class Q> void FillDrain(uint32_t n) {
    Q q;
    g_sink = attrplug_bench::FillDrain(q, n);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s WORKLOAD N\n", argv[0]);
        return 2;
    }
    const char *pszWorkload = argv[1];
    uint32_t n = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    if (std::strcmp(pszWorkload, "queue-steady-1000") == 0) {
        Steady<HostQueue>(1000, n);
    } else if (std::strcmp(pszWorkload, "queue-steady-1000000") == 0) {
        Steady<HostQueue>(1000000, n);
    } else if (std::strcmp(pszWorkload, "queue-fill-drain") == 0) {
        FillDrain<HostQueue>(n);
    } else if (std::strcmp(pszWorkload, "libstdc++-steady-1000") == 0) {
        Steady<StdDeque>(1000, n);
    } else if (std::strcmp(pszWorkload, "libstdc++-fill-drain") == 0) {
        FillDrain<StdDeque>(n);
    } else if (std::strcmp(pszWorkload, "life-cycle") == 0 ||
               std::strcmp(pszWorkload, "floor") == 0) {
        LifeCycleSetup setup;
        SetUpLifeCycle(setup);
        bool bFloor = pszWorkload[0] == 'f';
        for (uint32_t i = 0; i < n; ++i)
            bFloor ? RunFloor(setup) : RunLifeCycle(setup);
        TearDownLifeCycle(setup);
    } else {
        std::fprintf(stderr, "unknown workload %s\n", pszWorkload);
        return 2;
    }
    return 0;
}
