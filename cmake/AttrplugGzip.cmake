# attrplug_gzip(<target> <input> <output>): <output> is <input> compressed as a Debian
# system keeps manual pages and changelogs, without a name or time in it, so that it is
# the same bytes on every build; <target> makes it with every build.
function(attrplug_gzip target input output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" gzip ${input} ${output}
    DEPENDS ${input} VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()
