# SPDX-License-Identifier: Apache-2.0
# cmake -DOBJDUMP=... -DIMAGE=... -DALLOWED=KERNEL32.dll,msvcrt.dll -P check_imports.cmake
# Every DLL the image imports is one of the allowed system DLLs (letter case
# aside, as the loader compares them), so it runs on a bare system.
cmake_minimum_required(VERSION 3.25)

foreach(var OBJDUMP IMAGE ALLOWED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_imports: ${var} not given")
  endif()
endforeach()
string(REPLACE "," ";" ALLOWED "${ALLOWED}")

execute_process(COMMAND "${OBJDUMP}" -p "${IMAGE}"
  OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump -p ${IMAGE} failed: ${failed}")
endif()

string(REGEX MATCHALL "DLL Name: [^\r\n]+" rows "${dump}")
set(imports "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^DLL Name: " "" name "${row}")
  list(APPEND imports "${name}")
endforeach()
if(NOT imports)
  message(FATAL_ERROR "no import found in ${IMAGE}: is it a PE image?")
endif()

string(TOLOWER "${ALLOWED}" allowed)
set(foreign "")
foreach(name IN LISTS imports)
  string(TOLOWER "${name}" lower)
  if(NOT lower IN_LIST allowed)
    list(APPEND foreign "${name}")
  endif()
endforeach()
if(foreign)
  message(FATAL_ERROR "imports not allowed in ${IMAGE}\n"
    "  foreign: ${foreign}\n  allowed: ${ALLOWED}\n  actual:  ${imports}")
endif()
message(STATUS "imports: ${imports}")
