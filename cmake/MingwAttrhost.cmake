# attrhost.exe for the MSVC-ABI build and its zip. This build has no C++
# library, and attrhost and settingsfile need one: MinGW builds them from the
# same sources, in a build folder of their own (attrhost-mingw/), optimised,
# stripped, with no time stamp in the headers (the same sources make the same
# bytes), with its runtime linked in (the toolchain file's -static), and
# they are put in bin/ beside this build's DLLs. The program needs no DLL of
# its own compiler: the host libraries it imports are plain C, so the
# MSVC-ABI memhub.dll and settingsbook.dll serve it, and it calls the
# MSVC-ABI plug-in's objects by slot of their table, which it tells from the
# plug-in's exports.
include(ExternalProject)

find_program(ATTRPLUG_MINGW_CXX NAMES i686-w64-mingw32-g++-posix REQUIRED)
# The headers that build compiles attrhost with; the zip's description names
# their version as the Linux package's does.
include(AttrhostJson)
if(NOT ATTRHOST_JSON_INCLUDE)
  message(FATAL_ERROR "attrhost.exe for the zip needs nlohmann/json.hpp (nlohmann-json3-dev)")
endif()
set(ATTRPLUG_MINGW_DIR ${CMAKE_BINARY_DIR}/attrhost-mingw)
# What ships from that build; the rest of it (its own DLLs) stays there.
set(ATTRPLUG_MINGW_FILES ${CMAKE_BINARY_DIR}/bin/attrhost.exe
    ${CMAKE_BINARY_DIR}/bin/settingsfile.dll)

ExternalProject_Add(attrhost_mingw
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${ATTRPLUG_MINGW_DIR}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchains/windows-mingw.cmake
             -DCMAKE_BUILD_TYPE=Release
             "-DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s -Wl,--no-insert-timestamp"
             "-DCMAKE_SHARED_LINKER_FLAGS_RELEASE=-s -Wl,--no-insert-timestamp"
             -DATTRPLUG_TESTS=OFF -DATTRPLUG_BENCH=OFF
             -DATTRPLUG_INSTALL=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target attrhost
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy <BINARY_DIR>/bin/attrhost.exe
                  <BINARY_DIR>/bin/settingsfile.dll ${CMAKE_BINARY_DIR}/bin
  # Its sources are this tree's: every build asks its ninja what changed.
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${ATTRPLUG_MINGW_FILES})

install(PROGRAMS ${ATTRPLUG_MINGW_FILES} DESTINATION ${CMAKE_INSTALL_BINDIR})
# The example settings file, for a first run.
install(FILES ${PROJECT_SOURCE_DIR}/examples/parameters.ini DESTINATION examples)
