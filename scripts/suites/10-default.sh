# The whole native suite in the default preset.
source scripts/lib.sh
run_preset default
