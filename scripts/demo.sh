#!/usr/bin/env bash
# The main job in one command: installs what is missing, builds the default
# preset, and lets the demo host attrhost show the example's parameters
# through the plug-in it loads at run time, and what a change would do to the
# file, without making it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --main
source scripts/lib.sh
mkdir -p build
configure_preset default || exit 1
cmake --build --preset default --target attrhost attrplug
attrhost=build/default/bin/attrhost
example=examples/parameters.ini

echo
echo "\$ $attrhost $example list"
"$attrhost" "$example" list
echo
echo "\$ $attrhost $example show --all"
"$attrhost" "$example" show --all
echo
echo "\$ $attrhost $example set PricingServer CurrentValue pricing2.example.internal --dry-run"
"$attrhost" "$example" set PricingServer CurrentValue pricing2.example.internal --dry-run
