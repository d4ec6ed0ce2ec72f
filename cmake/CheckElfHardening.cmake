# cmake -DFILES="a.so|b" -DCHECKSEC=checksec -DOPTIMISED=ON|OFF -P CheckElfHardening.cmake
cmake_minimum_required(VERSION 3.25)
# What a host team's ELF scanner (checksec) looks for in each shipped file:
# full RELRO, a stack canary, NX, a position-independent program. checksec
# calls a file fortified only where it calls a checked routine, and a file
# whose calls all have sizes unknown at compile time has none; so in an
# optimised build at least one of the files must be, which shows the
# checked routines are in use.
string(REPLACE "|" ";" files "${FILES}")
set(faults)
set(fortified 0)
foreach(file ${files})
  execute_process(COMMAND ${CHECKSEC} --output=csv --file=${file}
                  OUTPUT_VARIABLE line RESULT_VARIABLE result)
  string(STRIP "${line}" line)
  # RELRO,Canary,NX,PIE,RPATH,RUNPATH,Symbols,FORTIFY,Fortified,Fortifiable,file
  string(REPLACE "," ";" fields "${line}")
  list(LENGTH fields count)
  if(NOT result EQUAL 0 OR count LESS 10)
    list(APPEND faults "${file}: checksec failed: ${line}")
    continue()
  endif()
  list(GET fields 0 relro)
  list(GET fields 1 canary)
  list(GET fields 2 nx)
  list(GET fields 3 pie)
  list(GET fields 7 fortify)
  foreach(check "relro;Full RELRO" "canary;Canary found" "nx;NX enabled")
    list(GET check 0 name)
    list(GET check 1 wanted)
    if(NOT "${${name}}" STREQUAL "${wanted}")
      list(APPEND faults "${file}: ${${name}} (wanted ${wanted})")
    endif()
  endforeach()
  if(NOT pie MATCHES "^(DSO|PIE enabled)$")
    list(APPEND faults "${file}: ${pie}")
  endif()
  if(fortify STREQUAL "Yes")
    math(EXPR fortified "${fortified} + 1")
  endif()
  message(STATUS "${line}")
endforeach()
if(OPTIMISED AND fortified EQUAL 0)
  list(APPEND faults "no file calls a checked routine (_FORTIFY_SOURCE)")
endif()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "${text}")
endif()
