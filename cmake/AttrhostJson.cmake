# nlohmann/json, which attrhost is built with, in a cross build: it is headers
# only, so the MinGW build and the MSVC-ABI build (whose attrhost.exe MinGW
# builds) take the build machine's. Sets ATTRHOST_JSON_INCLUDE, the folder that
# holds nlohmann/json.hpp (NOTFOUND without it), and with it the global
# property ATTRHOST_JSON_VERSION, the version the packages' description names.
find_path(ATTRHOST_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
if(ATTRHOST_JSON_INCLUDE)
  # json.hpp includes the header that defines the version.
  file(STRINGS ${ATTRHOST_JSON_INCLUDE}/nlohmann/detail/abi_macros.hpp json_defines
       REGEX "^#define NLOHMANN_JSON_VERSION_(MAJOR|MINOR|PATCH) +[0-9]+")
  set(json_version "")
  foreach(part MAJOR MINOR PATCH)
    foreach(define ${json_defines})
      if(define MATCHES "^#define NLOHMANN_JSON_VERSION_${part} +([0-9]+)")
        list(APPEND json_version ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endforeach()
  list(LENGTH json_version parts)
  if(NOT parts EQUAL 3)
    message(FATAL_ERROR "no version of nlohmann/json in ${ATTRHOST_JSON_INCLUDE}/nlohmann")
  endif()
  list(JOIN json_version "." json_version)
  set_property(GLOBAL PROPERTY ATTRHOST_JSON_VERSION ${json_version})
endif()
