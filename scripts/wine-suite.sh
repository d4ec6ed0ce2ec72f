# scripts/wine-suite.sh - sourced by the Windows suites: needs, Wine set-up, the run.
# Uses run_preset from scripts/lib.sh.

# require_tools <suite> <tool>...: 0 when every tool is there. When one is
# missing it says which and why, and returns 1 (skip the suite); under CI
# (CI set) a missing tool is a failure instead, and it returns 2.
require_tools() {
    local suite=$1
    shift
    local missing=()
    for tool in "$@"; do
        if [ "$tool" = wine32 ]; then
            # The 32-bit loader (package wine32:i386); `wine` alone may be 64-bit only.
            # ATTRPLUG_WINE32_LOADER names it where it is not where Debian puts it.
            [ -x "${ATTRPLUG_WINE32_LOADER:-/usr/lib/wine/wine}" ] || missing+=("wine32")
        else
            command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local why="missing ${missing[*]} (scripts/packages.txt installs them: run as root)"
    if [ -n "${CI:-}" ]; then
        echo "=== suite $suite FAILED: $why; CI never skips it" >&2
        return 2
    fi
    echo "=== suite $suite SKIPPED: $why"
    [ -n "${ATTRPLUG_SKIPS:-}" ] && echo "$suite: $why" >>"$ATTRPLUG_SKIPS"
    return 1
}

# run_windows_preset <preset>: a Wine prefix in the preset's build folder
# with a persistent server, warmed up before ctest starts and stopped after
# it (and at exit, should the suite end early).
run_windows_preset() {
    local preset=$1
    local prefix="$PWD/build/$preset/wineprefix"
    source scripts/wine-env.sh "$prefix"
    mkdir -p "$prefix"
    wineserver -p || return 1
    trap 'wineserver -k 2>/dev/null || true' EXIT
    # Creating the prefix takes seconds; every test would wait for it otherwise.
    if ! wineboot -i </dev/null >/dev/null 2>&1; then
        echo "wineboot failed in $prefix" >&2
        wineserver -k
        return 1
    fi
    touch "$prefix/.attrplug-ready" # what scripts/wine-run.sh looks for
    local status=0
    run_preset "$preset" || status=1
    wineserver -k 2>/dev/null
    trap - EXIT
    return $status
}
