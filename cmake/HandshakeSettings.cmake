# SPDX-License-Identifier: Apache-2.0
# The three handshake values are fixed at build time; library, drivers and
# hosts must be built with the same ones or every driver is refused.
set(VORN_CHALLENGE_NUMBER "4721" CACHE STRING "Challenge passed to every driver (four digits)")
set(VORN_PROOF_SUFFIX "#vorn-key#" CACHE STRING "Proof text suffix (ten printable ASCII characters)")
set(VORN_PROOF_KEY_TEXT "Vk7" CACHE STRING "Proof key text (three printable ASCII characters)")

if(NOT VORN_CHALLENGE_NUMBER MATCHES "^[1-9][0-9][0-9][0-9]$")
  message(FATAL_ERROR
    "VORN_CHALLENGE_NUMBER must be a positive four-digit integer (1000-9999), got '${VORN_CHALLENGE_NUMBER}'")
endif()

function(vorn_check_printable name expected_length)
  set(value "${${name}}")
  string(LENGTH "${value}" length)
  if(NOT length EQUAL expected_length OR NOT value MATCHES "^[ -~]+$")
    message(FATAL_ERROR
      "${name} must be exactly ${expected_length} printable ASCII characters, got '${value}' (${length})")
  endif()
endfunction()
vorn_check_printable(VORN_PROOF_SUFFIX 10)
vorn_check_printable(VORN_PROOF_KEY_TEXT 3)

function(vorn_c_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "?" "\\?" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()
vorn_c_string(VORN_PROOF_SUFFIX_LITERAL "${VORN_PROOF_SUFFIX}")
vorn_c_string(VORN_PROOF_KEY_TEXT_LITERAL "${VORN_PROOF_KEY_TEXT}")

set(VORN_GENERATED_INCLUDE_DIR "${CMAKE_BINARY_DIR}/generated/include")
configure_file("${CMAKE_CURRENT_LIST_DIR}/vorn_handshake_settings.h.in"
  "${VORN_GENERATED_INCLUDE_DIR}/vorn_handshake_settings.h" @ONLY)

add_library(vorn_settings INTERFACE)
target_include_directories(vorn_settings INTERFACE "${VORN_GENERATED_INCLUDE_DIR}")
