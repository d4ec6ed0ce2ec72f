#!/usr/bin/env bash
# Installs, on Debian and as root, whatever the project needs and is missing:
# with --main only what the main job needs (scripts/packages-main.txt), else
# also what every test suite needs (scripts/packages.txt).
set -euo pipefail
cd "$(dirname "$0")/.."

lists=(scripts/packages-main.txt)
[ "${1:-}" = --main ] || lists+=(scripts/packages.txt)
mapfile -t packages < <(cat "${lists[@]}" | grep -v '^\s*#' | sed '/^\s*$/d')
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
echo "install-deps: installing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing packages and not root; install them or run as root" >&2
    exit 1
fi
if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
    dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
