# The MSVC ABI for 32-bit Windows: clang-cl and lld-link, with neither the
# Microsoft SDK nor its runtime. Everything a DLL needs from a runtime (its
# entry point, the global heap, memset...) comes from platform/win32_msvc.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

include(${CMAKE_CURRENT_LIST_DIR}/../AttrplugLlvm.cmake)

set(CMAKE_C_COMPILER clang-cl-${ATTRPLUG_LLVM_VERSION})
set(CMAKE_CXX_COMPILER clang-cl-${ATTRPLUG_LLVM_VERSION})
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_CXX_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_LINKER lld-link-${ATTRPLUG_LLVM_VERSION})
set(CMAKE_AR llvm-lib-${ATTRPLUG_LLVM_VERSION})
set(CMAKE_RC_COMPILER llvm-rc-${ATTRPLUG_LLVM_VERSION})
set(CMAKE_MT llvm-mt-${ATTRPLUG_LLVM_VERSION})

# With no runtime there is no _mainCRTStartup, so the compiler check cannot
# link a program: it builds a static library instead.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# CMake's defaults add /EHsc, /GR and /RTC1, which need the runtime's frame
# handler, type_info and run-time checks; the flags file replaces them.
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/windows-msvc-flags.cmake)

# No C++ library: the settings-file code, the tools and the GoogleTest suites
# stay out; the conformance host tests this build.
set(ATTRPLUG_HOSTED OFF CACHE BOOL "The target has a C++ standard library" FORCE)

include(${CMAKE_CURRENT_LIST_DIR}/windows-common.cmake)
