#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test suite of the
# project (scripts/suites/*.sh, in order). Ends with one line of counts.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh || exit 1
mkdir -p build
export ATTRPLUG_COUNTS
ATTRPLUG_COUNTS=$(mktemp)
trap 'rm -f "$ATTRPLUG_COUNTS"' EXIT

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
if [ ${#failed_suites[@]} -gt 0 ]; then
    echo "failed suites: ${failed_suites[*]}"
    [ "$failed" -gt 0 ] || failed=${#failed_suites[@]}
fi
echo "$passed passed, $failed failed"
[ ${#failed_suites[@]} -eq 0 ]
