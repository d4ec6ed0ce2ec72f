# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) once the package's files are staged, before they are
# packed: writes the package's SPDX 2.3 description, attrplug.spdx.json, into its
# documentation folder. It names the package, every file it holds with its checksums, and
# what a program of it is built with (CPACK_ATTRPLUG_BUILT_IN: name|version|licence|
# copyright|where it comes from|the file built with it). Everything in it follows from the
# staged files and the release, so the same files describe themselves in the same bytes.
cmake_minimum_required(VERSION 3.25)

set(root ${CPACK_TEMPORARY_DIRECTORY})
set(prefix "")
if(NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/")
  string(REGEX REPLACE "^/" "" prefix "${CPACK_PACKAGING_INSTALL_PREFIX}/")
endif()
cmake_path(SET sbom_name NORMALIZE "${prefix}${CPACK_ATTRPLUG_DOC_DIR}/attrplug.spdx.json")
set(sbom ${root}/${sbom_name})
file(REMOVE ${sbom})

# An SPDX identifier holds letters, digits, '.' and '-' only.
function(spdx_id out kind name)
  string(REGEX REPLACE "[^A-Za-z0-9.-]" "-" id "${name}")
  set(${out} "SPDXRef-${kind}-${id}" PARENT_SCOPE)
endfunction()

# The regular files in name order; a link is described by the file it names.
file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
list(SORT staged)
set(files_json "")
set(contains_json "")
set(sha1_values "")
set(ids "")
foreach(name ${staged})
  if(IS_SYMLINK ${root}/${name})
    continue()
  endif()
  file(SHA1 ${root}/${name} sha1)
  file(SHA256 ${root}/${name} sha256)
  list(APPEND sha1_values ${sha1})
  spdx_id(id File ${name})
  set(file_id_${name} ${id})
  string(APPEND files_json "    {\n"
    "      \"fileName\": \"./${name}\",\n"
    "      \"SPDXID\": \"${id}\",\n"
    "      \"checksums\": [\n"
    "        { \"algorithm\": \"SHA1\", \"checksumValue\": \"${sha1}\" },\n"
    "        { \"algorithm\": \"SHA256\", \"checksumValue\": \"${sha256}\" }\n"
    "      ],\n"
    "      \"licenseConcluded\": \"NOASSERTION\",\n"
    "      \"copyrightText\": \"NOASSERTION\"\n"
    "    },\n")
  string(APPEND contains_json "    { \"spdxElementId\": \"SPDXRef-Package-attrplug\", "
    "\"relationshipType\": \"CONTAINS\", \"relatedSpdxElement\": \"${id}\" },\n")
endforeach()
string(REGEX REPLACE ",\n$" "\n" files_json "${files_json}")

# SPDX's verification code: the SHA-1 of the files' SHA-1s in order, the description itself
# left out (it is not among the staged files yet).
list(SORT sha1_values)
string(JOIN "" joined ${sha1_values})
string(SHA1 verification "${joined}")

set(package_name ${CPACK_PACKAGE_FILE_NAME})
if(CPACK_GENERATOR STREQUAL "DEB")
  set(package_name ${CPACK_DEBIAN_FILE_NAME})
endif()
string(SHA256 namespace_id "${package_name} ${verification}")

# What a shipped program is built with, where that program is in this package.
set(built_in_json "")
set(built_in_relations "")
if(CPACK_ATTRPLUG_BUILT_IN)
  string(REPLACE "|" ";" fields "${CPACK_ATTRPLUG_BUILT_IN}")
  list(GET fields 0 dep_name)
  list(GET fields 1 dep_version)
  list(GET fields 2 dep_licence)
  list(GET fields 3 dep_copyright)
  list(GET fields 4 dep_location)
  list(GET fields 5 dep_file)
  set(dep_file ${prefix}${dep_file})
  if(DEFINED file_id_${dep_file})
    spdx_id(dep_id Package ${dep_name})
    string(APPEND built_in_json ",\n"
      "    {\n"
      "      \"SPDXID\": \"${dep_id}\",\n"
      "      \"name\": \"${dep_name}\",\n"
      "      \"versionInfo\": \"${dep_version}\",\n"
      "      \"downloadLocation\": \"${dep_location}\",\n"
      "      \"filesAnalyzed\": false,\n"
      "      \"licenseConcluded\": \"${dep_licence}\",\n"
      "      \"licenseDeclared\": \"${dep_licence}\",\n"
      "      \"copyrightText\": \"${dep_copyright}\",\n"
      "      \"externalRefs\": [ { \"referenceCategory\": \"PACKAGE-MANAGER\", "
      "\"referenceType\": \"purl\", \"referenceLocator\": \"pkg:github/${dep_name}@v${dep_version}\" } ],\n"
      "      \"comment\": \"A header-only library, compiled into ./${dep_file}.\"\n"
      "    }")
    string(APPEND built_in_relations
      ",\n    { \"spdxElementId\": \"${file_id_${dep_file}}\", "
      "\"relationshipType\": \"STATIC_LINK\", \"relatedSpdxElement\": \"${dep_id}\" }")
  endif()
endif()

# The commit's time where the package is made with one (SOURCE_DATE_EPOCH, which
# string(TIMESTAMP) reads), else the release's date in the changelog.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP created "%Y-%m-%dT%H:%M:%SZ" UTC)
else()
  set(created "${CPACK_ATTRPLUG_RELEASE_DATE}T00:00:00Z")
endif()

string(REGEX REPLACE ",\n$" "" contains_json "${contains_json}")
file(WRITE ${sbom} "{\n"
  "  \"spdxVersion\": \"SPDX-2.3\",\n"
  "  \"dataLicense\": \"CC0-1.0\",\n"
  "  \"SPDXID\": \"SPDXRef-DOCUMENT\",\n"
  "  \"name\": \"${package_name}\",\n"
  "  \"documentNamespace\": \"https://spdx.org/spdxdocs/${package_name}-${namespace_id}\",\n"
  "  \"creationInfo\": {\n"
  "    \"created\": \"${created}\",\n"
  "    \"creators\": [ \"Organization: ${CPACK_PACKAGE_VENDOR}\", \"Tool: attrplug-package-sbom\" ]\n"
  "  },\n"
  "  \"documentDescribes\": [ \"SPDXRef-Package-attrplug\" ],\n"
  "  \"packages\": [\n"
  "    {\n"
  "      \"SPDXID\": \"SPDXRef-Package-attrplug\",\n"
  "      \"name\": \"${CPACK_PACKAGE_NAME}\",\n"
  "      \"versionInfo\": \"${CPACK_PACKAGE_VERSION}\",\n"
  "      \"packageFileName\": \"${package_name}\",\n"
  "      \"supplier\": \"Organization: ${CPACK_PACKAGE_VENDOR}\",\n"
  "      \"downloadLocation\": \"NOASSERTION\",\n"
  "      \"filesAnalyzed\": true,\n"
  "      \"packageVerificationCode\": { \"packageVerificationCodeValue\": \"${verification}\",\n"
  "                                   \"packageVerificationCodeExcludedFiles\": [ \"./${sbom_name}\" ] },\n"
  "      \"licenseConcluded\": \"MIT\",\n"
  "      \"licenseDeclared\": \"MIT\",\n"
  "      \"licenseInfoFromFiles\": [ \"NOASSERTION\" ],\n"
  "      \"copyrightText\": \"${CPACK_ATTRPLUG_COPYRIGHT}\",\n"
  "      \"summary\": \"${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\"\n"
  "    }${built_in_json}\n"
  "  ],\n"
  "  \"files\": [\n${files_json}  ],\n"
  "  \"relationships\": [\n"
  "    { \"spdxElementId\": \"SPDXRef-DOCUMENT\", \"relationshipType\": \"DESCRIBES\", "
  "\"relatedSpdxElement\": \"SPDXRef-Package-attrplug\" },\n"
  "${contains_json}${built_in_relations}\n"
  "  ]\n"
  "}\n")
# Readable by all and writable by its owner whatever the umask cpack runs under, as the
# installed files are.
file(CHMOD ${sbom} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
message(STATUS "wrote ${sbom}")
