# Compiles the engine's type library for the COM server with widl: the C++ header of its
# interfaces and the 64-bit type library that the DLL carries as its TYPELIB resource.
#
# The header is generated from a copy of the description in which the second `errNone` (the one
# of enQuarantineErrors) is spelt `enQuarantineErrors_errNone`: C++ enumerators share one scope,
# so the two members of the same name would not compile. The copy serves the header only; the
# type library that callers bind to keeps both published names.
#
#   cmake -DWIDL=<widl> -DTYPELIB_DIR=<typelib folder> -DOUTPUT_DIR=<folder> -P widl_outputs.cmake

foreach(var WIDL TYPELIB_DIR OUTPUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "widl_outputs.cmake: ${var} is not set")
  endif()
endforeach()

file(MAKE_DIRECTORY "${OUTPUT_DIR}")

function(run_widl)
  execute_process(COMMAND "${WIDL}" ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT result EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    message(FATAL_ERROR "widl ${ARGN} (exit ${result}):\n${out}${err}")
  endif()
endfunction()

# The type library, built like typelib/'s but for the DLL's own 64-bit target.
run_widl(--win64 -W -I "${TYPELIB_DIR}" -L "${OUTPUT_DIR}" -t -o "${OUTPUT_DIR}/stdole2.tlb"
         "${TYPELIB_DIR}/stdole2.idl")
run_widl(--win64 -W -I "${TYPELIB_DIR}" -L "${OUTPUT_DIR}" -t
         -o "${OUTPUT_DIR}/kvASThreatAudit.tlb" "${TYPELIB_DIR}/kvASThreatAudit.idl")

# The header, from the copy with the one member renamed.
file(READ "${TYPELIB_DIR}/kvASThreatAudit.idl" idl)
string(FIND "${idl}" "enum enQuarantineErrors" at)
if(at EQUAL -1)
  message(FATAL_ERROR "widl_outputs.cmake: enQuarantineErrors not found")
endif()
string(SUBSTRING "${idl}" 0 ${at} head)
string(SUBSTRING "${idl}" ${at} -1 tail)
string(FIND "${tail}" "errNone =" member)
if(member EQUAL -1)
  message(FATAL_ERROR "widl_outputs.cmake: errNone of enQuarantineErrors not found")
endif()
string(SUBSTRING "${tail}" 0 ${member} before)
string(SUBSTRING "${tail}" ${member} -1 after)
string(SUBSTRING "${after}" 7 -1 after)
set(after "enQuarantineErrors_errNone${after}")
file(WRITE "${OUTPUT_DIR}/kvASThreatAudit_header.idl" "${head}${before}${after}")
run_widl(-W -I "${TYPELIB_DIR}" -L "${OUTPUT_DIR}" -h -o "${OUTPUT_DIR}/kvASThreatAudit_raw.h"
         "${OUTPUT_DIR}/kvASThreatAudit_header.idl")
# The description imports its own declarations of the automation base types (so that the
# library compiles without a Windows SDK); the C++ header takes the system's.
file(READ "${OUTPUT_DIR}/kvASThreatAudit_raw.h" header)
string(REPLACE "#include <ole_automation.h>" "#include <oaidl.h>\n#include <ocidl.h>" header
               "${header}")
file(WRITE "${OUTPUT_DIR}/kvASThreatAudit.h" "${header}")
