// bench/workload_main.h - the command line of the instruction-count programs.
//
// PROGRAM WORKLOAD N runs N units of one workload after its set-up.
// scripts/callgrind.sh runs each workload for two values of N and divides
// the difference of the instruction counts by the difference of N, which
// leaves out the program's start, the set-up and the end.
#ifndef ATTRPLUG_BENCH_WORKLOAD_MAIN_H
#define ATTRPLUG_BENCH_WORKLOAD_MAIN_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace attrplug_bench {

struct Workload {
    const char *pszName;
    void (*run)(uint32_t n);
};

template <size_t nWorkloads>
int RunWorkload(int argc, char **argv, const Workload (&workloads)[nWorkloads]) {
    if (argc == 3) {
        uint32_t n = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
        for (const Workload &workload : workloads) {
            if (std::strcmp(argv[1], workload.pszName) == 0) {
                workload.run(n);
                return 0;
            }
        }
    }
    std::fprintf(stderr, "usage: %s WORKLOAD N; workloads:", argv[0]);
    for (const Workload &workload : workloads)
        std::fprintf(stderr, " %s", workload.pszName);
    std::fprintf(stderr, "\n");
    return 2;
}

} // namespace attrplug_bench

#endif
