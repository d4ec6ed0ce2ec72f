# Compiler and linker flags of the MSVC-ABI build, in place of CMake's
# defaults: no default-library directives (/Zl), no RTTI and no C++
# exceptions, and no run-time checks in Debug.
# Debug and Release write CodeView information (/Z7) and link a PDB per DLL,
# which the DLL's debug directory names without a folder (/pdbaltpath): a
# debugger finds it beside the DLL or on its symbol path, matched by its GUID.
# Hardening, in every configuration. /GS: a function with a local array
# checks a stack cookie before it returns; /guard:cf: indirect calls go
# through Control Flow Guard's check, and the linker writes the table of
# valid call targets. Both need the platform layer's cookie, check routines
# and load configuration (platform/win32_msvc), which every image of this
# build links; ASLR, NX and no SEH stay the linker's defaults.
foreach(lang C CXX)
  # No runtime runs static constructors here: a global that needs one is an error.
  set(CMAKE_${lang}_FLAGS_INIT
      "/DWIN32 /D_WINDOWS /Zl /GR- /EHs-c- -Wglobal-constructors /GS /guard:cf")
  set(CMAKE_${lang}_FLAGS_DEBUG_INIT "/Z7 /Od /Ob0")
  set(CMAKE_${lang}_FLAGS_RELEASE_INIT "/O2 /Ob2 /DNDEBUG /Z7")
  set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO_INIT "/Z7 /O2 /Ob1 /DNDEBUG")
  set(CMAKE_${lang}_FLAGS_MINSIZEREL_INIT "/O1 /Ob1 /DNDEBUG")
  set(CMAKE_${lang}_STANDARD_LIBRARIES_INIT "")
endforeach()
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "/nodefaultlib /manifest:no /machine:x86 /guard:cf")
  set(CMAKE_${kind}_LINKER_FLAGS_DEBUG_INIT "/debug /pdbaltpath:%_PDB%")
  set(CMAKE_${kind}_LINKER_FLAGS_RELWITHDEBINFO_INIT "/debug /pdbaltpath:%_PDB%")
  # /debug alone would keep unreferenced code and identical functions apart.
  set(CMAKE_${kind}_LINKER_FLAGS_RELEASE_INIT "/debug /pdbaltpath:%_PDB% /opt:ref /opt:icf")
  set(CMAKE_${kind}_LINKER_FLAGS_MINSIZEREL_INIT "")
endforeach()
# A DLL's exported functions keep their own addresses: folded with another
# function of the same code, an export is named after that one in a crash
# stack or a debugger (the check.coff tests hold every export's address apart).
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "/debug /pdbaltpath:%_PDB% /opt:ref /opt:noicf")
