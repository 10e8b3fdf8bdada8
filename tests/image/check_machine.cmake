# SPDX-License-Identifier: Apache-2.0
# cmake -DIMAGE=... -DMACHINE=8664 -DMAGIC=020b -P check_machine.cmake
# The image is built for the build's machine (the file header's Machine and
# the optional header's Magic, in hex): a process loads only images of its
# own width, so one of the other width in a release is dead weight. Read
# from the file itself, since one width's binutils cannot read the other's.
cmake_minimum_required(VERSION 3.25)

foreach(var IMAGE MACHINE MAGIC)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_machine: ${var} not given")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/image_bytes.cmake)

read_hex(0 2 mz)
read_le(60 4 pe)
read_hex(${pe} 4 signature)
if(NOT mz STREQUAL "5a4d" OR NOT signature STREQUAL "00004550")
  message(FATAL_ERROR "${IMAGE}: not a PE image")
endif()
math(EXPR at "${pe} + 4")
read_hex(${at} 2 machine)
math(EXPR at "${pe} + 24")
read_hex(${at} 2 magic)
if(NOT machine STREQUAL MACHINE OR NOT magic STREQUAL MAGIC)
  message(FATAL_ERROR "machine of ${IMAGE}\n"
    "  actual: Machine ${machine} Magic ${magic}\n"
    "  expected: Machine ${MACHINE} Magic ${MAGIC}")
endif()
message(STATUS "machine: ${machine}, magic ${magic}")
