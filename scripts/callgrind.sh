#!/usr/bin/env bash
# Counts instructions with valgrind's callgrind: per item of the queue
# workloads and per object life cycle, beside libstdc++'s deque and the life
# cycle's floor. Each workload runs for N and 2N units; the difference of the
# two counts divided by N leaves out start-up, set-up and exit.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
mkdir -p build
cmake --preset bench >build/bench.configure.log 2>&1 || { cat build/bench.configure.log; exit 1; }
cmake --build --preset bench -j "$(nproc)" --target attrplug_instructions \
    >build/bench.build.log 2>&1 || { cat build/bench.build.log; exit 1; }
program=build/bench/bench/attrplug_instructions

# instructions WORKLOAD N: the instructions of one run.
instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$program" "$1" "$2" 2>&1 |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

# per_unit WORKLOAD N: instructions per unit, to one decimal.
per_unit() {
    local one two
    one=$(instructions "$1" "$2")
    two=$(instructions "$1" $(($2 * 2)))
    awk -v a="$one" -v b="$two" -v n="$2" 'BEGIN { printf "%.1f", (b - a) / n }'
}

queue_steady=$(per_unit queue-steady-1000 1000000)
queue_steady_long=$(per_unit queue-steady-1000000 1000000)
deque_steady=$(per_unit libstdc++-steady-1000 1000000)
queue_fill=$(per_unit queue-fill-drain 1000000)
deque_fill=$(per_unit libstdc++-fill-drain 1000000)
life=$(per_unit life-cycle 2000)
floor=$(per_unit floor 2000)

printf '%-34s %12s %12s %8s\n' "instructions" "queue" "libstdc++" "ratio"
printf '%-34s %12s %12s %8s\n' "per steady push+pop, length 1000" "$queue_steady" "$deque_steady" \
    "$(awk -v a="$queue_steady" -v b="$deque_steady" 'BEGIN { printf "%.2f", a / b }')"
printf '%-34s %12s %12s %8s\n' "per steady push+pop, length 1M" "$queue_steady_long" "-" "-"
printf '%-34s %12s %12s %8s\n' "per item of fill then drain (1M)" "$queue_fill" "$deque_fill" \
    "$(awk -v a="$queue_fill" -v b="$deque_fill" 'BEGIN { printf "%.2f", a / b }')"
printf '\n%-34s %12s %12s %8s\n' "" "plug-in" "floor" "ratio"
printf '%-34s %12s %12s %8s\n' "per object life cycle" "$life" "$floor" \
    "$(awk -v a="$life" -v b="$floor" 'BEGIN { printf "%.3f", a / b }')"
