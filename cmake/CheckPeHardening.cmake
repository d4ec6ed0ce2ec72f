# cmake -DIMAGE=x.dll -DPDB=x.pdb -DREADOBJ=... -DOBJDUMP=... -DPDBUTIL=... -DPESEC=...
#       -P CheckPeHardening.cmake
# cmake -DIMAGE=x.exe -DREADOBJ=... -DPESEC=... -P CheckPeHardening.cmake (MinGW's image)
cmake_minimum_required(VERSION 3.25)
# What a host team's PE scanner looks for, read from the image itself:
# ASLR, NX, no SEH, no section both writable and executable; the load
# configuration that names the stack cookie (the loader seeds it) and the
# Control Flow Guard tables with the image marked as guarded; and code that
# really calls the cookie check. pesec's own "stack cookies" line guesses
# from one compiler's code pattern and is not read. An image MinGW linked
# (no PDB) has no load configuration, Control Flow Guard or SafeSEH table
# to ask for: it is held to ASLR, NX and no writable code.
include(${CMAKE_CURRENT_LIST_DIR}/BoundaryLists.cmake)

set(faults)
boundary_run(headers ${READOBJ} --file-headers --sections ${IMAGE})
set(characteristics DYNAMIC_BASE NX_COMPAT)
set(pesec_lines "ASLR: +yes" "DEP/NX: +yes")
if(PDB)
  list(APPEND characteristics NO_SEH GUARD_CF)
  list(APPEND pesec_lines "SEH: +no")
endif()
foreach(characteristic ${characteristics})
  if(NOT headers MATCHES "IMAGE_DLL_CHARACTERISTICS_${characteristic} ")
    list(APPEND faults "not marked ${characteristic}")
  endif()
endforeach()
string(REGEX MATCHALL "Section {[^}]*}" sections "${headers}")
foreach(section ${sections})
  if(section MATCHES "MEM_EXECUTE" AND section MATCHES "MEM_WRITE")
    string(REGEX MATCH "Name: [^ ]+" name "${section}")
    list(APPEND faults "section ${name} is writable and executable")
  endif()
endforeach()

boundary_run(pesec_output ${PESEC} ${IMAGE})
foreach(line ${pesec_lines})
  if(NOT pesec_output MATCHES "\n?${line}\n")
    list(APPEND faults "pesec does not say ${line}")
  endif()
endforeach()

if(NOT PDB)
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "${IMAGE}:\n  ${text}")
  endif()
  message(STATUS "${IMAGE}: ASLR, NX, no writable code")
  return()
endif()

boundary_run(load_config ${READOBJ} --coff-load-config ${IMAGE})
foreach(field SecurityCookie GuardCFCheckFunction GuardCFFunctionTable)
  if(NOT load_config MATCHES "${field}: 0x[0-9A-F]*[1-9A-F][0-9A-F]*\n")
    list(APPEND faults "the load configuration has no ${field}")
  endif()
endforeach()
# IMAGE_GUARD_CF_INSTRUMENTED (0x100) and CF_FUNCTION_TABLE_PRESENT (0x400).
string(REGEX MATCH "GuardFlags \\[ \\((0x[0-9A-F]+)\\)" ignored "${load_config}")
if(NOT CMAKE_MATCH_1)
  list(APPEND faults "the load configuration has no GuardFlags")
else()
  math(EXPR guarded "${CMAKE_MATCH_1} & 0x500")
  if(NOT guarded EQUAL 1280) # 0x500
    list(APPEND faults "GuardFlags ${CMAKE_MATCH_1} lack the instrumented and table bits")
  endif()
endif()

# The cookie check's address from the PDB (section:offset), and calls of it in the code.
boundary_run(publics ${PDBUTIL} dump --publics ${PDB})
if(NOT publics MATCHES "`@__security_check_cookie@4`\n *flags = function, addr = ([0-9]+):([0-9]+)")
  list(APPEND faults "the PDB has no __security_check_cookie")
else()
  math(EXPR section_index "${CMAKE_MATCH_1} - 1")
  set(offset ${CMAKE_MATCH_2})
  list(GET sections ${section_index} section)
  string(REGEX MATCH "VirtualAddress: (0x[0-9A-F]+)" ignored "${section}")
  set(rva ${CMAKE_MATCH_1})
  string(REGEX MATCH "ImageBase: (0x[0-9A-F]+)" ignored "${headers}")
  math(EXPR check "${CMAKE_MATCH_1} + ${rva} + ${offset}" OUTPUT_FORMAT HEXADECIMAL)
  string(TOLOWER "${check}" check)
  boundary_run(code ${OBJDUMP} -d --no-show-raw-insn ${IMAGE})
  string(REGEX MATCHALL "calll\t${check}" calls "${code}")
  list(LENGTH calls count)
  if(count EQUAL 0)
    list(APPEND faults "no code calls the cookie check at ${check}")
  endif()
endif()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "${IMAGE}:\n  ${text}\n${load_config}")
endif()
message(STATUS "${IMAGE}: ASLR, NX, no SEH, cookie seeded by the loader, CFG; ${count} cookie checks")
