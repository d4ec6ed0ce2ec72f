# attrplug_warnings(<target>): the project's warning set; errors unless ATTRPLUG_WERROR is off.
function(attrplug_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
    if(ATTRPLUG_WERROR)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(ATTRPLUG_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

# attrplug_shared_library(<target>): a shared library that exports only what it marks,
# named exactly lib<target>.so (soname the same) or <target>.dll (with a version
# resource, AttrplugVersionResource.cmake). attrplug_versioned_library gives a Linux
# library of our own a versioned soname.
function(attrplug_shared_library target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    PREFIX "${CMAKE_SHARED_LIBRARY_PREFIX}")
  if(WIN32)
    # MinGW would call it lib<target>.dll; the host loads <target>.dll.
    set_target_properties(${target} PROPERTIES PREFIX "")
    attrplug_version_resource(${target})
  endif()
  attrplug_warnings(${target})
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT ATTRPLUG_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  attrplug_shipped_layout(${target})
endfunction()

# attrplug_shipped_layout(<target>): on Linux, a library or program that ships
# is built where the installed tree keeps it (lib/, bin/ of the build folder)
# with the search path it ships with, relative to itself ($ORIGIN). Paths of
# the build folder would have to be rewritten at install, and CMake pads the
# ones it rewrites with an empty entry, which the loader takes for the working
# folder: whoever writes there would choose the code that runs.
function(attrplug_shipped_layout target)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set_target_properties(${target} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR}
      RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_BINDIR}
      BUILD_WITH_INSTALL_RPATH ON)
  endif()
endfunction()

# attrplug_versioned_library(<target> <version script>): a Linux library that is ours, not
# a stand-in for one of the host's, carries the release's major version in its soname
# (lib<target>.so.1, the file lib<target>.so.1.1.0, and lib<target>.so linked to it for
# whoever links or loads it by its plain name), and versions its symbols by the script.
function(attrplug_versioned_library target script)
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
  endif()
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  target_link_options(${target} PRIVATE -Wl,--version-script=${script})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
