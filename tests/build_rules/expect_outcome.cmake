# SPDX-License-Identifier: Apache-2.0
# cmake -DCOMMAND=a|b|c -DOUTCOME=refused|kept [-DEXPECT=re|re] [-DGONE=file]
#   -P expect_outcome.cmake
# Runs COMMAND; passes when it fails (refused) or succeeds (kept) as told,
# its output matches every EXPECT and no file GONE is left behind.
string(REPLACE "|" ";" command "${COMMAND}")
execute_process(COMMAND ${command} RESULT_VARIABLE status
  OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(OUTCOME STREQUAL "refused" AND status EQUAL 0)
  message(FATAL_ERROR "expected a refusal, the command succeeded")
elseif(OUTCOME STREQUAL "kept" AND NOT status EQUAL 0)
  message(FATAL_ERROR "expected success, the command ended with ${status}")
endif()
string(REPLACE "|" ";" expected "${EXPECT}")
foreach(pattern IN LISTS expected)
  if(NOT out MATCHES "${pattern}")
    message(FATAL_ERROR "the output does not say '${pattern}'")
  endif()
endforeach()
if(GONE AND EXISTS "${GONE}")
  message(FATAL_ERROR "${GONE} was left behind")
endif()
