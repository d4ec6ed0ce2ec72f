# What the boundary checks (CheckElfBoundary.cmake, CheckCoffBoundary.cmake)
# share: a tool's output made into a sorted list, the expected lists read from
# tests/boundary, and their comparison.

# Runs the command (the remaining arguments) and puts its output in `out`;
# a failed run fails the check.
function(boundary_run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE output RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    string(JOIN " " command ${ARGN})
    message(FATAL_ERROR "${command} failed")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

# The texts in `text` that match `regex`, each as `replace` makes it from
# the match, sorted.
function(boundary_matches out text regex replace)
  string(REGEX MATCHALL "${regex}" matches "${text}")
  set(items)
  foreach(match ${matches})
    string(REGEX REPLACE "${regex}" "${replace}" item "${match}")
    list(APPEND items "${item}")
  endforeach()
  list(SORT items)
  set(${out} ${items} PARENT_SCOPE)
endfunction()

# The lines of the files (joined, those starting with '#' left out), sorted.
function(boundary_read_expected out files)
  set(names)
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "^[^#]")
    list(APPEND names ${lines})
  endforeach()
  list(SORT names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# Fails the check unless the two sorted lists are equal, naming what is
# missing and what is there unexpectedly.
function(boundary_expect_equal what got expected)
  if(got STREQUAL expected)
    return()
  endif()
  set(missing ${expected})
  set(unexpected ${got})
  if(got)
    list(REMOVE_ITEM missing ${got})
  endif()
  if(expected)
    list(REMOVE_ITEM unexpected ${expected})
  endif()
  list(JOIN missing " " missing)
  list(JOIN unexpected " " unexpected)
  message(FATAL_ERROR "${what} differ\n  missing:    ${missing}\n  unexpected: ${unexpected}\n"
                      "  got:      ${got}\n  expected: ${expected}")
endfunction()
