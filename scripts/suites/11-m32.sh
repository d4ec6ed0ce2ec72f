# The whole native suite in the m32 preset.
source scripts/lib.sh
run_preset m32
