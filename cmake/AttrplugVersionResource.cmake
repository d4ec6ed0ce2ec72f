# Every Windows DLL of the tree, and attrhost.exe, carries a version resource made from the
# project's version (llvm-rc in the MSVC-ABI build, windres in MinGW's), so a
# host team can tell which release a DLL came from (its file properties, or
# llvm-readobj --coff-resources).
if(NOT WIN32)
  return()
endif()
enable_language(RC)

# The copyright line of the licence, so that the two never disagree.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE ATTRPLUG_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
# Its holder is who makes the DLLs: the CompanyName.
string(REGEX REPLACE "^Copyright (\\(c\\) )?[0-9, -]+ " "" ATTRPLUG_COMPANY "${ATTRPLUG_COPYRIGHT}")

# What each DLL's FileDescription says.
set(ATTRPLUG_DESCRIPTION_attrplug "attrplug parameter customization plug-in")
set(ATTRPLUG_DESCRIPTION_memhub "attrplug host allocator library")
set(ATTRPLUG_DESCRIPTION_settingsbook "attrplug host settings-section library")
set(ATTRPLUG_DESCRIPTION_portkit "attrplug host string library")
set(ATTRPLUG_DESCRIPTION_settingsfile "attrplug settings-file library")
set(ATTRPLUG_DESCRIPTION_attrhost "attrplug settings-file host")

# attrplug_version_resource(<target>): gives the DLL or program of <target> its resource.
function(attrplug_version_resource target)
  set(ATTRPLUG_RC_TARGET ${target})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(ATTRPLUG_RC_FILE_NAME ${target}.exe)
    set(ATTRPLUG_RC_FILE_TYPE 0x1)
  else()
    set(ATTRPLUG_RC_FILE_NAME ${target}.dll)
    set(ATTRPLUG_RC_FILE_TYPE 0x2)
  endif()
  set(ATTRPLUG_RC_DESCRIPTION "${ATTRPLUG_DESCRIPTION_${target}}")
  if(NOT ATTRPLUG_RC_DESCRIPTION)
    message(FATAL_ERROR "attrplug_version_resource: no ATTRPLUG_DESCRIPTION_${target}")
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
