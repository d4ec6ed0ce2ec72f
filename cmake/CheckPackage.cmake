# cmake -DCPACK=cpack -DCPACK_CONFIG=CPackConfig.cmake -DOUT_DIR=dir -DPACKAGE=name.zip
#       -DEXPECTED=list.txt -DCONFIG=debug -P CheckPackage.cmake
cmake_minimum_required(VERSION 3.25)
# Makes the package into OUT_DIR as `cpack` does, holds its files to the
# expected list (@CONFIG@ standing for the build type, in lower case), and
# unpacks it into OUT_DIR/unpacked for the checks and the host projects that
# use it.
include(${CMAKE_CURRENT_LIST_DIR}/BoundaryLists.cmake)

file(REMOVE_RECURSE ${OUT_DIR})
boundary_run(ignored ${CPACK} --config ${CPACK_CONFIG} -B ${OUT_DIR})
set(archive ${OUT_DIR}/${PACKAGE})

boundary_run(listing ${CMAKE_COMMAND} -E tar tf ${archive})
# Every file sits under one folder named as the archive (a file elsewhere
# keeps its whole name and fails the comparison); folders are left out.
string(REGEX REPLACE "\\.(zip|tar\\.gz)$" "" top "${PACKAGE}")
string(REPLACE "." "\\." top_regex "${top}")
boundary_matches(files "${listing}\n" "([^\n]*[^/\n])\n" "\\1")
list(TRANSFORM files REPLACE "^${top_regex}/" "")
list(SORT files)
boundary_read_expected(expected "${EXPECTED}")
string(REPLACE "@CONFIG@" "${CONFIG}" expected "${expected}")
boundary_expect_equal("${PACKAGE}: files" "${files}" "${expected}")

file(MAKE_DIRECTORY ${OUT_DIR}/unpacked)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${archive}
  WORKING_DIRECTORY ${OUT_DIR}/unpacked RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${archive}")
endif()
message(STATUS "${PACKAGE}: ${files}")
