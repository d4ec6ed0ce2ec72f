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

string(REGEX MATCHALL "Name: [^\n]+\n  RVA: 0x[0-9A-F]+" entries "${readobj_out}")
string(REGEX REPLACE "Name: ([^\n]+)\n  RVA: (0x[0-9A-F]+)" "\\1 \\2" entries "${entries}")
boundary_expect_own_addresses("${DLL}" "${entries}")

boundary_run(objdump_out ${OBJDUMP} -p ${DLL})
boundary_matches(imported "${objdump_out}" "DLL Name: ([^\n]+)" "\\1")
string(TOLOWER "${imported}" imported)
list(SORT imported)
boundary_read_expected(expected_imports "${EXPECTED_IMPORTS}")
boundary_expect_equal("${DLL}: imported DLLs" "${imported}" "${expected_imports}")
message(STATUS "${DLL}\n  exports: ${exported}\n  imports: ${imported}")
