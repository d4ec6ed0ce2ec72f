# The fuzz targets: each replays its committed seed corpus, then fuzzes for a
# bounded time (ATTRPLUG_FUZZ_SECONDS, 25 s by default; the targets run side
# by side). An input that crashes, leaks or differs from the model is kept in
# build/fuzz/fuzz/artifacts/.
source scripts/lib.sh
run_preset fuzz
