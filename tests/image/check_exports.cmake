# SPDX-License-Identifier: Apache-2.0
# cmake -DOBJDUMP=... -DIMAGE=... -DEXPECTED=Name=ordinal,... -P check_exports.cmake
# The export table as objdump reads it: exactly the expected undecorated
# names, each at its ordinal (name-table index plus the ordinal base).
cmake_minimum_required(VERSION 3.25)

foreach(var OBJDUMP IMAGE EXPECTED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_exports: ${var} not given")
  endif()
endforeach()
string(REPLACE "," ";" EXPECTED "${EXPECTED}")

execute_process(COMMAND "${OBJDUMP}" -p "${IMAGE}"
  OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump -p ${IMAGE} failed: ${failed}")
endif()

if(NOT dump MATCHES "Export Address Table -- Ordinal Base ([0-9]+)")
  message(FATAL_ERROR "exports differ: no export table in ${IMAGE}")
endif()
set(base "${CMAKE_MATCH_1}")
string(REGEX MATCH "Export Address Table[ \t]+([0-9a-fA-F]+)" _ "${dump}")
math(EXPR address_count "0x${CMAKE_MATCH_1}")

# "[Ordinal/Name Pointer] Table" lines: "\t[   0] GetLastErrStr".
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(([ \t]+\\[[ 0-9]+\\] [^\n]*\n)*)"
  _ "${dump}")
string(REGEX MATCHALL "\\[[ 0-9]+\\] [^\n]*" rows "${CMAKE_MATCH_1}")
set(actual "")
foreach(row IN LISTS rows)
  string(REGEX MATCH "\\[ *([0-9]+)\\] (.*)" _ "${row}")
  math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
  list(APPEND actual "${CMAKE_MATCH_2}=${ordinal}")
endforeach()

list(LENGTH EXPECTED expected_count)
if(NOT actual STREQUAL EXPECTED OR NOT address_count EQUAL expected_count)
  message(FATAL_ERROR "exports differ in ${IMAGE}\n"
    "  expected: ${EXPECTED} (${expected_count} addresses)\n"
    "  actual:   ${actual} (${address_count} addresses, ordinal base ${base})")
endif()
message(STATUS "exports: ${actual}")
