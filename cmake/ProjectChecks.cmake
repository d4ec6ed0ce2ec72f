# Checks of the tree and of the built boundary, run by ctest beside the unit tests.
include(MissingTool) # ATTRPLUG_SKIP_PATTERN: a check whose tool is missing is skipped

# The checks of the tree itself run in the native builds; a cross build
# checks what it built (the COFF checks at the end).
if(NOT CMAKE_CROSSCOMPILING)
find_program(ATTRPLUG_CLANG_FORMAT NAMES clang-format-${ATTRPLUG_CLANG_FORMAT_VERSION})
add_test(NAME check.format
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DCLANG_FORMAT=${ATTRPLUG_CLANG_FORMAT} -P ${PROJECT_SOURCE_DIR}/cmake/CheckFormat.cmake)
set_tests_properties(check.format PROPERTIES SKIP_REGULAR_EXPRESSION "${ATTRPLUG_SKIP_PATTERN}")

# Every library source must compile where no C++ library exists: the
# MSVC-ABI target, checked for syntax only.
find_program(ATTRPLUG_CLANG_CL NAMES clang-cl-${ATTRPLUG_LLVM_VERSION})
if(NOT ATTRPLUG_CLANG_CL)
  add_test(NAME check.freestanding
    COMMAND ${CMAKE_COMMAND} -DTOOL=clang-cl-${ATTRPLUG_LLVM_VERSION}
            -P ${PROJECT_SOURCE_DIR}/cmake/MissingTool.cmake)
  set_tests_properties(check.freestanding PROPERTIES
    SKIP_REGULAR_EXPRESSION "${ATTRPLUG_SKIP_PATTERN}")
else()
  foreach(source ${ATTRPLUG_SOURCES})
    file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR}/src ${source})
    add_test(NAME check.freestanding.${name}
      COMMAND ${ATTRPLUG_CLANG_CL} --target=i686-pc-windows-msvc /Zs /X /std:c++17 /W4 /WX
              /DATTRPLUG_BUILDING /I${PROJECT_SOURCE_DIR}/include /I${PROJECT_SOURCE_DIR}/src
              -- ${source})
  endforeach()
endif()

# The headers a C host includes compile as C89 with the system's C compiler.
find_program(ATTRPLUG_C_COMPILER NAMES cc gcc clang REQUIRED)
add_test(NAME check.c89
  COMMAND ${CMAKE_COMMAND} -DCC=${ATTRPLUG_C_COMPILER} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/c89
          "-DCXX_HEADERS=attrplug/attrplug.h|attrplug/customization.h|attrplug/kel_base_exception.h"
          -P ${PROJECT_SOURCE_DIR}/cmake/CheckC89Headers.cmake)
endif()

# The library never calls the throwing global operator new (the MSVC-ABI
# DLL's own stops the process rather than return null).
add_test(NAME check.no-plain-new
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:attrplug_objects>,|>"
          -P ${PROJECT_SOURCE_DIR}/cmake/CheckNoPlainNew.cmake)

# What the ELF libraries export and need. Sanitizer runtimes add symbols of
# their own, so only the uninstrumented builds are held to the list.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT ATTRPLUG_SANITIZE)
  add_test(NAME check.boundary
    COMMAND ${CMAKE_COMMAND} -DPLUGIN=$<TARGET_FILE:attrplug>
            -DEXPECTED_DIR=${PROJECT_SOURCE_DIR}/tests/boundary
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckElfBoundary.cmake)
endif()

# The package as cpack makes it (the Linux libraries, or the MSVC-ABI DLLs
# that ship): exactly the files of its list in tests/boundary, unpacked for
# the checks and the host projects below.
set(ATTRPLUG_CHECK_PACKAGE OFF)
if(ATTRPLUG_INSTALL AND (NOT CMAKE_CROSSCOMPILING OR MSVC))
  set(ATTRPLUG_CHECK_PACKAGE ON)
  set(package_dir ${CMAKE_BINARY_DIR}/package-check/package)
  set(package_root ${package_dir}/unpacked/${ATTRPLUG_PACKAGE_NAME})
  if(MSVC)
    set(package_list package-win32.txt)
  else()
    set(package_list package-linux.txt)
    # The ELF files that ship, which the hardening and search-path checks read.
    set(shipped_elf_files ${package_root}/${CMAKE_INSTALL_BINDIR}/attrhost)
    foreach(lib attrplug ${ATTRPLUG_HOSTLIBS})
      list(APPEND shipped_elf_files ${package_root}/${CMAKE_INSTALL_LIBDIR}/lib${lib}.so)
    endforeach()
  endif()
  add_test(NAME check.package.archive
    COMMAND ${CMAKE_COMMAND} -DCPACK=${CMAKE_CPACK_COMMAND}
            -DCPACK_CONFIG=${CMAKE_BINARY_DIR}/CPackConfig.cmake -DOUT_DIR=${package_dir}
            -DPACKAGE=${ATTRPLUG_PACKAGE_FILE}
            -DEXPECTED=${PROJECT_SOURCE_DIR}/tests/boundary/${package_list}
            -DCONFIG=$<LOWER_CASE:$<CONFIG>> -P ${PROJECT_SOURCE_DIR}/cmake/CheckPackage.cmake)
  set_tests_properties(check.package.archive PROPERTIES FIXTURES_SETUP package)
endif()

# The hardening of the shipped ELF files, as checksec sees it. Sanitizer
# builds are left out: their runtimes bring code of their own.
if(ATTRPLUG_CHECK_PACKAGE AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND ATTRPLUG_HARDEN
   AND NOT ATTRPLUG_SANITIZE)
  # Found when the tests run, not needed to configure: the main job builds
  # without the checkers, and a missing one skips its test by name.
  find_program(ATTRPLUG_CHECKSEC NAMES checksec NO_CACHE)
  if(NOT ATTRPLUG_CHECKSEC)
    set(ATTRPLUG_CHECKSEC checksec)
  endif()
  add_test(NAME check.hardening
    COMMAND ${CMAKE_COMMAND} "-DFILES=$<JOIN:${shipped_elf_files},|>"
            -DCHECKSEC=${ATTRPLUG_CHECKSEC} -DOPTIMISED=$<NOT:$<CONFIG:Debug>>
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckElfHardening.cmake)
  set_tests_properties(check.hardening PROPERTIES FIXTURES_REQUIRED package
    SKIP_REGULAR_EXPRESSION "${ATTRPLUG_SKIP_PATTERN}")
endif()

# attrhost's manual page and bash completion held to the program's own --help: a command
# or option added to attrhost fails check.man-page until the page names it (python3 and
# groff, like checksec, are found when the test runs).
if(TARGET attrhost AND NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
  add_test(NAME check.man-page
    COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/package/check_man_page.py
            ${PROJECT_SOURCE_DIR}/tools/attrhost/attrhost.1 $<TARGET_FILE:attrhost>)
  add_test(NAME check.completion
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package/check_completion.sh $<TARGET_FILE:attrhost>
            ${PROJECT_SOURCE_DIR}/tools/attrhost/attrhost.bash-completion
            ${PROJECT_SOURCE_DIR}/examples/parameters.ini)
endif()

# The host project of tests/consumer, built on the package as a host team
# builds (the unpacked archive; the MinGW DLLs, which are not packaged, as
# cmake --install lays them out) with this build's compiler and flags, run
# bound by name and linked: consumer.build, consumer.load, consumer.link.
set(consumer_prefix)
if(ATTRPLUG_CHECK_PACKAGE)
  set(consumer_prefix ${package_root})
elseif(ATTRPLUG_INSTALL AND CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(consumer_prefix ${CMAKE_BINARY_DIR}/package-check/installed)
  add_test(NAME check.package.install
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${consumer_prefix}
            --config $<CONFIG>)
  set_tests_properties(check.package.install PROPERTIES FIXTURES_SETUP package)
endif()
if(consumer_prefix)
  set(consumer_dir ${CMAKE_BINARY_DIR}/package-check/consumer)
  # A host follows docs/abi.md: the objects carry no type information, so
  # UBSan's vptr check stays off.
  set(consumer_flags "${CMAKE_CXX_FLAGS}")
  if(ATTRPLUG_SANITIZE)
    string(APPEND consumer_flags " -fsanitize=${ATTRPLUG_SANITIZE} -fno-sanitize=vptr")
  endif()
  set(consumer_options -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DCMAKE_PREFIX_PATH=${consumer_prefix}
      # Found where it is, whatever root a cross toolchain searches under.
      -Dattrplug_DIR=${consumer_prefix}/${CMAKE_INSTALL_LIBDIR}/cmake/attrplug)
  if(CMAKE_CROSSCOMPILING)
    list(APPEND consumer_options -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
    set(consumer_bin ${consumer_dir}/bin)
  else()
    list(APPEND consumer_options -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
         "-DCMAKE_CXX_FLAGS=${consumer_flags}")
    set(consumer_bin ${consumer_dir})
  endif()
  set(consumer_command ${CMAKE_CTEST_COMMAND}
      --build-and-test ${PROJECT_SOURCE_DIR}/tests/consumer ${consumer_dir}
      --build-generator ${CMAKE_GENERATOR} --build-options ${consumer_options})
  if(MSVC)
    # What a C runtime would give its programs: this build's own pieces.
    get_target_property(platform_libs attrplug_platform INTERFACE_LINK_LIBRARIES)
    set(runtime_libs)
    foreach(lib ${platform_libs})
      if(TARGET ${lib})
        list(APPEND runtime_libs $<TARGET_FILE:${lib}>)
      else()
        list(APPEND runtime_libs ${lib})
      endif()
    endforeach()
    set(runtime_option "-DATTRPLUG_CONSUMER_RUNTIME=${runtime_libs}")
    add_test(NAME consumer.build COMMAND ${consumer_command} "${runtime_option}")
  else()
    add_test(NAME consumer.build COMMAND ${consumer_command})
  endif()
  set_tests_properties(consumer.build PROPERTIES
    FIXTURES_REQUIRED package FIXTURES_SETUP consumer)
  foreach(binding load link)
    add_test(NAME consumer.${binding}
      COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR}
              ${consumer_bin}/consumer_${binding}${CMAKE_EXECUTABLE_SUFFIX})
    set_tests_properties(consumer.${binding} PROPERTIES FIXTURES_REQUIRED consumer)
  endforeach()
endif()

# The example hosts as the package ships them (examples/hosts/c and cpp),
# built from the unpacked package and run: example.<language>.build,
# example.<language>. A build for the MSVC ABI gives them what a C runtime
# would (tests/examples/no_c_runtime.cmake).
if(ATTRPLUG_CHECK_PACKAGE)
  set(example_options ${consumer_options})
  if(MSVC)
    list(APPEND example_options
         -DCMAKE_PROJECT_INCLUDE=${PROJECT_SOURCE_DIR}/tests/examples/no_c_runtime.cmake)
  elseif(NOT CMAKE_CROSSCOMPILING)
    # The C compiler of this build's C++ compiler, with the same flags.
    string(REPLACE "clang++" "clang" c_compiler "${CMAKE_CXX_COMPILER}")
    string(REPLACE "g++" "gcc" c_compiler "${c_compiler}")
    list(APPEND example_options -DCMAKE_C_COMPILER=${c_compiler} "-DCMAKE_C_FLAGS=${consumer_flags}")
    if(ATTRPLUG_SANITIZE)
      # Instrumented C++ libraries need the sanitizer's C++ runtime, which a
      # C program's link leaves out.
      list(APPEND example_options
           "-DCMAKE_C_STANDARD_LIBRARIES=-fsanitize-link-c++-runtime -lstdc++")
    endif()
  endif()
  foreach(language c cpp)
    set(example_dir ${CMAKE_BINARY_DIR}/package-check/example-${language})
    set(example_command ${CMAKE_CTEST_COMMAND}
        --build-and-test ${package_root}/${ATTRPLUG_DOC_DIR}/examples/hosts/${language} ${example_dir}
        --build-generator ${CMAKE_GENERATOR} --build-options ${example_options})
    if(MSVC)
      add_test(NAME example.${language}.build COMMAND ${example_command} "${runtime_option}")
      set(example_bin ${example_dir}/bin)
    else()
      add_test(NAME example.${language}.build COMMAND ${example_command})
      set(example_bin ${example_dir})
    endif()
    set_tests_properties(example.${language}.build PROPERTIES
      FIXTURES_REQUIRED package FIXTURES_SETUP example-${language})
    add_test(NAME example.${language}
      COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR}
              ${example_bin}/example_${language}${CMAKE_EXECUTABLE_SUFFIX})
    set_tests_properties(example.${language} PROPERTIES FIXTURES_REQUIRED example-${language})
  endforeach()
endif()

# On Linux, tests/consumer-settingsfile: a host that names only
# attrplug::settingsfile (and links with --as-needed).
if(ATTRPLUG_CHECK_PACKAGE AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_test(NAME check.package.consumer-settingsfile
    COMMAND ${CMAKE_CTEST_COMMAND}
            --build-and-test ${PROJECT_SOURCE_DIR}/tests/consumer-settingsfile
                             ${CMAKE_BINARY_DIR}/package-check/consumer-settingsfile
            --build-generator ${CMAKE_GENERATOR}
            --build-options -DCMAKE_PREFIX_PATH=${package_root}
                            -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
                            "-DCMAKE_CXX_FLAGS=${consumer_flags}"
            --test-command consumer_settingsfile)
  set_tests_properties(check.package.consumer-settingsfile PROPERTIES FIXTURES_REQUIRED package)
endif()

# What the ELF files search for libraries, and what attrhost then tries, run
# from a folder where libraries of every name it needs are planted: in the
# build tree and from the package (where it also holds no path of this build).
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND TARGET attrhost)
  find_program(ATTRPLUG_READELF NAMES readelf REQUIRED)
  # Every program and library of the build: the test programs run here too.
  add_test(NAME check.search-paths.build
    COMMAND ${CMAKE_COMMAND} -DREADELF=${ATTRPLUG_READELF} -DKIND=build
            -DROOT=${CMAKE_BINARY_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/CheckSearchPaths.cmake)
  add_test(NAME check.planted-libraries.build
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:attrhost>
            -DWORK_DIR=${CMAKE_BINARY_DIR}/package-check/planted-build
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckPlantedLibraries.cmake)
  if(ATTRPLUG_CHECK_PACKAGE)
    add_test(NAME check.package.search-paths
      COMMAND ${CMAKE_COMMAND} -DREADELF=${ATTRPLUG_READELF} -DKIND=installed
              "-DFILES=$<JOIN:${shipped_elf_files},|>"
              -P ${PROJECT_SOURCE_DIR}/cmake/CheckSearchPaths.cmake)
    add_test(NAME check.package.planted-libraries
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=${package_root}/${CMAKE_INSTALL_BINDIR}/attrhost
              -DWORK_DIR=${CMAKE_BINARY_DIR}/package-check/planted-package
              "-DFORBIDDEN=${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR}|${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_BINDIR}"
              -P ${PROJECT_SOURCE_DIR}/cmake/CheckPlantedLibraries.cmake)
    find_program(ATTRPLUG_STRACE NAMES strace NO_CACHE)
    if(NOT ATTRPLUG_STRACE)
      set(ATTRPLUG_STRACE strace) # as checksec above: its test is skipped by name
    endif()
    add_test(NAME check.package.tries-no-build-path
      COMMAND ${CMAKE_COMMAND} -DSTRACE=${ATTRPLUG_STRACE} -DTREE=${package_root}
              "-DFOLDERS=${PROJECT_SOURCE_DIR}|${PROJECT_BINARY_DIR}"
              -P ${PROJECT_SOURCE_DIR}/cmake/CheckTriesNoBuildPath.cmake)
    set_tests_properties(check.package.search-paths check.package.planted-libraries
      check.package.tries-no-build-path PROPERTIES FIXTURES_REQUIRED package)
    set_tests_properties(check.package.tries-no-build-path PROPERTIES
      SKIP_REGULAR_EXPRESSION "${ATTRPLUG_SKIP_PATTERN}")
  endif()
endif()

# No packaged file but a PDB names the source or build folder. A sanitizer's reports name
# the source files as the compiler was given them, so an instrumented build (which never
# ships) holds its folders.
if(ATTRPLUG_CHECK_PACKAGE AND NOT ATTRPLUG_SANITIZE)
  add_test(NAME check.package.build-paths
    COMMAND ${CMAKE_COMMAND} -DROOT=${package_root}
            "-DFOLDERS=${PROJECT_SOURCE_DIR}|${PROJECT_BINARY_DIR}"
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckNoBuildPaths.cmake)
  set_tests_properties(check.package.build-paths PROPERTIES FIXTURES_REQUIRED package)
  # A folder's name is matched as it is, not as a pattern: a file naming a folder
  # with a '+' in it must fail the check (it once passed, '+' read as "one or more").
  set(quoted_fixture ${CMAKE_CURRENT_BINARY_DIR}/build-paths-quoted)
  file(WRITE ${quoted_fixture}/attrhost "built in /work/x+y/build\n")
  add_test(NAME check.build-paths.quoted
    COMMAND ${CMAKE_COMMAND} -DROOT=${quoted_fixture} -DFOLDERS=/work/x+y
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckNoBuildPaths.cmake)
  set_tests_properties(check.build-paths.quoted PROPERTIES
    PASS_REGULAR_EXPRESSION "build paths in shipped files:.*attrhost: /work/x\\+y")
endif()

# The check program a host team runs beside the DLLs (bin/attrplug-check.exe):
# the packaged copy, beside the packaged DLLs, under Wine.
if(MSVC)
  if(ATTRPLUG_CHECK_PACKAGE)
    add_test(NAME conformance.host
      COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${package_root}/${CMAKE_INSTALL_BINDIR}/attrplug-check.exe)
    set_tests_properties(conformance.host PROPERTIES FIXTURES_REQUIRED package)
  else()
    add_test(NAME conformance.host COMMAND conformance_host)
  endif()
endif()

# What each Windows DLL exports and which DLLs it imports, against the lists
# in tests/boundary (coff-<dll>-exports.txt, coff-<dll>-<abi>-imports.txt); its version
# resource; in the MSVC-ABI build its PDB. Where the package is made, these
# checks read the DLLs as they ship, from the unpacked package.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  find_program(ATTRPLUG_READOBJ NAMES llvm-readobj-${ATTRPLUG_LLVM_VERSION} REQUIRED)
  find_program(ATTRPLUG_OBJDUMP NAMES llvm-objdump-${ATTRPLUG_LLVM_VERSION} REQUIRED)
  if(MSVC)
    find_program(ATTRPLUG_PDBUTIL NAMES llvm-pdbutil-${ATTRPLUG_LLVM_VERSION} REQUIRED)
    set(abi msvc)
  else()
    set(abi mingw)
  endif()
  set(boundary ${PROJECT_SOURCE_DIR}/tests/boundary)
  # check.coff.<name> and check.version.<name> of one image.
  function(attrplug_add_image_checks name image exports imports)
    add_test(NAME check.coff.${name}
      COMMAND ${CMAKE_COMMAND} -DDLL=${image} "-DEXPECTED_EXPORTS=${exports}"
              -DEXPECTED_IMPORTS=${imports}
              -DREADOBJ=${ATTRPLUG_READOBJ} -DOBJDUMP=${ATTRPLUG_OBJDUMP}
              -P ${PROJECT_SOURCE_DIR}/cmake/CheckCoffBoundary.cmake)
    add_test(NAME check.version.${name}
      COMMAND ${CMAKE_COMMAND} -DDLL=${image} -DVERSION=${PROJECT_VERSION}
              "-DDESCRIPTION=${ATTRPLUG_DESCRIPTION_${name}}" "-DCOPYRIGHT=${ATTRPLUG_COPYRIGHT}"
              "-DCOMPANY=${ATTRPLUG_COMPANY}"
              -P ${PROJECT_SOURCE_DIR}/cmake/CheckVersionResource.cmake)
  endfunction()
  foreach(dll attrplug ${ATTRPLUG_HOSTLIBS})
    set(exports ${boundary}/coff-${dll}-exports.txt)
    if(dll STREQUAL "attrplug")
      # The exported exception base, in this ABI's mangling.
      list(APPEND exports ${boundary}/coff-attrplug-exception-${abi}-exports.txt)
    endif()
    if(ATTRPLUG_CHECK_PACKAGE)
      set(dll_file ${package_root}/${CMAKE_INSTALL_BINDIR}/${dll}.dll)
      set(pdb_file ${package_root}/${CMAKE_INSTALL_BINDIR}/${dll}.pdb)
    else()
      set(dll_file $<TARGET_FILE:${dll}>)
      set(pdb_file $<TARGET_PDB_FILE:${dll}>)
    endif()
    attrplug_add_image_checks(${dll} ${dll_file} "${exports}"
                              ${boundary}/coff-${dll}-${abi}-imports.txt)
    set(checks check.coff.${dll} check.version.${dll})
    if(MSVC)
      set(functions)
      if(dll STREQUAL "attrplug")
        set(functions "NewCustomization;CParamCust::GetAttrib")
      endif()
      add_test(NAME check.pdb.${dll}
        COMMAND ${CMAKE_COMMAND} -DDLL=${dll_file} -DPDB=${pdb_file}
                -DREADOBJ=${ATTRPLUG_READOBJ} -DPDBUTIL=${ATTRPLUG_PDBUTIL}
                "-DFUNCTIONS=${functions}" -P ${PROJECT_SOURCE_DIR}/cmake/CheckPdb.cmake)
      # Stack cookies, Control Flow Guard, ASLR, NX, no SEH (pesec: Debian's pev).
      find_program(ATTRPLUG_PESEC NAMES pesec REQUIRED)
      add_test(NAME check.hardening.${dll}
        COMMAND ${CMAKE_COMMAND} -DIMAGE=${dll_file} -DPDB=${pdb_file}
                -DREADOBJ=${ATTRPLUG_READOBJ} -DOBJDUMP=${ATTRPLUG_OBJDUMP}
                -DPDBUTIL=${ATTRPLUG_PDBUTIL} -DPESEC=${ATTRPLUG_PESEC}
                -P ${PROJECT_SOURCE_DIR}/cmake/CheckPeHardening.cmake)
      list(APPEND checks check.pdb.${dll} check.hardening.${dll})
    endif()
    if(ATTRPLUG_CHECK_PACKAGE)
      set_tests_properties(${checks} PROPERTIES FIXTURES_REQUIRED package)
    endif()
  endforeach()
  # attrhost.exe and settingsfile.dll, which MinGW builds for the zip
  # (MingwAttrhost.cmake), as they ship: no MinGW runtime DLL among their
  # imports (it is linked in), their version resources, ASLR and NX.
  if(MSVC AND ATTRPLUG_CHECK_PACKAGE)
    find_program(ATTRPLUG_PESEC NAMES pesec REQUIRED)
    foreach(file attrhost.exe settingsfile.dll)
      get_filename_component(name ${file} NAME_WE)
      set(image ${package_root}/${CMAKE_INSTALL_BINDIR}/${file})
      set(exports "")
      if(name STREQUAL "settingsfile")
        set(exports ${boundary}/coff-settingsfile-exports.txt)
      endif()
      attrplug_add_image_checks(${name} ${image} "${exports}"
                                ${boundary}/coff-${name}-mingw-imports.txt)
      add_test(NAME check.hardening.${name}
        COMMAND ${CMAKE_COMMAND} -DIMAGE=${image} -DREADOBJ=${ATTRPLUG_READOBJ}
                -DPESEC=${ATTRPLUG_PESEC} -P ${PROJECT_SOURCE_DIR}/cmake/CheckPeHardening.cmake)
      set_tests_properties(check.coff.${name} check.version.${name} check.hardening.${name}
                           PROPERTIES FIXTURES_REQUIRED package)
    endforeach()
  endif()
endif()
