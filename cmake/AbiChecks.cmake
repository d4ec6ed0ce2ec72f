# The abi.* tests: each shipped library against its 1.0.0 baseline in
# tests/abi (CheckAbi.cmake), in the release builds (release,
# windows-msvc-release), whose libraries are the ones that ship. The target
# abi-baselines rewrites the baselines from this build, for a deliberate
# change of the ABI; commit them with the change.
set(ATTRPLUG_ABI_DIR ${PROJECT_SOURCE_DIR}/tests/abi)
set(abi_update)

if(MSVC)
  find_program(ATTRPLUG_READOBJ NAMES llvm-readobj-${ATTRPLUG_LLVM_VERSION} REQUIRED)
  find_program(ATTRPLUG_PDBUTIL NAMES llvm-pdbutil-${ATTRPLUG_LLVM_VERSION} REQUIRED)
  # The classes and records a host sees: the parameter records, the object
  # with its bases and the class the plug-in makes of it, the exception
  # base; the records of the host libraries' control interfaces.
  set(abi_classes_attrplug ParamDescriptor ParamTypeInfo CParamExt CDovLlistEntryBase MNew
                           CParamCust CKelBaseException)
  set(abi_classes_memhub memhub_stats memhub_guard_stats memhub_event)
  set(abi_classes_settingsbook settingsbook_event)
  set(abi_classes_portkit portkit_event)
  foreach(dll attrplug memhub settingsbook portkit)
    list(JOIN abi_classes_${dll} "|" classes)
    set(command ${CMAKE_COMMAND} -DDLL=$<TARGET_FILE:${dll}> -DPDB=$<TARGET_PDB_FILE:${dll}>
                -DBASELINE=${ATTRPLUG_ABI_DIR}/coff-${dll}.txt -DREADOBJ=${ATTRPLUG_READOBJ}
                -DPDBUTIL=${ATTRPLUG_PDBUTIL} "-DCLASSES=${classes}")
    add_test(NAME abi.coff.${dll} COMMAND ${command} -P ${PROJECT_SOURCE_DIR}/cmake/CheckAbi.cmake)
    list(APPEND abi_update COMMAND ${command} -DUPDATE=ON
                           -P ${PROJECT_SOURCE_DIR}/cmake/CheckAbi.cmake)
  endforeach()
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  find_program(ATTRPLUG_ABIDW abidw REQUIRED)
  find_program(ATTRPLUG_ABIDIFF abidiff REQUIRED)
  # The host libraries have C interfaces, held to what their headers show;
  # the plug-in's objects are defined by its own sources.
  set(abi_headers ${PROJECT_SOURCE_DIR}/include)
  foreach(hostlib ${ATTRPLUG_HOSTLIBS})
    list(APPEND abi_headers ${PROJECT_SOURCE_DIR}/hostlibs/${hostlib}/include)
  endforeach()
  list(JOIN abi_headers "|" abi_headers)
  foreach(lib attrplug ${ATTRPLUG_HOSTLIBS})
    set(headers)
    if(NOT lib STREQUAL "attrplug")
      set(headers "-DHEADERS=${abi_headers}")
    endif()
    set(command ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${lib}>
                -DBASELINE=${ATTRPLUG_ABI_DIR}/elf-lib${lib}.abi -DABIDW=${ATTRPLUG_ABIDW}
                -DABIDIFF=${ATTRPLUG_ABIDIFF} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} ${headers})
    add_test(NAME abi.elf.${lib} COMMAND ${command} -P ${PROJECT_SOURCE_DIR}/cmake/CheckAbi.cmake)
    list(APPEND abi_update COMMAND ${command} -DUPDATE=ON
                           -P ${PROJECT_SOURCE_DIR}/cmake/CheckAbi.cmake)
  endforeach()
endif()

if(abi_update)
  add_custom_target(abi-baselines ${abi_update} VERBATIM)
endif()
