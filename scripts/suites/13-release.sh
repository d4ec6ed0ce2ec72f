# The Linux libraries as they ship (release preset): the abi.* checks hold
# them to their baselines in tests/abi; then the tarball is made of them.
source scripts/lib.sh
status=0
run_preset release || status=1
cpack --preset release >build/release.cpack.log 2>&1 ||
    { cat build/release.cpack.log; status=1; }
exit $status
