#!/usr/bin/env bash
# scripts/wine-run.sh PREFIX PROGRAM [ARGS...] - ctest's emulator for the
# Windows builds: runs PROGRAM under Wine in PREFIX and passes on its status.
# The suites create the prefix and keep a wineserver running; run alone (a
# plain ctest), the first call creates the prefix, under a lock, so that
# tests started in parallel do not all do it at once.
set -uo pipefail
source "$(dirname "$0")/wine-env.sh" "$1"
shift
# The marker, not the registry files: a persistent wineserver writes those
# only when it stops.
if [ ! -f "$WINEPREFIX/.attrplug-ready" ]; then
    mkdir -p "$WINEPREFIX"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.attrplug-ready" ]; then
            wineboot -i </dev/null >/dev/null 2>&1 && touch "$WINEPREFIX/.attrplug-ready"
        fi
    ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
