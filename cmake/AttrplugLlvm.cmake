# The LLVM release whose tools the builds and checks call by versioned name
# (clang-cl, llvm-lib, llvm-rc, llvm-readobj, clang-format...). The Windows
# toolchain files include this file; scripts/lib.sh reads the line below.
set(ATTRPLUG_LLVM_VERSION 14)
