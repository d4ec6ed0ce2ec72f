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
  ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES
  DESTINATION ${ATTRPLUG_DOC_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${ATTRPLUG_DOC_DIR}/docs
  FILES_MATCHING PATTERN "*.md")
# The example hosts, C and C++, which build from the unpacked package.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/hosts DESTINATION ${ATTRPLUG_DOC_DIR}/examples)

# The release's date, from its entry in the changelog, which must have one: the
# changelog and the version cannot drift apart.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ATTRPLUG_RELEASE_HEADING
     REGEX "^## ${PROJECT_VERSION} \\([0-9]+-[0-9]+-[0-9]+\\)$")
if(NOT ATTRPLUG_RELEASE_HEADING)
  message(FATAL_ERROR "CHANGELOG.md has no entry \"## ${PROJECT_VERSION} (YYYY-MM-DD)\"")
endif()
string(REGEX REPLACE "^.*\\((.*)\\)$" "\\1" ATTRPLUG_RELEASE_DATE "${ATTRPLUG_RELEASE_HEADING}")

# On Unix the documentation folder also holds what a Debian system expects there: the
# copyright in Debian's machine-readable form, and a changelog in Debian's own format
# that points to CHANGELOG.md, compressed.
set(ATTRPLUG_DEB_MAINTAINER "the attrplug authors <attrplug@example.org>" CACHE STRING
    "Who the Debian package names as its maintainer: a host team that ships it sets its own")
if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${ATTRPLUG_DOC_DIR})
  include(AttrplugDebianChangelog)
  attrplug_debian_changelog(${PROJECT_BINARY_DIR}/changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${ATTRPLUG_DOC_DIR})
endif()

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
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Parameter customization plug-in and its host libraries")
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

# The Debian package of the release build: the same install tree under /usr, with
# the dependencies dpkg-shlibdeps finds, a shlibs file for the two libraries with
# versioned sonames (the host libraries have no version to name), and the loader's
# cache refreshed by dpkg's trigger rather than by scripts of its own.
option(ATTRPLUG_DEB "Also make a Debian package (the release preset)" OFF)
if(ATTRPLUG_DEB AND NOT WIN32)
  list(APPEND CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ATTRPLUG_DEB_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(control ${PROJECT_BINARY_DIR}/debian-control)
  file(WRITE ${control}/shlibs
       "libattrplug ${PROJECT_VERSION_MAJOR} attrplug (>= ${PROJECT_VERSION})\n"
       "libsettingsfile ${PROJECT_VERSION_MAJOR} attrplug (>= ${PROJECT_VERSION})\n")
  file(WRITE ${control}/triggers "activate-noawait ldconfig\n")
  # cpack would otherwise write scripts that run ldconfig themselves.
  foreach(script postinst postrm)
    file(WRITE ${control}/${script}
         "#!/bin/sh\n# The loader's cache is refreshed by dpkg's ldconfig trigger (triggers).\nset -e\n")
    file(CHMOD ${control}/${script} FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${control}/shlibs ${control}/triggers
      ${control}/postinst ${control}/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "attrplug is a plug-in that a host application's parameterization engine
loads into its own process: it hands out one customization object per
parameter. This package holds the plug-in, its host libraries memhub,
settingsbook and portkit, the settings-file library, their headers, CMake
and pkg-config files, and the demo host attrhost with its manual page and
bash completion.")
  # The name dpkg gives it: attrplug_VERSION_ARCHITECTURE.deb.
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE ATTRPLUG_DEB_ARCHITECTURE
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(ATTRPLUG_DEB_FILE ${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}_${ATTRPLUG_DEB_ARCHITECTURE}.deb)
  set(CPACK_DEBIAN_FILE_NAME ${ATTRPLUG_DEB_FILE})
endif()
# The Linux libraries and attrhost ship without their symbol tables and the
# debug information a build may have.
if(NOT MSVC)
  set(CPACK_STRIP_FILES ON)
endif()
# Each package describes itself (PackageSbom.cmake, attrplug.spdx.json in its
# documentation folder), and SHA256SUMS beside the packages covers them
# (PackageSums.cmake).
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageSbom.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageSums.cmake)
set(CPACK_ATTRPLUG_DOC_DIR ${ATTRPLUG_DOC_DIR})
set(CPACK_ATTRPLUG_RELEASE_DATE ${ATTRPLUG_RELEASE_DATE})
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE CPACK_ATTRPLUG_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
# Set where attrhost is built, by this build (tools/attrhost) or, for the zip, by
# MinGW (MingwAttrhost.cmake).
get_property(attrhost_json_version GLOBAL PROPERTY ATTRHOST_JSON_VERSION)
if(attrhost_json_version)
  set(CPACK_ATTRPLUG_BUILT_IN "nlohmann/json|${attrhost_json_version}|MIT|Copyright (c) 2013-2022 Niels Lohmann|https://github.com/nlohmann/json|${CMAKE_INSTALL_BINDIR}/attrhost${CMAKE_EXECUTABLE_SUFFIX}")
endif()
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_ATTRPLUG_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackCommitTime.cmake)
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)

# The MSI of the same files (packaging/attrplug.wxs, made by Debian's wixl):
# `cmake --build --preset windows-msvc-release --target msi` packs the zip,
# unpacks it and writes attrplug-VERSION-win32.msi beside it, with its line in
# the SHA256SUMS there.
if(MSVC)
  find_program(ATTRPLUG_WIXL NAMES wixl REQUIRED)
  find_program(ATTRPLUG_WIXL_HEAT NAMES wixl-heat REQUIRED)
  set(staging ${CMAKE_BINARY_DIR}/msi-staging)
  add_custom_target(msi
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${staging}
    COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake -B ${staging}
    COMMAND ${CMAKE_COMMAND} -E chdir ${staging} ${CMAKE_COMMAND} -E tar xf ${ATTRPLUG_PACKAGE_FILE}
    COMMAND ${CMAKE_COMMAND} -DROOT=${staging}/${ATTRPLUG_PACKAGE_NAME}
            -DOUT=${CMAKE_BINARY_DIR}/${ATTRPLUG_PACKAGE_NAME}.msi -DVERSION=${PROJECT_VERSION}
            "-DMANUFACTURER=${CPACK_PACKAGE_VENDOR}"
            -DWXS=${PROJECT_SOURCE_DIR}/packaging/attrplug.wxs -DWIXL=${ATTRPLUG_WIXL}
            -DWIXL_HEAT=${ATTRPLUG_WIXL_HEAT} -P ${PROJECT_SOURCE_DIR}/cmake/MakeMsi.cmake
    COMMAND ${CMAKE_COMMAND} -DCPACK_PACKAGE_DIRECTORY=${CMAKE_BINARY_DIR}
            -DCPACK_PACKAGE_FILES=${CMAKE_BINARY_DIR}/${ATTRPLUG_PACKAGE_NAME}.msi
            -P ${PROJECT_SOURCE_DIR}/cmake/PackageSums.cmake
    VERBATIM)
endif()
