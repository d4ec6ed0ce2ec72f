# The LLVM release whose tools the builds and checks call by versioned name
# (clang-cl, lld-link, llvm-lib, llvm-rc, llvm-readobj...): its clang-cl is the
# first to leave its own command line out of the debug information
# (-gno-codeview-command-line), which names the folder it ran in. The clang
# presets of CMakePresets.json (clang++-N) name the same release. The Windows
# toolchain files include this file; scripts/lib.sh reads the line below.
set(ATTRPLUG_LLVM_VERSION 19)
# The formatter is pinned on its own: another release formats the same
# .clang-format differently, and moving it reformats the tree.
set(ATTRPLUG_CLANG_FORMAT_VERSION 14)
