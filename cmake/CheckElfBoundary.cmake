# cmake -DPLUGIN=libattrplug.so -DEXPECTED_DIR=... -P CheckElfBoundary.cmake
cmake_minimum_required(VERSION 3.25)
# The plug-in defines exactly the expected dynamic symbols, each function at
# an address of its own, and needs the host libraries by name, and nothing
# else of ours.
include(${CMAKE_CURRENT_LIST_DIR}/BoundaryLists.cmake)

boundary_run(nm_out nm -D --defined-only --format=posix ${PLUGIN})
boundary_matches(exported "${nm_out}" "([^ \n]+)[^\n]*" "\\1")
boundary_read_expected(expected ${EXPECTED_DIR}/elf-exports.txt)
boundary_expect_equal("${PLUGIN}: exports" "${exported}" "${expected}")
# The object symbols (the exception base's type information and virtual
# table) have addresses of their own anyway; the functions are at stake.
boundary_matches(functions "${nm_out}" "([^ \n]+) [TtWw] ([0-9a-f]+)[^\n]*" "\\1 \\2")
boundary_expect_own_addresses("${PLUGIN}" "${functions}")

boundary_run(readelf_out readelf -d ${PLUGIN})
boundary_matches(needed "${readelf_out}" "Shared library: \\[([^]]+)\\]" "\\1")
foreach(hostlib libmemhub.so libsettingsbook.so libportkit.so)
  if(NOT hostlib IN_LIST needed)
    message(FATAL_ERROR "${PLUGIN} does not need ${hostlib}: ${needed}")
  endif()
endforeach()
# Anything else it needs must be the system's C and C++ runtime.
foreach(lib ${needed})
  if(NOT lib MATCHES "^(libmemhub|libsettingsbook|libportkit)\\.so$"
     AND NOT lib MATCHES "^(libc|libm|libgcc_s|libstdc\\+\\+|ld-linux.*)\\.so")
    message(FATAL_ERROR "${PLUGIN} needs ${lib}, which is neither a host library nor the runtime")
  endif()
endforeach()
message(STATUS "exports: ${exported}\nneeded: ${needed}")
