# cmake -DSTRACE=strace -DTREE=dir -DFOLDERS=a|b -P CheckTriesNoBuildPath.cmake
cmake_minimum_required(VERSION 3.25)
# An installed tree (TREE, copied away from FOLDERS, the source and build folders) whose
# plug-in is missing: attrhost says so, and no call it makes to the system names a file
# or folder under FOLDERS. A path of the build it only looked at could, on the machine it
# runs on, be made to hold a library of someone else's.
string(RANDOM LENGTH 8 suffix)
set(scratch "/tmp")
if(DEFINED ENV{TMPDIR})
  set(scratch "$ENV{TMPDIR}")
endif()
set(work ${scratch}/attrplug-tries-no-build-path.${suffix})
file(MAKE_DIRECTORY ${work})
file(COPY ${TREE}/ DESTINATION ${work}/tree)
file(GLOB plugins ${work}/tree/*/libattrplug.so)
file(REMOVE ${plugins})
file(COPY ${CMAKE_CURRENT_LIST_DIR}/../examples/parameters.ini DESTINATION ${work})
execute_process(
  COMMAND ${STRACE} -f -qq -e trace=%file -o ${work}/calls ${work}/tree/bin/attrhost
          parameters.ini list
  WORKING_DIRECTORY ${work} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
file(READ ${work}/calls calls)
file(REMOVE_RECURSE ${work})
if(NOT calls MATCHES "execve")
  message(FATAL_ERROR "strace recorded nothing (status ${result}):\n${err}")
endif()
if(NOT err MATCHES "cannot load the plug-in ${work}/tree/bin/libattrplug.so")
  message(FATAL_ERROR "attrhost without its plug-in (status ${result}):\n${out}${err}")
endif()
string(REPLACE "|" ";" folders "${FOLDERS}")
set(failures "")
foreach(folder ${folders})
  string(REGEX MATCHALL "[^\n]*\"${folder}[/\"][^\n]*" hits "${calls}")
  foreach(hit ${hits})
    string(APPEND failures "\n  ${hit}")
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "the installed attrhost looked into this build:${failures}")
endif()
message(STATUS "attrhost without its plug-in: ${err}")
