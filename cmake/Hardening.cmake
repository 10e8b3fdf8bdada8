# SPDX-License-Identifier: Apache-2.0
# What Debian builds its packages with: fortified libc calls where the
# compiler can see buffer sizes, stack canaries, a read-only GOT bound at
# load, and programs as position-independent executables. Instrumented
# builds keep their own runtimes' view of memory.
if(NOT WIN32 AND NOT VORN_SANITIZE AND NOT VORN_FUZZ)
  # Fortification needs the optimiser; a debug build would only warn.
  add_compile_options(
    "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
    -fstack-protector-strong)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
endif()
