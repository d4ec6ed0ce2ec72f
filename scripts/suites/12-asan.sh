# The whole native suite in the asan preset.
source scripts/lib.sh
run_preset asan
