# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE): the archive's entries carry the
# time of the commit the sources are checked out at, not when they were built or packed, so
# the same commit packs to the same bytes wherever and whenever it is packed. A
# SOURCE_DATE_EPOCH already set wins; sources outside a git checkout keep their files' times.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git log -1 --format=%ct
    WORKING_DIRECTORY ${CPACK_ATTRPLUG_SOURCE_DIR}
    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
  endif()
endif()
# A zip's entries hold their time in local time as well: in UTC, the same wherever packed.
set(ENV{TZ} UTC)
