# Checks of the tree and of the built boundary, run by ctest beside the unit tests.

# The checks of the tree itself run in the native builds; a cross build
# checks what it built (the COFF checks at the end).
if(NOT CMAKE_CROSSCOMPILING)
find_program(ATTRPLUG_CLANG_FORMAT NAMES clang-format-14 clang-format)
add_test(NAME check.format
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DCLANG_FORMAT=${ATTRPLUG_CLANG_FORMAT} -P ${PROJECT_SOURCE_DIR}/cmake/CheckFormat.cmake)

# Every library source must compile where no C++ library exists: the
# MSVC-ABI target, checked for syntax only.
find_program(ATTRPLUG_CLANG_CL NAMES clang-cl-14 clang-cl)
foreach(source ${ATTRPLUG_SOURCES})
  file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR}/src ${source})
  add_test(NAME check.freestanding.${name}
    COMMAND ${ATTRPLUG_CLANG_CL} --target=i686-pc-windows-msvc /Zs /X /std:c++17 /W4 /WX
            /DATTRPLUG_BUILDING /I${PROJECT_SOURCE_DIR}/include /I${PROJECT_SOURCE_DIR}/src
            -- ${source})
endforeach()
endif()

# The library never calls the throwing global operator new (the MSVC-ABI
# DLL's own stops the process rather than return null).
add_test(NAME check.no-plain-new
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:attrplug>,|>"
          -P ${PROJECT_SOURCE_DIR}/cmake/CheckNoPlainNew.cmake)

# What the ELF libraries export and need. Sanitizer runtimes add symbols of
# their own, so only the uninstrumented builds are held to the list.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT ATTRPLUG_SANITIZE)
  add_test(NAME check.boundary
    COMMAND ${CMAKE_COMMAND} -DPLUGIN=$<TARGET_FILE:attrplug>
            -DEXPECTED_DIR=${PROJECT_SOURCE_DIR}/tests/boundary
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckElfBoundary.cmake)
endif()

# The installed package, used by a small host project through find_package.
if(NOT CMAKE_CROSSCOMPILING)
  set(consumer_flags "${CMAKE_CXX_FLAGS}")
  if(ATTRPLUG_SANITIZE)
    string(APPEND consumer_flags " -fsanitize=${ATTRPLUG_SANITIZE}")
  endif()
  set(install_dir ${CMAKE_BINARY_DIR}/package-check/install)
  add_test(NAME check.package.install
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${install_dir})
  set_tests_properties(check.package.install PROPERTIES FIXTURES_SETUP package)
  add_test(NAME check.package.consumer
    COMMAND ${CMAKE_CTEST_COMMAND}
            --build-and-test ${PROJECT_SOURCE_DIR}/tests/consumer
                             ${CMAKE_BINARY_DIR}/package-check/consumer
            --build-generator ${CMAKE_GENERATOR}
            --build-options -DCMAKE_PREFIX_PATH=${install_dir}
                            -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
                            "-DCMAKE_CXX_FLAGS=${consumer_flags}"
            --test-command consumer)
  set_tests_properties(check.package.consumer PROPERTIES FIXTURES_REQUIRED package)
endif()

# What each Windows DLL exports and which DLLs it imports, against the lists
# in tests/boundary (coff-<dll>-exports.txt, and coff-<dll>-hosted-exports.txt
# where a C++ library exists; coff-<dll>-<abi>-imports.txt).
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  find_program(ATTRPLUG_READOBJ NAMES llvm-readobj-14 llvm-readobj REQUIRED)
  find_program(ATTRPLUG_OBJDUMP NAMES llvm-objdump-14 llvm-objdump REQUIRED)
  if(MSVC)
    set(abi msvc)
  else()
    set(abi mingw)
  endif()
  set(boundary ${PROJECT_SOURCE_DIR}/tests/boundary)
  foreach(dll attrplug memhub settingsbook portkit)
    set(exports ${boundary}/coff-${dll}-exports.txt)
    if(ATTRPLUG_HOSTED AND EXISTS ${boundary}/coff-${dll}-hosted-exports.txt)
      list(APPEND exports ${boundary}/coff-${dll}-hosted-exports.txt)
    endif()
    if(dll STREQUAL "attrplug")
      # The exported exception base, in this ABI's mangling.
      list(APPEND exports ${boundary}/coff-attrplug-exception-${abi}-exports.txt)
    endif()
    add_test(NAME check.coff.${dll}
      COMMAND ${CMAKE_COMMAND} -DDLL=$<TARGET_FILE:${dll}> "-DEXPECTED_EXPORTS=${exports}"
              -DEXPECTED_IMPORTS=${boundary}/coff-${dll}-${abi}-imports.txt
              -DREADOBJ=${ATTRPLUG_READOBJ} -DOBJDUMP=${ATTRPLUG_OBJDUMP}
              -P ${PROJECT_SOURCE_DIR}/cmake/CheckCoffBoundary.cmake)
  endforeach()
endif()
