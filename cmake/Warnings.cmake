# SPDX-License-Identifier: Apache-2.0
option(VORN_WERROR "Treat compiler warnings as errors (the test command sets it)" OFF)
set(VORN_SANITIZE "" CACHE STRING
  "Sanitizers for every target, a list such as address;undefined or thread")
option(VORN_FUZZ "Build the libFuzzer targets of the core (clang, native)" OFF)

function(vorn_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
    $<$<BOOL:${VORN_WERROR}>:-Werror>)
endfunction()

# DLLs and programs we ship carry their C++ runtime, so they need only
# system DLLs.
function(vorn_static_runtime target)
  if(WIN32)
    target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++)
  endif()
endfunction()

# Test programs need std::mutex (GoogleTest), which only the posix-threads
# compiler has; they are loaded once, so its per-load TLS leak is harmless.
function(vorn_test_toolchain target)
  if(WIN32)
    set(wrap "${PROJECT_SOURCE_DIR}/scripts/mingw-posix-variant.sh")
    set_target_properties(${target} PROPERTIES
      CXX_COMPILER_LAUNCHER "${wrap}" C_COMPILER_LAUNCHER "${wrap}" RULE_LAUNCH_LINK "${wrap}")
    vorn_thread_model(${target} posix)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE -static)
    endif()
  endif()
endfunction()

if(VORN_SANITIZE)
  list(JOIN VORN_SANITIZE "," sanitizers)
  add_compile_options(-fsanitize=${sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${sanitizers})
endif()

# The fuzz targets link the core's own objects, so the core carries the
# fuzzer's coverage and the sanitizers' checks.
if(VORN_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
    -fno-omit-frame-pointer -fno-sanitize-recover=all)
endif()
