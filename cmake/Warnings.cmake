function(vorn_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Werror)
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
