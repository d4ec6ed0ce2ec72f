# cmake -DDLL=x.dll -DVERSION=1.2.3 -DDESCRIPTION=... -DCOPYRIGHT=... -DCOMPANY=... -P CheckVersionResource.cmake
cmake_minimum_required(VERSION 3.25)
# The DLL (or program) carries the version resource that AttrplugVersionResource.cmake
# gives it: the fixed part's file and product version, and the strings.
file(READ ${DLL} image HEX)
get_filename_component(NAME ${DLL} NAME_WE)
get_filename_component(FILE_NAME ${DLL} NAME)

# A 16-bit number as the image holds it (little-endian), in hex.
function(le16 out n)
  math(EXPR hex "${n}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x" "000" hex "${hex}")
  string(REGEX REPLACE "^.*(..)(..)$" "\\2\\1" hex "${hex}")
  string(TOLOWER "${hex}" hex)
  set(${out} ${hex} PARENT_SCOPE)
endfunction()

# An ASCII text in UTF-16LE, in hex.
function(utf16 out text)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "(..)" "\\100" hex "${hex}")
  set(${out} ${hex} PARENT_SCOPE)
endfunction()

# VS_FIXEDFILEINFO: its signature and structure version, then the file and
# the product version, each as two words (major.minor, patch.0).
string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)
list(GET parts 1 minor)
list(GET parts 2 patch)
le16(major ${major})
le16(minor ${minor})
le16(patch ${patch})
set(words "${minor}${major}0000${patch}")
string(FIND "${image}" "bd04effe00000100${words}${words}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${DLL}: no version resource of version ${VERSION}")
endif()

# Each string: its key, NUL, padding to a 32-bit boundary, its value, NUL.
foreach(entry "FileVersion=${VERSION}" "ProductVersion=${VERSION}" "ProductName=attrplug"
              "FileDescription=${DESCRIPTION}" "LegalCopyright=${COPYRIGHT}"
              "CompanyName=${COMPANY}" "InternalName=${NAME}" "OriginalFilename=${FILE_NAME}")
  string(REGEX MATCH "^([^=]+)=(.*)$" ignored "${entry}")
  utf16(key "${CMAKE_MATCH_1}")
  utf16(value "${CMAKE_MATCH_2}")
  string(REGEX MATCH "${key}0000(0000)?${value}0000" found "${image}")
  if(NOT found)
    message(FATAL_ERROR "${DLL}: the version resource lacks ${entry}")
  endif()
endforeach()
message(STATUS "${DLL}: version ${VERSION}, \"${DESCRIPTION}\"")
