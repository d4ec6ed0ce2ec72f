# Installs the plug-in, the host libraries and their headers, and the CMake
# package that find_package(attrplug) reads; `cpack` makes the archive a host
# team takes (attrplug-VERSION-win32.zip, attrplug-VERSION-Linux-x86_64.tar.gz).
include(CMakePackageConfigHelpers)

install(TARGETS attrplug ${ATTRPLUG_HOSTLIBS} attrplug_headers
  EXPORT attrplugTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(MSVC)
  # Each DLL's PDB beside it, where a debugger looks first.
  foreach(dll attrplug ${ATTRPLUG_HOSTLIBS})
    install(FILES $<TARGET_PDB_FILE:${dll}> DESTINATION ${CMAKE_INSTALL_BINDIR})
  endforeach()
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/attrplug
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
foreach(hostlib ${ATTRPLUG_HOSTLIBS})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/hostlibs/${hostlib}/include/${hostlib}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endforeach()

set(ATTRPLUG_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/attrplug)
install(EXPORT attrplugTargets NAMESPACE attrplug:: DESTINATION ${ATTRPLUG_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/attrplugConfig.cmake.in
  ${PROJECT_BINARY_DIR}/attrplugConfig.cmake INSTALL_DESTINATION ${ATTRPLUG_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/attrplugConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/attrplugConfig.cmake
  ${PROJECT_BINARY_DIR}/attrplugConfigVersion.cmake DESTINATION ${ATTRPLUG_CMAKE_DIR})

# A pkg-config file for each Linux library a host links, found relative to itself
# (pcfiledir) so that the tarball works from wherever it is unpacked. A host that
# loads the plug-in at run time takes only attrplug's --cflags.
if(NOT WIN32)
  set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  file(RELATIVE_PATH pc_prefix /root/${pc_dir} /root)
  string(REGEX REPLACE "/$" "" pc_prefix "${pc_prefix}")
  set(pc_description_attrplug "The parameter customization plug-in: its interface and library")
  set(pc_description_memhub "memhub, the plug-in's host library of memory, with its control interface")
  set(pc_description_settingsbook "settingsbook, the plug-in's host library of settings sections")
  set(pc_description_portkit "portkit, the plug-in's host library of string routines")
  set(pc_description_settingsfile "Settings files loaded into settingsbook sections and saved back")
  set(pc_requires_settingsfile settingsbook)
  foreach(pc_name attrplug ${ATTRPLUG_HOSTLIBS})
    set(pc_description ${pc_description_${pc_name}})
    set(pc_requires ${pc_requires_${pc_name}})
    configure_file(${PROJECT_SOURCE_DIR}/cmake/attrplug.pc.in
                   ${PROJECT_BINARY_DIR}/pkgconfig/${pc_name}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${pc_name}.pc DESTINATION ${pc_dir})
  endforeach()
endif()

# The README, the licence and the reference pages the README links to: at the
# top of a Windows package, in the documentation folder of a Unix
# installation.
if(WIN32)
  set(ATTRPLUG_DOC_DIR .)
else()
  set(ATTRPLUG_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${ATTRPLUG_DOC_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${ATTRPLUG_DOC_DIR}/docs
  FILES_MATCHING PATTERN "*.md")
# The example hosts, C and C++, which build from the unpacked package.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/hosts DESTINATION ${ATTRPLUG_DOC_DIR}/examples)

# The archive: a zip of the MSVC-ABI build (the DLLs to ship), a tarball on
# Linux. The name says what it holds.
if(MSVC)
  set(ATTRPLUG_PACKAGE_PLATFORM win32)
elseif(WIN32)
  set(ATTRPLUG_PACKAGE_PLATFORM win32-mingw)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ATTRPLUG_PACKAGE_PLATFORM ${CMAKE_SYSTEM_NAME}-i686)
else()
  set(ATTRPLUG_PACKAGE_PLATFORM ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_PACKAGE_NAME attrplug)
set(CPACK_PACKAGE_VENDOR "the attrplug authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "A parameter customization plug-in and its host libraries")
set(ATTRPLUG_PACKAGE_NAME attrplug-${PROJECT_VERSION}-${ATTRPLUG_PACKAGE_PLATFORM})
set(CPACK_PACKAGE_FILE_NAME ${ATTRPLUG_PACKAGE_NAME})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(ATTRPLUG_PACKAGE_FILE ${ATTRPLUG_PACKAGE_NAME}.zip)
else()
  set(CPACK_GENERATOR TGZ)
  set(ATTRPLUG_PACKAGE_FILE ${ATTRPLUG_PACKAGE_NAME}.tar.gz)
endif()
# The Linux libraries and attrhost ship without their symbol tables and the
# debug information a build may have.
if(NOT MSVC)
  set(CPACK_STRIP_FILES ON)
endif()
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_ATTRPLUG_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackCommitTime.cmake)
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
