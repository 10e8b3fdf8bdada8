# SPDX-License-Identifier: Apache-2.0
# cmake -DROOT=<source tree> -P cmake/CheckLayers.cmake
# Fails on an include that runs up or sideways between the layers of src/
# (docs/architecture.md), or from the folders around src/ into a layer
# they must not use, or into src/ by a relative path, or from src/ into the
# system's own headers anywhere but the three seams that call the system.
cmake_minimum_required(VERSION 3.25)
set(layers core platform kit_platform probes admission trace requests api kit host_kit)
# The seams: the only folders of src/ that include the system's headers.
set(seams platform kit_platform probes)
# What each folder may include, itself first.
set(may_core core)
set(may_platform platform core)
set(may_kit_platform kit_platform)
set(may_probes probes platform core)
set(may_admission admission platform core)
set(may_trace trace platform core)
set(may_requests requests trace admission platform core)
set(may_api api requests trace admission platform core)
set(may_kit kit kit_platform platform core)
set(may_host_kit host_kit kit kit_platform core)
set(may_tools host_kit kit admission probes platform core)
set(may_plugins kit platform core)
set(may_bench admission platform core)
set(may_fuzz core)
set(may_tests requests trace admission probes platform core kit host_kit)
set(may_include)
set(may_docs)

file(GLOB_RECURSE files RELATIVE ${ROOT} LIST_DIRECTORIES false
  ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/src/*.c
  ${ROOT}/include/*.h ${ROOT}/tools/*.h ${ROOT}/tools/*.cpp
  ${ROOT}/plugins/*.h ${ROOT}/plugins/*.cpp ${ROOT}/plugins/*.c
  ${ROOT}/bench/*.h ${ROOT}/bench/*.cpp ${ROOT}/bench/*.c
  ${ROOT}/fuzz/*.h ${ROOT}/fuzz/*.cpp ${ROOT}/tests/*.h ${ROOT}/tests/*.cpp
  ${ROOT}/tests/*.c ${ROOT}/docs/*.h ${ROOT}/docs/*.c ${ROOT}/docs/*.cpp)
set(faults)
foreach(file IN LISTS files)
  # The check's own examples of what it refuses.
  if(file MATCHES "^tests/build_rules/")
    continue()
  endif()
  string(REGEX MATCH "^[^/]+" group ${file})
  if(group STREQUAL "src")
    string(REGEX MATCH "^src/([^/]+)/" ignored ${file})
    set(group ${CMAKE_MATCH_1})
    if(NOT group IN_LIST layers)
      list(APPEND faults "${file}: src/${group}/ is no layer of docs/architecture.md")
      continue()
    endif()
  endif()
  file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*" "\\1" path "${line}")
    get_filename_component(here ${ROOT}/${file} DIRECTORY)
    get_filename_component(resolved ${here}/${path} ABSOLUTE)
    string(FIND "${resolved}" "${ROOT}/src/" at)
    if(path MATCHES "\\.\\./" AND at EQUAL 0)
      list(APPEND faults "${file} includes \"${path}\": src/ only by its layer's folder name")
      continue()
    endif()
    # Only the standard library's names (no dot, no folder) outside the seams.
    if(file MATCHES "^src/" AND NOT group IN_LIST seams AND line MATCHES "<[^>]*[./]")
      list(JOIN seams ", " seam_list)
      list(APPEND faults "${file} includes <${path}>: in src/ only these seams include the system: ${seam_list}")
      continue()
    endif()
    string(REGEX MATCH "^[^/]+/" first "${path}")
    string(REGEX REPLACE "/$" "" first "${first}")
    if(NOT first IN_LIST layers OR EXISTS ${here}/${path})
      continue()  # not a layer's header (or one beside the file itself)
    endif()
    if(NOT first IN_LIST may_${group})
      list(JOIN may_${group} ", " allowed)
      if(NOT allowed)
        set(allowed "none")
      endif()
      list(APPEND faults
        "${file} includes \"${path}\": ${group} may include only these layers: ${allowed}")
    endif()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes against the layers:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "layers kept: ${count} files checked")
