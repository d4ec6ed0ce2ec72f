// bench/lifecycle_instructions.cpp - an object's life cycle and its floor, for counting
// instructions.
//
// The life cycle runs through the shared plug-in, as a host loads it.
#include "lifecycle.h"
#include "workload_main.h"

using namespace attrplug_bench;

namespace {

template <bool bFloor> void LifeCycles(uint32_t n) {
    LifeCycleSetup setup;
    SetUpLifeCycle(setup);
    for (uint32_t i = 0; i < n; ++i)
        bFloor ? RunFloor(setup) : RunLifeCycle(setup);
    TearDownLifeCycle(setup);
}

const Workload kWorkloads[] = {
    {"life-cycle", LifeCycles<false>},
    {"floor", LifeCycles<true>},
};

} // namespace

int main(int argc, char **argv) {
    return RunWorkload(argc, argv, kWorkloads);
}
