# SPDX-License-Identifier: Apache-2.0
# Reading little-endian fields of the file IMAGE, for the image checks.

# Hex digits of the COUNT bytes at OFFSET, most significant first.
function(read_hex offset count out)
  file(READ "${IMAGE}" hex OFFSET ${offset} LIMIT ${count} HEX)
  set(value "")
  foreach(at RANGE 0 ${count})
    if(at LESS count)
      math(EXPR digit "2 * ${at}")
      string(SUBSTRING "${hex}" ${digit} 2 byte)
      set(value "${byte}${value}")
    endif()
  endforeach()
  set(${out} ${value} PARENT_SCOPE)
endfunction()

# The same field as a number.
function(read_le offset count out)
  read_hex(${offset} ${count} value)
  math(EXPR value "0x${value}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()
