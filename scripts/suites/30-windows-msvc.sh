# The MSVC-ABI DLLs (clang-cl, lld-link): COFF checks and the conformance host under Wine.
source scripts/lib.sh
source scripts/wine-suite.sh
require_tools 30-windows-msvc wine wineserver wineboot clang-cl-14 lld-link llvm-dlltool \
    llvm-lib-14 llvm-readobj-14 llvm-objdump
case $? in 0) ;; 1) exit 0 ;; *) exit 1 ;; esac
run_windows_preset windows-msvc
