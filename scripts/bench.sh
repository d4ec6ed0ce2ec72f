#!/usr/bin/env bash
# Builds the benchmarks and runs them: the plug-in's queue against libstdc++'s
# and libc++'s std::deque and a ring buffer, then an object's life cycle
# against its floor.
#
# The queue is measured in four builds, each a program of its own that
# states its compiler, flags and strict aliasing above its table:
#   build/bench        the bench preset: clang, -O3, 64-bit
#   build/bench-O2     the same at -O2
#   build/bench-i686   clang -m32 -O2 -fno-strict-aliasing -fno-pic: the rules
#                      the shipped 32-bit MSVC-ABI DLL is compiled under
#                      (clang-cl /O2 assumes no strict aliasing, and a DLL's
#                      code is not position-independent); for the queue's
#                      loops clang-cl makes the same instructions
#   build/bench-msvc   the windows-msvc-release preset: the queue built by
#                      clang-cl with the shipped DLL's flags, beside the ring
#                      buffer (that build has no std::deque), under Wine;
#                      left out, with a line saying so, without clang-cl-N
#                      or wine
# Each program runs every contender in interleaved rounds, with each
# contender's object at every 8-byte placement in a cache line in turn, and
# prints the queue's speed over each peer as the median of the ratios of all
# rounds and placements with their quartiles, so one run on a busy machine
# gives a stable table, and the queue at each placement.
#
# No host ever puts an item into an object's queue: its figures guard against
# regressions and are no target. The life cycle, which every host runs,
# drives the shared plug-in beside its floor in the same way, in the bench
# preset.
# The life cycle also runs through the bench preset's plug-in beside one built
# without the hardening flags (build/bench-plain), each loaded with its own
# host libraries. Where the code falls in a cache line moves that comparison
# as much as the flags do, so the pair is built again with 16, 32, ... 112
# bytes of padding ahead of every library's code (build/bench-oN,
# build/bench-plain-oN): both builds' hot functions visit each 16-byte start
# in a 128-byte pair of lines, whatever the hardening shifts them by, and the
# figure pools the eight offsets. It runs twice, with each pair's hardened
# build loaded first and then its plain one.
# Then attrhost on settings files of every size and shape beside git config -f
# and Python's configparser, whole processes in interleaved rounds.
# Arguments go to the queue benchmark (--rounds N, --items N).
# Instruction counts, which no other load disturbs: scripts/callgrind.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
source scripts/wine-suite.sh
mkdir -p build

# build PRESET DIR TARGET [cmake arguments...]: configures PRESET into build/DIR
# with those settings and builds TARGET there; the logs stay beside the folder
# and are shown when a step fails.
build() {
    local preset=$1 dir=$2 target=$3
    shift 3
    cmake --preset "$preset" -B "build/$dir" "$@" >"build/$dir.configure.log" 2>&1 ||
        { cat "build/$dir.configure.log"; exit 1; }
    cmake --build "build/$dir" -j "$(nproc)" --target "$target" >"build/$dir.build.log" 2>&1 ||
        { cat "build/$dir.build.log"; exit 1; }
}

build bench bench all
build bench bench-O2 attrplug_queue_bench -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
build bench bench-i686 attrplug_queue_bench -DCMAKE_CXX_FLAGS="-m32 -fno-strict-aliasing -fno-pic" \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_EXE_LINKER_FLAGS="-no-pie" \
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF

for dir in bench bench-O2 bench-i686; do
    "build/$dir/bench/attrplug_queue_bench" "$@"
    echo
done
if require_tools bench "clang-cl-$ATTRPLUG_LLVM_VERSION" wine wine32 >/dev/null; then
    build windows-msvc-release bench-msvc attrplug_queue_bench_msvc
    scripts/wine-run.sh "$PWD/build/bench-msvc/wineprefix" \
        build/bench-msvc/bin/attrplug_queue_bench_msvc.exe
else
    echo "the MSVC-ABI build's queue is left out: it needs clang-cl-$ATTRPLUG_LLVM_VERSION and a 32-bit wine"
fi
echo
build/bench/bench/attrplug_lifecycle_bench
# What the hardening costs: the same life cycle through a plug-in (and host
# libraries) built without it, at each offset.
build bench bench-plain attrplug -DATTRPLUG_HARDEN=OFF
pairs=(build/bench/lib/libattrplug.so build/bench-plain/lib/libattrplug.so)
for offset in 16 32 48 64 80 96 112; do
    build bench "bench-o$offset" attrplug "-DATTRPLUG_BENCH_CODE_OFFSET=$offset"
    build bench "bench-plain-o$offset" attrplug -DATTRPLUG_HARDEN=OFF \
        "-DATTRPLUG_BENCH_CODE_OFFSET=$offset"
    pairs+=("build/bench-o$offset/lib/libattrplug.so" "build/bench-plain-o$offset/lib/libattrplug.so")
done
for plain_first in 0 1; do
    echo
    build/bench/bench/attrplug_hardening_bench "${pairs[@]}" --rounds 201 --cycles 1000 \
        --plain-first "$plain_first"
done
echo
# attrhost on large settings files beside git config -f (and, for list, Python's configparser).
build/bench/bench/settings_vs_git_bench
echo
build/bench/bench/settings_load_bench
