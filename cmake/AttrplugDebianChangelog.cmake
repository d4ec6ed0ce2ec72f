# attrplug_debian_changelog(<file.gz>): the changelog a Debian system looks for in a
# package's documentation folder, in Debian's format, one entry for this release that
# points to CHANGELOG.md, dated from the release's entry there (ATTRPLUG_RELEASE_DATE),
# compressed (AttrplugGzip.cmake).
include(AttrplugGzip)
function(attrplug_debian_changelog out)
  # The release's date as seconds since 1970 (days from the civil date).
  string(REGEX MATCH "^([0-9]+)-0?([0-9]+)-0?([0-9]+)$" ignored "${ATTRPLUG_RELEASE_DATE}")
  set(y ${CMAKE_MATCH_1})
  set(m ${CMAKE_MATCH_2})
  set(d ${CMAKE_MATCH_3})
  if(m LESS_EQUAL 2)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR yoe "${y} - ${era} * 400")
  if(m GREATER 2)
    math(EXPR mp "${m} - 3")
  else()
    math(EXPR mp "${m} + 9")
  endif()
  math(EXPR doy "(153 * ${mp} + 2) / 5 + ${d} - 1")
  math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
  math(EXPR epoch "(${era} * 146097 + ${doe} - 719468) * 86400")
  # Put back as it was: left set but empty, it would fail every later compile
  # (the compilers refuse an empty SOURCE_DATE_EPOCH).
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(had_epoch FALSE)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(had_epoch TRUE)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  if(had_epoch)
    set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  else()
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()

  # (Appended piece by piece: the semicolon would split a list.)
  set(text "${PROJECT_NAME} (${PROJECT_VERSION}) unstable")
  string(APPEND text "; urgency=medium\n\n"
         "  * Release ${PROJECT_VERSION}: what changed is in CHANGELOG.md, beside this file.\n\n"
         " -- ${ATTRPLUG_DEB_MAINTAINER}  ${date}\n")
  set(plain ${PROJECT_BINARY_DIR}/changelog.Debian)
  file(WRITE ${plain}.new "${text}")
  file(COPY_FILE ${plain}.new ${plain} ONLY_IF_DIFFERENT)
  attrplug_gzip(attrplug_debian_changelog ${plain} ${out})
endfunction()
