// bench/queue_instructions.cpp - the queue's fixed workloads, for counting instructions.
//
// The queue is internal to the plug-in: this program builds it from the
// library's sources, beside libstdc++'s deque and the ring buffer.
#include "queue_kernels.h"
#include "queues.h"
#include "workload_main.h"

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

const Workload kWorkloads[] = {
    {"queue-steady-1000", Steady<HostQueue, 1000>},
    {"queue-steady-1000000", Steady<HostQueue, 1000000>},
    {"queue-fill-drain", FillDrain<HostQueue>},
    {"libstdc++-steady-1000", Steady<StdDeque, 1000>},
    {"libstdc++-fill-drain", FillDrain<StdDeque>},
    {"ring-steady-1000", Steady<RingBuffer, 1000>},
    {"ring-fill-drain", FillDrain<RingBuffer>},
};

} // namespace

int main(int argc, char **argv) {
    return RunWorkload(argc, argv, kWorkloads);
}
