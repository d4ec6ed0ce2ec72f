# Run by cpack (CPACK_POST_BUILD_SCRIPTS) after each package it makes: SHA256SUMS beside the
# packages, in sha256sum's format, covers every package of the folder. A package made
# again replaces its line; a line whose package is gone is dropped. (The msi target runs it
# for the MSI, as `cmake -DCPACK_PACKAGE_DIRECTORY=FOLDER -DCPACK_PACKAGE_FILES=FILE -P`;
# sign-release.sh adds the signed zip and MSI the same way.)
cmake_minimum_required(VERSION 3.25)

# cpack names each package where it made it, before it copies it to its folder.
set(folder ${CPACK_PACKAGE_DIRECTORY})
foreach(package ${CPACK_PACKAGE_FILES})
  set(sums ${folder}/SHA256SUMS)
  set(lines "")
  if(EXISTS ${sums})
    file(STRINGS ${sums} lines)
  endif()
  get_filename_component(name ${package} NAME)
  set(kept "")
  foreach(line ${lines})
    string(REGEX REPLACE "^[0-9a-f]+  " "" listed "${line}")
    if(NOT listed STREQUAL name AND EXISTS ${folder}/${listed})
      list(APPEND kept "${line}")
    endif()
  endforeach()
  file(SHA256 ${package} sum)
  list(APPEND kept "${sum}  ${name}")
  # In the names' order, as a reader looks them up.
  set(by_name "")
  foreach(line ${kept})
    string(REGEX REPLACE "^([0-9a-f]+)  (.*)$" "\\2  \\1" line "${line}")
    list(APPEND by_name "${line}")
  endforeach()
  list(SORT by_name)
  set(text "")
  foreach(line ${by_name})
    string(REGEX REPLACE "^(.*)  ([0-9a-f]+)$" "\\2  \\1" line "${line}")
    string(APPEND text "${line}\n")
  endforeach()
  file(WRITE ${sums} "${text}")
endforeach()
