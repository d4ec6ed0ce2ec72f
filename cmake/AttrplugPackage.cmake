# Installs the plug-in, the host libraries and their headers, and the CMake
# package that find_package(attrplug) reads.
include(CMakePackageConfigHelpers)

install(TARGETS attrplug memhub settingsbook portkit attrplug_headers
  EXPORT attrplugTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/attrplug
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
foreach(hostlib memhub settingsbook portkit)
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
