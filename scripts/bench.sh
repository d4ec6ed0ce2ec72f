#!/usr/bin/env bash
# Builds the benchmarks in the bench preset (clang, Release) and runs them
# once: the plug-in's queue against std::deque (libstdc++ and libc++) and an
# object's life cycle against its floor, then a table of ratios from that one
# run. Arguments go to the benchmark program (e.g. --benchmark_filter=steady).
# Instruction counts, which noisy machines do not disturb: scripts/callgrind.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
mkdir -p build
configure_preset bench || exit 1
cmake --build --preset bench -j "$(nproc)" >build/bench.build.log 2>&1 ||
    { cat build/bench.build.log; exit 1; }
exec build/bench/bench/attrplug_bench "$@"
