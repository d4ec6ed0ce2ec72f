# cmake -DDLL=x.dll -DPDB=x.pdb -DREADOBJ=... -DPDBUTIL=... [-DFUNCTIONS="f;C::g"]
#       -P CheckPdb.cmake
cmake_minimum_required(VERSION 3.25)
# The DLL's debug directory names its PDB by file name alone, with the PDB's
# own GUID and age (what a debugger matches), and the PDB holds the
# procedures of FUNCTIONS, by their names in the source.
include(${CMAKE_CURRENT_LIST_DIR}/BoundaryLists.cmake)

boundary_run(directory ${READOBJ} --coff-debug-directory ${DLL})
get_filename_component(pdb_name ${PDB} NAME)
if(NOT directory MATCHES "PDBFileName: ${pdb_name}\n")
  message(FATAL_ERROR "${DLL}: the debug directory does not name ${pdb_name}\n${directory}")
endif()
string(REGEX MATCH "PDBGUID: {([0-9A-F-]+)}" ignored "${directory}")
set(guid "${CMAKE_MATCH_1}")
string(LENGTH "${guid}" length)
if(NOT length EQUAL 36)
  message(FATAL_ERROR "${DLL}: no PDB GUID in the debug directory\n${directory}")
endif()
string(REGEX MATCH "PDBAge: ([0-9]+)" ignored "${directory}")
set(age ${CMAKE_MATCH_1})

boundary_run(summary ${PDBUTIL} dump -summary ${PDB})
if(NOT summary MATCHES "GUID: {${guid}}" OR NOT summary MATCHES "Age: ${age}\n")
  message(FATAL_ERROR "${PDB} is not the PDB of ${DLL} (GUID {${guid}}, age ${age})\n${summary}")
endif()

if(FUNCTIONS)
  boundary_run(symbols ${PDBUTIL} dump -symbols ${PDB})
  foreach(function ${FUNCTIONS})
    string(REGEX MATCH "S_[GL]PROC32 \\[size = [0-9]+\\] `${function}`" found "${symbols}")
    if(NOT found)
      message(FATAL_ERROR "${PDB}: no procedure ${function}")
    endif()
  endforeach()
endif()
message(STATUS "${DLL}: ${pdb_name} {${guid}} age ${age}; ${FUNCTIONS}")
