# Compiler and linker flags of the MSVC-ABI build, in place of CMake's
# defaults: no buffer-security cookies (/GS-), no default-library directives
# (/Zl), no RTTI and no C++ exceptions, and no run-time checks in Debug.
foreach(lang C CXX)
  # No runtime runs static constructors here: a global that needs one is an error.
  set(CMAKE_${lang}_FLAGS_INIT "/DWIN32 /D_WINDOWS /GS- /Zl /GR- /EHs-c- -Wglobal-constructors")
  set(CMAKE_${lang}_FLAGS_DEBUG_INIT "/Z7 /Od /Ob0")
  set(CMAKE_${lang}_FLAGS_RELEASE_INIT "/O2 /Ob2 /DNDEBUG")
  set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO_INIT "/Z7 /O2 /Ob1 /DNDEBUG")
  set(CMAKE_${lang}_FLAGS_MINSIZEREL_INIT "/O1 /Ob1 /DNDEBUG")
  set(CMAKE_${lang}_STANDARD_LIBRARIES_INIT "")
endforeach()
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "/nodefaultlib /manifest:no /machine:x86")
  set(CMAKE_${kind}_LINKER_FLAGS_DEBUG_INIT "/debug")
  set(CMAKE_${kind}_LINKER_FLAGS_RELWITHDEBINFO_INIT "/debug")
  set(CMAKE_${kind}_LINKER_FLAGS_RELEASE_INIT "")
  set(CMAKE_${kind}_LINKER_FLAGS_MINSIZEREL_INIT "")
endforeach()
