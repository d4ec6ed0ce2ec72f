# What the checks of the built and packaged files (cmake/Check*.cmake) share:
# a tool run whose failure fails the check, its output made into a sorted
# list, the expected lists read from tests/boundary, their comparison, and the
# exports' own addresses.

# `text` as a regular expression that matches it alone: a folder's name may
# hold any of the characters a regular expression gives a meaning to.
function(boundary_regex_quote out text)
  string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" quoted "${text}")
  set(${out} "${quoted}" PARENT_SCOPE)
endfunction()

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

# Fails the check when two of the exports in `entries` ("name address" each)
# share an address: the linker folding identical code makes a crash stack
# name the wrong function. Only the Itanium ABI's complete and base forms of
# one constructor or destructor (C1/C2, D1/D2) are one function by design.
function(boundary_expect_own_addresses what entries)
  set(shared)
  foreach(entry ${entries})
    string(REGEX REPLACE "^([^ ]+) ([^ ]+)$" "\\1;\\2" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry 1 address)
    string(REGEX REPLACE "^(_ZN.*[CD])[12](E.*)$" "\\1\\2" member "${name}")
    if(DEFINED owner_${address} AND NOT member_${address} STREQUAL member)
      list(APPEND shared "${owner_${address}} and ${name} at ${address}")
    endif()
    set(owner_${address} ${name})
    set(member_${address} ${member})
  endforeach()
  if(shared)
    list(JOIN shared "\n  " shared)
    message(FATAL_ERROR "${what}: exports share an address\n  ${shared}")
  endif()
endfunction()
