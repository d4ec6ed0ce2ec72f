#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test suite of the
# project (scripts/suites/*.sh, in order), each build and ctest run with
# ATTRPLUG_JOBS jobs (every core by default). Ends with one line of counts:
# "N passed, M failed, K skipped".
set -uo pipefail
cd "$(dirname "$0")/.."
# ATTRPLUG_JOBS checked once, before anything is installed or built.
source scripts/lib.sh
export ATTRPLUG_JOBS

# Outside CI a machine that cannot install everything still runs the suites
# it can; those that lack a tool say so and are listed at the end.
if ! scripts/install-deps.sh; then
    [ -z "${CI:-}" ] || exit 1
    echo "install-deps failed: suites whose tools are missing will be skipped"
fi
mkdir -p build
export ATTRPLUG_COUNTS ATTRPLUG_SKIPS
ATTRPLUG_COUNTS=$(mktemp)
ATTRPLUG_SKIPS=$(mktemp)
trap 'rm -f "$ATTRPLUG_COUNTS" "$ATTRPLUG_SKIPS"' EXIT

failed_suites=()
for suite in scripts/suites/*.sh; do
    name=$(basename "$suite" .sh)
    echo "=== suite $name"
    if ! bash "$suite"; then
        failed_suites+=("$name")
        echo "=== suite $name FAILED"
    fi
done

passed=$(awk '{ p += $1 } END { print p + 0 }' "$ATTRPLUG_COUNTS")
failed=$(awk '{ f += $2 } END { print f + 0 }' "$ATTRPLUG_COUNTS")
# The tests ctest skipped, and each suite that was skipped whole (its tests were never
# counted) once.
skipped=$(awk '{ s += $3 } END { print s + 0 }' "$ATTRPLUG_COUNTS")
skipped=$((skipped + $(wc -l <"$ATTRPLUG_SKIPS")))
if [ ${#failed_suites[@]} -gt 0 ]; then
    echo "failed suites: ${failed_suites[*]}"
    [ "$failed" -gt 0 ] || failed=${#failed_suites[@]}
fi
if [ -s "$ATTRPLUG_SKIPS" ]; then
    echo "skipped suites:"
    sed 's/^/  /' "$ATTRPLUG_SKIPS"
fi
echo "$passed passed, $failed failed, $skipped skipped"
[ ${#failed_suites[@]} -eq 0 ]
