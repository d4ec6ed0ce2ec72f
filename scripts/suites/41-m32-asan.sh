# The whole native suite in the 32-bit layout under AddressSanitizer and UndefinedBehaviorSanitizer.
source scripts/lib.sh
run_preset m32-asan
