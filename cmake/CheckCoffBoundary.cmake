# cmake -DDLL=x.dll -DEXPECTED_EXPORTS="a.txt;b.txt" -DEXPECTED_IMPORTS=c.txt
#       -DREADOBJ=... -DOBJDUMP=... -P CheckCoffBoundary.cmake
cmake_minimum_required(VERSION 3.25)
# A DLL exports exactly the names of the expected lists (joined) and imports
# from exactly the DLLs of the import list (letter case aside, as the loader);
# no two exports share an address.
include(${CMAKE_CURRENT_LIST_DIR}/BoundaryLists.cmake)

boundary_run(readobj_out ${READOBJ} --coff-exports ${DLL})
boundary_matches(exported "${readobj_out}" "Name: ([^\n]+)" "\\1")
boundary_read_expected(expected "${EXPECTED_EXPORTS}")
boundary_expect_equal("${DLL}: exports" "${exported}" "${expected}")

# Every export has an address of its own: two names at one address (the
# linker folding identical code) make a crash stack name the wrong function.
# Only the Itanium ABI's complete and base forms of one constructor or
# destructor (C1/C2, D1/D2) are one function by design.
string(REGEX MATCHALL "Name: [^\n]+\n  RVA: 0x[0-9A-F]+" entries "${readobj_out}")
set(shared)
foreach(entry ${entries})
  string(REGEX REPLACE "Name: ([^\n]+)\n  RVA: (0x[0-9A-F]+)" "\\1;\\2" entry "${entry}")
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
  message(FATAL_ERROR "${DLL}: exports share an address\n  ${shared}")
endif()

boundary_run(objdump_out ${OBJDUMP} -p ${DLL})
boundary_matches(imported "${objdump_out}" "DLL Name: ([^\n]+)" "\\1")
string(TOLOWER "${imported}" imported)
list(SORT imported)
boundary_read_expected(expected_imports "${EXPECTED_IMPORTS}")
boundary_expect_equal("${DLL}: imported DLLs" "${imported}" "${expected_imports}")
message(STATUS "${DLL}\n  exports: ${exported}\n  imports: ${imported}")
