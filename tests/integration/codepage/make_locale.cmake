# SPDX-License-Identifier: Apache-2.0
# cmake -DLOCALEDEF=... -DOUTPUT=<dir>/ja_JP.UTF-8 -P make_locale.cmake
# Builds the Japanese UTF-8 locale into the build tree once; Wine then runs
# with the code page 932 when LOCPATH points there.
cmake_minimum_required(VERSION 3.25)

if(EXISTS "${OUTPUT}/LC_CTYPE")
  return()
endif()
get_filename_component(parent "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${parent}")
execute_process(COMMAND "${LOCALEDEF}" -i ja_JP -f UTF-8 "${OUTPUT}"
  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
# localedef reports warnings through its exit code; the files tell.
if(NOT EXISTS "${OUTPUT}/LC_CTYPE")
  message(FATAL_ERROR "localedef -i ja_JP -f UTF-8 ${OUTPUT} failed (${failed}):\n${out}")
endif()
