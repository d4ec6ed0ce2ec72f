// bench/rounds.h - contenders timed side by side in interleaved rounds, compared by ratios.
//
// A noisy machine slows every contender of one round alike, so the ratio of
// two contenders within a round moves far less than either time does. Each
// round runs every contender once, in an order that rotates from round to
// round, and a comparison is the median of the per-round ratios with the
// quartiles around it.
#ifndef ATTRPLUG_BENCH_ROUNDS_H
#define ATTRPLUG_BENCH_ROUNDS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

namespace attrplug_bench {

// One sample's work of one contender: the same amount for every contender of a comparison.
using Sample = std::function<void()>;

// Seconds per sample, [contender][round], after one untimed warm-up round.
std::vector<std::vector<double>> RunRounds(const std::vector<Sample> &contenders, uint32_t nRounds);

struct Spread {
    double median;
    double low;  // first quartile
    double high; // third quartile
};

// The median and quartiles of values.
Spread SpreadOf(std::vector<double> values);

// Per round, how many times faster than `other` `subject` was (other's time / subject's).
std::vector<double> Ratios(const std::vector<double> &subject, const std::vector<double> &other);

// The median and quartiles of those ratios.
Spread Speedup(const std::vector<double> &subject, const std::vector<double> &other);

// A benchmark program's "--name N" option and where its value goes.
struct Option {
    const char *pszName;
    uint32_t *pnValue;
};

// Sets the values of the options given; false, after a usage line on stderr,
// for anything else.
bool ParseOptions(int argc, char **argv, std::initializer_list<Option> options);

} // namespace attrplug_bench

#endif
