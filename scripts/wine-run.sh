#!/usr/bin/env bash
# scripts/wine-run.sh PREFIX PROGRAM [ARGS...] - ctest's emulator for the
# Windows builds: runs PROGRAM under Wine in PREFIX and passes on its status.
# The suites create the prefix and keep a wineserver running; run alone (a
# plain ctest), the first call creates the prefix, under a lock, so that
# tests started in parallel do not all do it at once.
set -uo pipefail
source "$(dirname "$0")/wine-env.sh" "$1"
shift
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    (
        flock 9
        [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
    ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
