# The MSVC-ABI DLLs (clang-cl, lld-link): COFF, version-resource and PDB
# checks on the packaged DLLs, the conformance host and the host projects
# built against the package (consumer.*) under Wine.
source scripts/lib.sh
source scripts/wine-suite.sh
require_tools 30-windows-msvc wine wine32 wineserver wineboot "clang-cl-$ATTRPLUG_LLVM_VERSION" "lld-link-$ATTRPLUG_LLVM_VERSION" \
    "llvm-dlltool-$ATTRPLUG_LLVM_VERSION" "llvm-lib-$ATTRPLUG_LLVM_VERSION" "llvm-rc-$ATTRPLUG_LLVM_VERSION" "llvm-readobj-$ATTRPLUG_LLVM_VERSION" \
    "llvm-objdump-$ATTRPLUG_LLVM_VERSION" "llvm-pdbutil-$ATTRPLUG_LLVM_VERSION"
case $? in 0) ;; 1) exit 0 ;; *) exit 1 ;; esac
# Debug, and the optimised DLLs as shipped (the optimiser may call runtime
# routines the debug build never does).
status=0
run_windows_preset windows-msvc || status=1
run_windows_preset windows-msvc-release || status=1
# The package to ship, in the build folder (its tests checked a copy of it); no time stamp is
# given, so the package's own default, the commit's time, is what is checked below.
unset SOURCE_DATE_EPOCH
build=build/windows-msvc-release
package=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
cpack --preset windows-msvc-release >"$build.cpack.log" 2>&1 ||
    { cat "$build.cpack.log"; status=1; }
# The same sources checked out again in a folder of another name and length, built and
# packed there (by someone of another umask and time zone): the DLLs, PDBs and import
# libraries that ship, and the zip, are the same bytes from either checkout.
checkout=build/msvc-second-checkout
shipped=(attrplug memhub portkit settingsbook)
files=(src/attrplug.lib)
for name in "${shipped[@]}"; do
    files+=("bin/$name.dll" "bin/$name.pdb")
    [ "$name" = attrplug ] || files+=("hostlibs/$name.lib")
done
files+=("$package.zip")
second_build() {
    second_checkout "$checkout" && cd "$checkout" && mkdir -p build &&
        configure_preset windows-msvc-release &&
        cmake --build --preset windows-msvc-release -j "$(nproc)" &&
        (umask 0002 && TZ=Pacific/Chatham cpack --preset windows-msvc-release) \
            >"$build.cpack.log" 2>&1 || { cat "$build.cpack.log" 2>/dev/null; return 1; }
}
(second_build) && same_files "$build" "$checkout/$build" "${files[@]}" || status=1
exit $status
