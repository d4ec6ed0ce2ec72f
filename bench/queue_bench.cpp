// bench/queue_bench.cpp - the plug-in's queue against std::deque and a ring buffer, side by side.
//
// attrplug_queue_bench [--rounds N] [--items N]
//
// --items: per contender and sample, a multiple of 1000; workloads longer
// than that are left out (the suite's quick pass runs the 1000s alone).
//
// Every workload runs each contender once per round, in interleaved rounds
// in this one process, with every contender's object at each placement of
// placement.h in turn, and gives the queue's speed over each peer as the
// median of the ratios of all rounds and placements, with its quartiles, and
// then the queue's time at each placement. The build the figures are for
// (compiler, target, flags, strict aliasing) heads the output.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "deque_libcxx.h"
#include "placement.h"
#include "queue_workloads.h"
#include "queues.h"
#include "rounds.h"

namespace attrplug_bench {
namespace {

// One contender on one workload: its queue, prepared, and the sum of what it popped.
class Contender {
public:
    virtual ~Contender() = default;
    // nItems push+pop rounds, or fill+drain cycles of nItems items in all
    // (a multiple of the length).
    virtual uint64_t Run(const Workload &w, uint32_t nItems) = 0;
};

#ifdef ATTRPLUG_BENCH_LIBCXX
// libc++'s deque, whose kernels are compiled in deque_libcxx.cpp. It is made
// at the start of this object, so that it lies where the object is placed.
struct LibcxxKernels {
    struct Queue {
        Queue() : pDeque(libcxx_deque_create(storage, sizeof storage)) {}
        Queue(const Queue &) = delete;
        Queue &operator=(const Queue &) = delete;
        ~Queue() { libcxx_deque_destroy(pDeque); }
        alignas(8) unsigned char storage[64];
        void *pDeque;
    };
    static void Fill(Queue &q, uint32_t n) { libcxx_deque_fill(q.pDeque, n); }
    static uint64_t Steady(Queue &q, uint32_t n) { return libcxx_deque_steady(q.pDeque, n); }
    static uint64_t FillDrain(Queue &q, uint32_t n) { return libcxx_deque_fill_drain(q.pDeque, n); }
};
#endif

template <class Kernels> class Driven : public Contender {
public:
    Driven(const Workload &w, uint32_t nOffset) : m_q(nOffset) { Prepare<Kernels>(*m_q, w); }
    uint64_t Run(const Workload &w, uint32_t nItems) override {
        return RunSample<Kernels>(*m_q, w, nItems);
    }

private:
    Placed<typename Kernels::Queue> m_q;
};

struct Peer {
    const char *pszName;
    std::unique_ptr<Contender> (*make)(const Workload &w, uint32_t nOffset);
};

template <class Kernels> std::unique_ptr<Contender> Make(const Workload &w, uint32_t nOffset) {
    return std::unique_ptr<Contender>(new Driven<Kernels>(w, nOffset));
}

// The queue comes first; the ratios are its speed over each of the others.
const Peer kPeers[] = {
    {"queue", Make<LocalKernels<HostQueue>>},
    {"libstdc++", Make<LocalKernels<StdDeque>>},
#ifdef ATTRPLUG_BENCH_LIBCXX
    {"libc++", Make<LibcxxKernels>},
#endif
    {"ring buffer", Make<LocalKernels<RingBuffer>>},
};
constexpr size_t kPeerCount = sizeof(kPeers) / sizeof(kPeers[0]);

void PrintBuild() {
#if defined(__clang__)
    std::printf("build: clang %d.%d.%d", __clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__)
    std::printf("build: g++ %s", __VERSION__);
#else
    std::printf("build: an unknown compiler");
#endif
    std::printf(", %d-bit, flags \"%s\", strict aliasing %s\n",
                static_cast<int>(8 * sizeof(void *)), ATTRPLUG_BENCH_FLAGS,
                ATTRPLUG_BENCH_STRICT_ALIASING);
}

// One contender's seconds per sample: [placement][round].
using Timings = std::vector<std::vector<double>>;

std::vector<double> Pooled(const Timings &timings) {
    std::vector<double> all;
    for (const std::vector<double> &seconds : timings)
        all.insert(all.end(), seconds.begin(), seconds.end());
    return all;
}

// Per placement and round, the queue's speed over the peer's.
Spread PooledSpeedup(const Timings &queue, const Timings &peer) {
    std::vector<double> all;
    for (uint32_t p = 0; p < kPlacementCount; ++p) {
        std::vector<double> ratios = Ratios(queue[p], peer[p]);
        all.insert(all.end(), ratios.begin(), ratios.end());
    }
    return SpreadOf(all);
}

int Run(uint32_t nRounds, uint32_t nItems) {
    PrintBuild();
    std::printf("%u rounds of %u items per contender, workload and placement (each contender's "
                "object %u, %u, ... %u bytes past a cache line's start); ratio = the queue's "
                "speed over the peer's, median [quartiles] of all rounds and placements\n\n",
                nRounds, nItems, 0u, kPlacementStep, kCacheLineSize - kPlacementStep);
    std::printf("%-16s", "workload");
    for (const Peer &peer : kPeers)
        std::printf(" %11s ns", peer.pszName);
    for (size_t i = 1; i < kPeerCount; ++i)
        std::printf(" %21s", (std::string("queue / ") + kPeers[i].pszName).c_str());
    std::printf("\n");

    int status = 0;
    for (const Workload &w : kQueueWorkloads) {
        if (w.nLength > nItems)
            continue;
        std::vector<Timings> timings(kPeerCount);
        for (uint32_t p = 0; p < kPlacementCount; ++p) {
            std::vector<std::unique_ptr<Contender>> contenders;
            for (const Peer &peer : kPeers)
                contenders.push_back(peer.make(w, p * kPlacementStep));
            std::vector<uint64_t> sums(kPeerCount);
            std::vector<Sample> samples;
            for (size_t i = 0; i < kPeerCount; ++i)
                samples.push_back([&, i] { sums[i] = contenders[i]->Run(w, nItems); });
            std::vector<std::vector<double>> seconds = RunRounds(samples, nRounds);
            for (size_t i = 0; i < kPeerCount; ++i) {
                timings[i].push_back(seconds[i]);
                if (sums[i] != sums[0]) {
                    std::fprintf(stderr, "%s: %s popped other items than the queue\n", w.pszName,
                                 kPeers[i].pszName);
                    status = 1;
                }
            }
        }

        std::printf("%-16s", w.pszName);
        for (size_t i = 0; i < kPeerCount; ++i)
            std::printf(" %14.3f", SpreadOf(Pooled(timings[i])).median * 1e9 / nItems);
        for (size_t i = 1; i < kPeerCount; ++i) {
            Spread s = PooledSpeedup(timings[0], timings[i]);
            std::printf("   %5.2fx [%4.2f, %4.2f]", s.median, s.low, s.high);
        }
        std::printf("\n%-16s", "  queue ns at");
        for (uint32_t p = 0; p < kPlacementCount; ++p)
            std::printf(" +%u: %.3f", p * kPlacementStep,
                        SpreadOf(timings[0][p]).median * 1e9 / nItems);
        std::printf("\n");
    }
    return status;
}

} // namespace
} // namespace attrplug_bench

int main(int argc, char **argv) {
    uint32_t nRounds = 11;
    uint32_t nItems = 4000000;
    if (!attrplug_bench::ParseOptions(argc, argv, {{"--rounds", &nRounds}, {"--items", &nItems}}))
        return 2;
    if (nRounds < 1 || nItems == 0 || nItems % 1000 != 0 ||
        (nItems >= 1000000 && nItems % 1000000 != 0)) {
        std::fprintf(stderr, "at least one round, and items a multiple of 1000, or from 1000000 "
                             "on of 1000000\n");
        return 2;
    }
    return attrplug_bench::Run(nRounds, nItems);
}
