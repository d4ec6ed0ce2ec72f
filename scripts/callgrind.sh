#!/usr/bin/env bash
# Counts instructions with valgrind's callgrind: per item of the queue
# workloads and per object life cycle, beside libstdc++'s deque and the life
# cycle's floor, and beside a power-of-two ring buffer. Each workload runs for
# N and 2N units; the difference of the two counts divided by N leaves out
# start-up, set-up and exit. The queue's column "of it memset" is the share
# of its zero fill of new blocks.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
source scripts/lib.sh
mkdir -p build
configure_preset bench || exit 1
cmake --build --preset bench -j "$(nproc)" --target attrplug_queue_instructions \
    attrplug_lifecycle_instructions >build/bench.build.log 2>&1 ||
    { cat build/bench.build.log; exit 1; }

# instructions WORKLOAD N: the instructions of one run, then those spent in
# memset (the queue's zero-fill of each new block: glibc clears 16 KiB with
# rep stosb, which callgrind counts once per byte).
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# The life cycle runs through the shared plug-in; the queue, internal to it,
# is built from the library's sources into a program of its own.
instructions() {
    local program=build/bench/bench/attrplug_queue_instructions
    case "$1" in life-cycle | floor) program=build/bench/bench/attrplug_lifecycle_instructions ;; esac
    valgrind --tool=callgrind --callgrind-out-file="$out" "$program" "$1" "$2" >/dev/null 2>&1
    callgrind_annotate --inclusive=no --threshold=100 "$out" 2>/dev/null |
        awk '/PROGRAM TOTALS/ { gsub(",", "", $1); total = $1 }
             /memset/ && !/PROGRAM TOTALS/ { gsub(",", "", $1); fill += $1 }
             END { print total + 0, fill + 0 }'
}

# per_unit WORKLOAD N: instructions per unit, to one decimal; per_unit_fill:
# the part of them spent in memset.
per_unit() {
    local one two
    one=$(instructions "$1" "$2")
    two=$(instructions "$1" $(($2 * 2)))
    awk -v a="$one" -v b="$two" -v n="$2" 'BEGIN {
        split(a, x, " "); split(b, y, " ")
        printf "%.1f %.1f", (y[1] - x[1]) / n, (y[2] - x[2]) / n }'
}

read -r queue_steady queue_steady_fill <<<"$(per_unit queue-steady-1000 1000000)"
read -r queue_steady_long queue_steady_long_fill <<<"$(per_unit queue-steady-1000000 1000000)"
read -r queue_fill queue_fill_fill <<<"$(per_unit queue-fill-drain 1000000)"
read -r deque_steady _ <<<"$(per_unit libstdc++-steady-1000 1000000)"
read -r deque_fill _ <<<"$(per_unit libstdc++-fill-drain 1000000)"
read -r ring_steady _ <<<"$(per_unit ring-steady-1000 1000000)"
read -r ring_fill _ <<<"$(per_unit ring-fill-drain 1000000)"
read -r life _ <<<"$(per_unit life-cycle 2000)"
read -r floor _ <<<"$(per_unit floor 2000)"

ratio() { awk -v a="$1" -v b="$2" -v f="$3" 'BEGIN { printf f, a / b }'; }

echo "build: $(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' build/bench/CMakeCache.txt)," \
    "$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' build/bench/CMakeCache.txt) (the bench preset)"
printf '%-34s %8s %13s %10s %12s\n' "instructions" "queue" "of it memset" "libstdc++" "ring buffer"
printf '%-34s %8s %13s %10s %12s\n' "per steady push+pop, length 1000" "$queue_steady" \
    "$queue_steady_fill" "$deque_steady" "$ring_steady"
printf '%-34s %8s %13s %10s %12s\n' "per steady push+pop, length 1M" "$queue_steady_long" \
    "$queue_steady_long_fill" "-" "-"
printf '%-34s %8s %13s %10s %12s\n' "per item of fill then drain (1M)" "$queue_fill" \
    "$queue_fill_fill" "$deque_fill" "$ring_fill"
cat <<'NOTE'
The queue zero-fills every block it takes (16 KiB for 4096 items). glibc's
memset does it with rep stosb, which valgrind's emulated CPU runs one byte
at a time: that alone counts about 4 instructions per item here, while the
real CPU clears a block in a few hundred cycles (about 0.1 ns per item).
NOTE
printf '\n%-34s %12s %12s %8s\n' "" "plug-in" "floor" "ratio"
printf '%-34s %12s %12s %8s\n' "per object life cycle" "$life" "$floor" "$(ratio "$life" "$floor" %.3f)"
