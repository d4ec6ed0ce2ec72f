# The whole native suite with plain char unsigned, as some hosts' compilers have it.
source scripts/lib.sh
run_preset unsigned-char
