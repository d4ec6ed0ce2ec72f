// bench/rounds.cpp - contenders timed side by side in interleaved rounds.
#include "rounds.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace attrplug_bench {

namespace {

double Seconds(const Sample &sample) {
    auto start = std::chrono::steady_clock::now();
    sample();
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

// Runs the sample with the stack moved down by shift cache lines. The same
// loop code has run at 1.7 ns per item in one process and at 2.8 ns in the
// next: where its addresses fall can matter as much as the code. Moving the
// stack from round to round keeps one placement from deciding a whole run.
__attribute__((noinline)) double Shifted(const Sample &sample, size_t shift) {
    volatile char *pPad = static_cast<volatile char *>(__builtin_alloca(64 * shift + 1));
    pPad[0] = 0;
    return Seconds(sample);
}

// The value at fraction q of sorted values, between neighbours.
double Quantile(const std::vector<double> &sorted, double q) {
    double position = q * static_cast<double>(sorted.size() - 1);
    size_t below = static_cast<size_t>(position);
    if (below + 1 >= sorted.size())
        return sorted.back();
    double weight = position - static_cast<double>(below);
    return sorted[below] * (1 - weight) + sorted[below + 1] * weight;
}

} // namespace

std::vector<std::vector<double>> RunRounds(const std::vector<Sample> &contenders,
                                           uint32_t nRounds) {
    size_t n = contenders.size();
    std::vector<std::vector<double>> seconds(n);
    for (const Sample &sample : contenders)
        sample(); // warms caches, the allocator's free lists and the page tables
    for (uint32_t round = 0; round < nRounds; ++round) {
        // Whoever runs first after another program's burst pays for it: the
        // first place goes round.
        for (size_t k = 0; k < n; ++k) {
            size_t i = (static_cast<size_t>(round) + k) % n;
            seconds[i].push_back(Shifted(contenders[i], static_cast<size_t>(round) % 64));
        }
    }
    return seconds;
}

Spread SpreadOf(std::vector<double> values) {
    if (values.empty())
        return Spread{0, 0, 0};
    std::sort(values.begin(), values.end());
    return Spread{Quantile(values, 0.5), Quantile(values, 0.25), Quantile(values, 0.75)};
}

std::vector<double> Ratios(const std::vector<double> &subject, const std::vector<double> &other) {
    std::vector<double> ratios;
    for (size_t i = 0; i < subject.size() && i < other.size(); ++i)
        ratios.push_back(other[i] / subject[i]);
    return ratios;
}

Spread Speedup(const std::vector<double> &subject, const std::vector<double> &other) {
    return SpreadOf(Ratios(subject, other));
}

bool ParseOptions(int argc, char **argv, std::initializer_list<Option> options) {
    for (int i = 1; i < argc; i += 2) {
        const Option *pFound = nullptr;
        for (const Option &option : options) {
            if (std::strcmp(argv[i], option.pszName) == 0)
                pFound = &option;
        }
        if (pFound != nullptr && i + 1 < argc) {
            char *pszEnd = nullptr;
            unsigned long value = std::strtoul(argv[i + 1], &pszEnd, 10);
            if (pszEnd != argv[i + 1] && *pszEnd == '\0' && value <= UINT32_MAX) {
                *pFound->pnValue = static_cast<uint32_t>(value);
                continue;
            }
        }
        std::fprintf(stderr, "usage: %s", argv[0]);
        for (const Option &option : options)
            std::fprintf(stderr, " [%s N]", option.pszName);
        std::fprintf(stderr, "\n");
        return false;
    }
    return true;
}

} // namespace attrplug_bench
