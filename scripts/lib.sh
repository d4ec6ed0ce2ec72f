# scripts/lib.sh - shared by the suites (and, for configure_preset, the other
# scripts): build a preset and run its tests, counting them.
# The counts go to $ATTRPLUG_COUNTS (one "passed failed skipped" line per ctest run).

# How many jobs a build or a ctest run takes at once: ATTRPLUG_JOBS, every core by default.
ATTRPLUG_JOBS=${ATTRPLUG_JOBS:-$(nproc)}
if ! [[ $ATTRPLUG_JOBS =~ ^[1-9][0-9]*$ ]]; then
    echo "ATTRPLUG_JOBS must be a whole number of jobs, 1 or more, not '$ATTRPLUG_JOBS'" >&2
    exit 2
fi

# The LLVM release of the versioned tools (clang-cl-N, llvm-readobj-N...), as CMake has it.
ATTRPLUG_LLVM_VERSION=$(sed -n 's/^set(ATTRPLUG_LLVM_VERSION \([0-9]*\))$/\1/p' \
    "$(dirname "${BASH_SOURCE[0]}")/../cmake/AttrplugLlvm.cmake")

# configure_preset <preset>: cmake --preset, its output kept in
# build/<preset>.configure.log and shown when it fails.
configure_preset() {
    cmake --preset "$1" >"build/$1.configure.log" 2>&1 ||
        { cat "build/$1.configure.log"; return 1; }
}

# run_preset <preset> [ctest arguments...]
run_preset() {
    local preset=$1
    shift
    configure_preset "$preset" || return 1
    cmake --build --preset "$preset" -j "$ATTRPLUG_JOBS" || return 1
    run_ctest "$preset" --preset "$preset" "$@"
}

# run_ctest <label> [ctest arguments...]: ctest, with its counts recorded. A test ctest
# skipped (a GoogleTest case that called GTEST_SKIP, a disabled test) is counted apart, never
# as passed: ctest counts a skipped test among those that did not fail, and leaves a disabled
# one out of its total; both are listed under "The following tests did not run".
run_ctest() {
    local label=$1
    shift
    local log="build/$label.ctest.log"
    local status=0
    ctest -j "$ATTRPLUG_JOBS" "$@" 2>&1 | tee "$log" || status=1
    [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
    local line total failed skipped disabled
    line=$(grep -E 'tests? failed out of [0-9]+' "$log" | tail -1 || true)
    if [ -z "$line" ]; then
        echo "0 1 0" >>"$ATTRPLUG_COUNTS"
        return 1
    fi
    failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
    read -r skipped disabled < <(did_not_run "$log")
    echo "$((total - failed - skipped)) $failed $((skipped + disabled))" >>"$ATTRPLUG_COUNTS"
    return $status
}

# did_not_run <ctest log>: "skipped disabled", the tests of ctest's list of those that did not
# run, by the reason it gives ("Skipped", "Disabled"). A test that could not start is listed
# there as "Not Run" too, and again among the failed, which count it.
did_not_run() {
    awk '/^The following tests did not run:/ { listed = 1; next }
         listed && !/^[ \t]+[0-9]+ - / { listed = 0 }
         listed && /\(Skipped\)$/ { skipped++ }
         listed && /\(Disabled\)$/ { disabled++ }
         END { print skipped + 0, disabled + 0 }' "$1"
}

# check <name> <command>...: one check of a suite, counted as a test is; its output goes to
# $check_logs/<name>.log and is shown when it fails. check_counts records the suite's
# checks with the counts.
checks_passed=0 checks_failed=0
check() {
    local name=$1
    shift
    if "$@" >"$check_logs/$name.log" 2>&1; then
        echo "passed: $name"
        checks_passed=$((checks_passed + 1))
    else
        echo "FAILED: $name"
        cat "$check_logs/$name.log"
        checks_failed=$((checks_failed + 1))
    fi
}
check_counts() {
    echo "$checks_passed $checks_failed 0" >>"${ATTRPLUG_COUNTS:-/dev/null}"
}

# cpack_variable <build folder> <name>: what the build's CPackConfig.cmake sets the variable to.
cpack_variable() { sed -n "s/^set($2 \"\\(.*\\)\")\$/\\1/p" "$1/CPackConfig.cmake"; }

# sums_cover <folder> <file>...: SHA256SUMS in the folder holds the right checksum of each
# file, and of nothing else.
sums_cover() {
    local folder=$1
    shift
    (cd "$folder" && sha256sum --strict -c SHA256SUMS) &&
        [ "$(cut -d ' ' -f 3 "$folder/SHA256SUMS")" = "$(printf '%s\n' "$@" | sort)" ]
}

# second_checkout <folder>: the tree as it is here (the commit, then what is changed and not
# yet committed) checked out again in <folder>, a fresh clone: the same sources in another
# folder, to build them there and compare.
second_checkout() {
    local folder=$1
    rm -rf "$folder"
    git clone --quiet --shared --no-checkout . "$folder" &&
        git -C "$folder" checkout --quiet --detach "$(git rev-parse HEAD)" || return 1
    git diff --binary HEAD | git -C "$folder" apply --allow-empty --binary || return 1
    git ls-files -z --others --exclude-standard | xargs -0r cp --parents -t "$folder"
}

# same_files <folder> <other folder> <file>...: 0 when each file is byte for byte the same
# in both folders; those that differ, or are missing, are named.
same_files() {
    local one=$1 other=$2
    shift 2
    local status=0
    for file in "$@"; do
        if ! cmp -s "$one/$file" "$other/$file"; then
            echo "$file differs between $one and $other" >&2
            status=1
        fi
    done
    [ $status -eq 0 ] && echo "$# files the same in $one and $other"
    return $status
}
