# The MSVC-ABI DLLs (clang-cl, lld-link): COFF checks and the conformance host under Wine.
source scripts/lib.sh
source scripts/wine-suite.sh
require_tools 30-windows-msvc wine wine32 wineserver wineboot clang-cl-14 lld-link llvm-dlltool \
    llvm-lib-14 llvm-readobj-14 llvm-objdump
case $? in 0) ;; 1) exit 0 ;; *) exit 1 ;; esac
# Debug, and the optimised DLLs as shipped (the optimiser may call runtime
# routines the debug build never does).
status=0
run_windows_preset windows-msvc || status=1
run_windows_preset windows-msvc-release || status=1
exit $status
