# cmake -DLIB=libx.so -DBASELINE=elf-x.abi -DABIDW=... -DABIDIFF=... -DSOURCE_DIR=...
#       [-DHEADERS="dir|dir"] [-DUPDATE=ON] -P CheckAbi.cmake
# cmake -DDLL=x.dll -DPDB=x.pdb -DBASELINE=coff-x.txt -DREADOBJ=... -DPDBUTIL=...
#       [-DCLASSES="A|B"] [-DUPDATE=ON] -P CheckAbi.cmake
cmake_minimum_required(VERSION 3.25)
# A library's ABI is the one of its baseline in tests/abi: a moved virtual, a
# changed record or a dropped export fails, and so does an addition, which
# must come with its baseline. UPDATE=ON writes the baseline from the library
# instead (a deliberate change: commit the new baseline with it).
# An ELF library is compared by abidiff with the abidw dump of the release;
# a DLL's exports, imports and class layouts (CoffAbi.cmake) as text.
include(${CMAKE_CURRENT_LIST_DIR}/BoundaryLists.cmake)

if(LIB)
  # No source locations or build folders: the dump is the same wherever built.
  set(abidw_flags --no-show-locs --no-comp-dir-path --no-corpus-path --type-id-style hash)
  # A library with a C interface is its exported functions as its public
  # headers (HEADERS) show them: a type they only declare, such as an opaque
  # handle, is left out, and so is what the library's sources see of the C
  # and C++ libraries.
  string(REPLACE "|" ";" headers "${HEADERS}")
  foreach(dir ${headers})
    list(APPEND abidw_flags --headers-dir ${dir})
  endforeach()
  if(headers)
    list(APPEND abidw_flags --exported-interfaces-only --drop-private-types)
  endif()
  if(UPDATE)
    boundary_run(dump ${ABIDW} ${abidw_flags} ${LIB})
    # The translation units keep their paths in the tree (abidiff ignores them).
    string(REPLACE "${SOURCE_DIR}/" "" dump "${dump}")
    file(WRITE ${BASELINE} "${dump}")
    message(STATUS "wrote ${BASELINE}")
    return()
  endif()
  # A library's suppressions (tests/abi/<lib>.suppr) leave out what the host never sees.
  get_filename_component(baseline_dir ${BASELINE} DIRECTORY)
  get_filename_component(baseline_name ${BASELINE} NAME)
  string(REGEX REPLACE "^elf-(.*)\\.abi$" "\\1.suppr" suppressions ${baseline_name})
  set(suppressions ${baseline_dir}/${suppressions})
  set(abidiff_flags --no-show-locs)
  if(EXISTS ${suppressions})
    list(APPEND abidiff_flags --suppressions ${suppressions})
  endif()
  execute_process(COMMAND ${ABIDIFF} ${abidiff_flags} ${BASELINE} ${LIB}
                  OUTPUT_VARIABLE report ERROR_VARIABLE report RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${LIB}: its ABI differs from ${BASELINE} (abidiff status ${result})\n"
                        "${report}")
  endif()
  message(STATUS "${LIB}: the ABI of ${BASELINE}")
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/CoffAbi.cmake)
get_filename_component(dll_name ${DLL} NAME)
coff_abi_exports(exports ${READOBJ} ${PDBUTIL} ${DLL} ${PDB})
coff_abi_imports(imports ${READOBJ} ${DLL})
string(REPLACE "|" ";" classes "${CLASSES}")
coff_abi_layouts(layouts ${PDBUTIL} ${PDB} "${classes}")
list(JOIN exports "\n" exports)
list(JOIN imports "\n" imports)
list(JOIN layouts "\n" layouts)
set(text "# ${dll_name}: the exports, imports and layouts a host relies on.\n"
         "# Written by cmake --build --preset windows-msvc-release --target abi-baselines.\n"
         "${exports}\n${imports}\n${layouts}\n")
string(JOIN "" text ${text})

if(UPDATE)
  file(WRITE ${BASELINE} "${text}")
  message(STATUS "wrote ${BASELINE}")
  return()
endif()
file(READ ${BASELINE} expected)
if(NOT text STREQUAL expected)
  get_filename_component(got ${BASELINE} NAME)
  set(got ${CMAKE_CURRENT_BINARY_DIR}/${got})
  file(WRITE ${got} "${text}")
  execute_process(COMMAND diff -u ${BASELINE} ${got} OUTPUT_VARIABLE difference)
  message(FATAL_ERROR "${DLL}: its ABI differs from ${BASELINE}\n${difference}")
endif()
message(STATUS "${DLL}: the ABI of ${BASELINE}")
