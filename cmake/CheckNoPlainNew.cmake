# cmake -DNM=nm -DOBJECTS="a.o|b.o" -P CheckNoPlainNew.cmake
cmake_minimum_required(VERSION 3.25)
# No object file of the library refers to the plain (throwing) global
# operator new or new[]: the library takes global-heap blocks with the
# non-throwing forms only and tests their null. Where the MSVC-ABI DLL
# defines the plain forms itself, they stop the process when the heap has no
# block, which a caller of the library must never meet.
include(${CMAKE_CURRENT_LIST_DIR}/BoundaryLists.cmake)

# operator new(size_t) and operator new[](size_t), for a 32- or 64-bit
# size_t: the Itanium names, then the MSVC ones (32-bit).
set(plain_new "^(_Znw[jm]|_Zna[jm]|\\?\\?2@YAPAXI@Z|\\?\\?_U@YAPAXI@Z)$")

string(REPLACE "|" ";" objects "${OBJECTS}")
if(NOT objects)
  message(FATAL_ERROR "no object files given")
endif()
foreach(object ${objects})
  boundary_run(nm_out ${NM} --undefined-only --format=posix ${object})
  boundary_matches(undefined "${nm_out}" "([^ \n]+)[^\n]*" "\\1")
  foreach(symbol ${undefined})
    if(symbol MATCHES "${plain_new}")
      message(FATAL_ERROR "${object} calls the throwing global operator new: ${symbol}")
    endif()
  endforeach()
endforeach()
list(LENGTH objects n)
message(STATUS "${n} object files, none calls the throwing global operator new")
