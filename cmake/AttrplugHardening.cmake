# The hardening of the ELF libraries and programs, which host teams' binary
# checks look for: stack canaries in functions with arrays, probes that keep
# a large frame from jumping over the stack's guard page, the CET markers
# (indirect-branch tracking, shadow stack) on x86, checked string and memory
# calls where the optimiser can see the sizes, all relocations resolved at
# load time and made read-only (full RELRO), and no executable stack; format
# strings held to literals and no build time stamps.
# The MSVC-ABI build gets its own from its toolchain's flags file
# (windows-msvc-flags.cmake); the MinGW build, which is not packaged, has
# none (docs/windows.md says why). ATTRPLUG_HARDEN exists so that the
# hardening's cost can be measured against a build without it; what ships is
# built with it.
option(ATTRPLUG_HARDEN "Build the ELF libraries and programs hardened" ON)
if(NOT ATTRPLUG_HARDEN OR WIN32)
  return()
endif()

add_compile_options(-fstack-protector-strong -fstack-clash-protection)
# What Debian's build flags add beside them, which host pipelines look for: a format
# string that is not a literal, given no arguments (printf(text)), is an error, since
# the text could hold a conversion; __DATE__ and __TIME__ are warned about, since they
# would make two builds of the same commit differ.
add_compile_options(-Wformat -Werror=format-security -Wdate-time)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|i.86|AMD64)$")
  add_compile_options(-fcf-protection)
endif()
# Only where optimised (the checks need the optimiser's view of the sizes,
# and glibc warns without it), and not beside a sanitizer, whose own
# interceptors stand in for the checked calls.
if(NOT ATTRPLUG_SANITIZE)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                      $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
