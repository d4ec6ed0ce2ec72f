# A check whose tool is not installed (the main job installs only
# scripts/packages-main.txt; scripts/packages.txt brings the checkers) ends
# as skipped, with a line naming the tool, rather than failing; under CI,
# where every tool is installed, it fails. Tests that call it carry
# SKIP_REGULAR_EXPRESSION "${ATTRPLUG_SKIP_PATTERN}".
#
# In a check script: include() this file, then
#     if(NOT tool_path)
#       missing_tool(<name>)
#       return()
#     endif()
# As a test of its own: cmake -DTOOL=<name> -P MissingTool.cmake
set(ATTRPLUG_SKIP_PATTERN "skipped: [^ ]+ is not installed")

function(missing_tool name)
  if(DEFINED ENV{CI})
    message(FATAL_ERROR "${name} is not installed (scripts/packages.txt installs it)")
  endif()
  message("skipped: ${name} is not installed (scripts/packages.txt installs it)")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND DEFINED TOOL)
  missing_tool(${TOOL})
endif()
