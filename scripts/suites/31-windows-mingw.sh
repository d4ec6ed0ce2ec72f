# The MinGW-w64 build: the whole GoogleTest suite and the COFF checks under Wine.
source scripts/lib.sh
source scripts/wine-suite.sh
require_tools 31-windows-mingw wine wine32 wineserver wineboot i686-w64-mingw32-g++-posix \
    "llvm-readobj-$ATTRPLUG_LLVM_VERSION" "llvm-objdump-$ATTRPLUG_LLVM_VERSION"
case $? in 0) ;; 1) exit 0 ;; *) exit 1 ;; esac
run_windows_preset windows-mingw
