# Read after project() of an example host (CMAKE_PROJECT_INCLUDE) when the
# tests build it for the MSVC ABI, where this machine has no C runtime: what
# one would give the program, that is the entry point that calls main
# (startup.c) and ATTRPLUG_CONSUMER_RUNTIME (the compiler's block routines,
# the stack cookie, kernel32's import library). The example's own files stay
# as a host team builds them.
enable_language(C)
add_library(example_startup STATIC ${CMAKE_CURRENT_LIST_DIR}/startup.c)
link_libraries(example_startup ${ATTRPLUG_CONSUMER_RUNTIME})
add_link_options(/subsystem:console)
