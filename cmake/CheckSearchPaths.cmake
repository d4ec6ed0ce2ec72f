# cmake -DREADELF=readelf (-DFILES=a|b|... | -DROOT=dir) -DKIND=build|installed -P CheckSearchPaths.cmake
cmake_minimum_required(VERSION 3.25)
# Every entry of each ELF file's RUNPATH or RPATH: a folder relative to the
# file itself ($ORIGIN), or in the build tree an absolute folder of the build.
# An empty entry is the working folder and a relative one is resolved against
# it, so either would let whoever writes there choose the code that runs.
include(${CMAKE_CURRENT_LIST_DIR}/BoundaryLists.cmake)

# ROOT: every program and shared library under it (an ELF file that is no object file),
# but for the package checks' folder: the other checks make and remove files there while
# this one runs, and check the package's own files themselves.
if(DEFINED ROOT)
  file(GLOB_RECURSE candidates LIST_DIRECTORIES false ${ROOT}/*)
  set(FILES "")
  foreach(file ${candidates})
    file(RELATIVE_PATH name ${ROOT} ${file})
    if(name MATCHES "^package-check/|(^|/)CMakeFiles/|\\.(o|a|cmake|txt|log|ninja|json|h|cpp|ini)$")
      continue()
    endif()
    file(READ ${file} magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      string(APPEND FILES "|${file}")
    endif()
  endforeach()
endif()
string(REPLACE "|" ";" files "${FILES}")
set(failures "")
foreach(file ${files})
  boundary_run(dynamic ${READELF} -d ${file})
  string(REGEX MATCHALL "\\((RUNPATH|RPATH)\\)[^\n]*\\[[^]\n]*\\]" entries "${dynamic}")
  foreach(entry ${entries})
    string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" path "${entry}")
    # A list of one empty entry is one entry still.
    string(REPLACE ":" ";" folders "${path}")
    if(path STREQUAL "" OR path MATCHES "^:|:$|::")
      string(APPEND failures "\n  ${file}: an empty entry in [${path}]")
    endif()
    foreach(folder ${folders})
      if(KIND STREQUAL "installed" AND NOT folder MATCHES "^\\$ORIGIN(/|$)")
        string(APPEND failures "\n  ${file}: ${folder} is not under $ORIGIN")
      elseif(KIND STREQUAL "build" AND NOT folder MATCHES "^(/|\\$ORIGIN(/|$))")
        string(APPEND failures "\n  ${file}: ${folder} is neither absolute nor under $ORIGIN")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "search paths that reach beyond the tree:${failures}")
endif()
list(LENGTH files count)
message(STATUS "${count} files, every search path ${KIND}-safe")
