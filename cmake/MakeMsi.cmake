# cmake -DROOT=unpacked-zip -DOUT=x.msi -DVERSION=1.2.3 -DMANUFACTURER=... -DWXS=attrplug.wxs
#       -DWIXL=wixl -DWIXL_HEAT=wixl-heat -P MakeMsi.cmake
cmake_minimum_required(VERSION 3.25)
# The MSI of packaging/attrplug.wxs from the files of the win32 zip as it
# ships (unpacked at ROOT). The folders whose files the .wxs does not name one
# by one (docs, examples, include, lib) become fragments that wixl-heat writes.
# The product code is a name-based UUID of the version under the upgrade
# code: each version has its own, and the same version always the same one.
# Never changes: it is how a newer package finds the older one it replaces.
set(upgrade_code D37F1486-45A7-47E6-A33F-4976E6EEA26A)
string(UUID product_code NAMESPACE ${upgrade_code} NAME ${VERSION} TYPE SHA1 UPPER)

get_filename_component(work ${OUT} DIRECTORY)
get_filename_component(name ${OUT} NAME_WE)
set(work ${work}/${name}.wxs-fragments)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
set(fragments)
set(roots)
foreach(pair "docs;Docs;DocsFolder" "examples;Examples;ExamplesFolder"
             "include;Headers;IncludeFolder" "lib;Libraries;LibFolder")
  list(GET pair 0 folder)
  list(GET pair 1 group)
  list(GET pair 2 directory)
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${folder}/*)
  list(SORT files)
  list(JOIN files "\n" listing)
  file(WRITE ${work}/${folder}.list "${listing}\n")
  execute_process(COMMAND ${WIXL_HEAT} -p ${folder}/ --component-group ${group}
                          --var var.${group}Root --directory-ref ${directory}
    WORKING_DIRECTORY ${ROOT} INPUT_FILE ${work}/${folder}.list
    OUTPUT_FILE ${work}/${folder}.wxs RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "wixl-heat failed for ${folder}/")
  endif()
  list(APPEND fragments ${work}/${folder}.wxs)
  list(APPEND roots -D ${group}Root=${folder})
endforeach()

# wixl takes the files' paths relative to the folder it runs in.
execute_process(COMMAND ${WIXL} -a x86 -o ${OUT} -D Version=${VERSION}
  -D ProductCode=${product_code} -D UpgradeCode=${upgrade_code}
  "-D" "Manufacturer=${MANUFACTURER}" -D Root=. ${roots} ${WXS} ${fragments}
  WORKING_DIRECTORY ${ROOT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "wixl failed to make ${OUT}")
endif()
message(STATUS "${OUT}: version ${VERSION}, product code ${product_code}")
