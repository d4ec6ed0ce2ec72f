# The whole native suite in the default preset, then the Linux package as
# shipped (the release preset, optimised): every ELF file in it as a host
# team's scanner (checksec) sees it.
source scripts/lib.sh
status=0
run_preset default || status=1
if configure_preset release && cmake --build --preset release -j "$(nproc)" >build/release.build.log 2>&1 &&
    (cd build/release && cpack >../release.cpack.log 2>&1); then
    unpacked=build/release/hardening-check
    rm -rf "$unpacked" && mkdir -p "$unpacked" &&
        tar -xzf build/release/attrplug-*.tar.gz -C "$unpacked"
    files=$(find "$unpacked" -type f \( -name '*.so' -o -path '*/bin/*' \) | sort | paste -sd '|')
    cmake "-DFILES=$files" -DCHECKSEC=checksec -DOPTIMISED=ON -P cmake/CheckElfHardening.cmake ||
        status=1
else
    cat build/release.build.log build/release.cpack.log 2>/dev/null
    status=1
fi
exit $status
