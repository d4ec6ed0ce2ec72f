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
# The DLLs and import libraries that ship, built once more in another folder: the same
# commit makes the same bytes wherever it is built, PDBs too.
again=build/windows-msvc-release-again
shipped=(attrplug memhub portkit settingsbook)
files=(src/attrplug.lib)
for name in "${shipped[@]}"; do
    files+=("bin/$name.dll" "bin/$name.pdb")
    [ "$name" = attrplug ] || files+=("hostlibs/$name.lib")
done
{ cmake --preset windows-msvc-release -B "$again" >"$again.configure.log" 2>&1 ||
    { cat "$again.configure.log"; false; }; } &&
    cmake --build "$again" -j "$(nproc)" --target "${shipped[@]}" &&
    same_files build/windows-msvc-release "$again" "${files[@]}" || status=1
# The package to ship, in the build folder (its tests checked a copy of it), its time
# stamps the commit's.
commit_time_stamps
cpack --preset windows-msvc-release >build/windows-msvc-release.cpack.log 2>&1 ||
    { cat build/windows-msvc-release.cpack.log; status=1; }
exit $status
