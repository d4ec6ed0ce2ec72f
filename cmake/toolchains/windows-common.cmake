# What both Windows toolchains share (included by windows-msvc.cmake and
# windows-mingw.cmake).

# The loader finds a program's DLLs beside it.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# ctest runs the Windows programs under Wine, in a prefix of this build.
get_filename_component(ATTRPLUG_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../../scripts/wine-run.sh ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ATTRPLUG_WINE_RUN} ${CMAKE_BINARY_DIR}/wineprefix)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages of the build machine (its CMake configs in /usr) are not for this target.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
