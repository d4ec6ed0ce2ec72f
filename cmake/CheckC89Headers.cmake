# cmake -DCC=cc -DSOURCE_DIR=... -DWORK_DIR=... -DCXX_HEADERS="a/b.h|c/d.h"
#       -P CheckC89Headers.cmake
cmake_minimum_required(VERSION 3.25)
# Every public header but those of CXX_HEADERS (the object interface and the
# exception base, which only C++ can use) compiles on its own as strict C89,
# so a C host of any age can include it.
file(GLOB headers RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/include/attrplug/*.h ${SOURCE_DIR}/include/attrplug/host/*.h
     ${SOURCE_DIR}/hostlibs/*/include/*/*.h)
file(GLOB include_dirs LIST_DIRECTORIES true ${SOURCE_DIR}/hostlibs/*/include)
set(flags -std=c89 -pedantic-errors -Wall -Wextra -Werror -fsyntax-only
          -I${SOURCE_DIR}/include)
foreach(dir ${include_dirs})
  list(APPEND flags -I${dir})
endforeach()

string(REPLACE "|" ";" cxx_headers "${CXX_HEADERS}")
file(MAKE_DIRECTORY ${WORK_DIR})
set(checked)
set(failed)
foreach(header ${headers})
  string(REGEX REPLACE "^(include|hostlibs/[^/]+/include)/" "" name ${header})
  if(name IN_LIST cxx_headers)
    continue()
  endif()
  string(MAKE_C_IDENTIFIER ${name} id)
  # The declaration keeps a header of macros alone from an empty unit.
  file(WRITE ${WORK_DIR}/${id}.c "#include \"${name}\"\ntypedef int ${id}_included;\n")
  execute_process(COMMAND ${CC} ${flags} ${WORK_DIR}/${id}.c
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    list(APPEND failed "${name}:\n${output}")
  endif()
  list(APPEND checked ${name})
endforeach()
if(NOT checked)
  message(FATAL_ERROR "no C header found under ${SOURCE_DIR}")
endif()
if(failed)
  list(JOIN failed "\n" failed)
  message(FATAL_ERROR "headers that do not compile as C89:\n${failed}")
endif()
message(STATUS "C89: ${checked}")
