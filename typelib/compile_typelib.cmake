# Compiles the engine's type library with widl: first the OLE Automation standard library it
# imports, then kvASThreatAudit.tlb. Any warning fails, so the description stays clean. The
# engine is a 32-bit in-process server, so the libraries are built for Win32.
#
#   cmake -DWIDL=<widl> -DSOURCE_DIR=<typelib folder> -DOUTPUT_DIR=<folder> -P compile_typelib.cmake

foreach(var WIDL SOURCE_DIR OUTPUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "compile_typelib.cmake: ${var} is not set")
  endif()
endforeach()

file(MAKE_DIRECTORY "${OUTPUT_DIR}")

function(run_widl output source)
  execute_process(
    COMMAND "${WIDL}" --win32 -W -I "${SOURCE_DIR}" -L "${OUTPUT_DIR}" -t
            -o "${OUTPUT_DIR}/${output}"
            "${SOURCE_DIR}/${source}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  if(NOT result EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    file(REMOVE "${OUTPUT_DIR}/${output}")
    message(FATAL_ERROR "widl ${source} (exit ${result}):\n${out}${err}")
  endif()
endfunction()

run_widl(stdole2.tlb stdole2.idl)
run_widl(kvASThreatAudit.tlb kvASThreatAudit.idl)
message(STATUS "widl: ${OUTPUT_DIR}/kvASThreatAudit.tlb")
