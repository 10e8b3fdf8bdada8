# SPDX-License-Identifier: Apache-2.0
# What every driver shares: no "lib" prefix, its folder, and on Linux a run
# path to its own shared objects beside it (the build tree's paths would
# not be there once it is installed).
function(vorn_driver_layout name output_dir)
  set_target_properties(${name} PROPERTIES PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${output_dir}
    LIBRARY_OUTPUT_DIRECTORY ${output_dir})
  if(NOT WIN32)
    set_target_properties(${name} PROPERTIES
      BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
  endif()
endfunction()

# A key driver in C++ as the library meets it: on the kit, the runtime
# inside, and unloadable on Linux.
function(vorn_add_driver name output_dir)
  add_library(${name} SHARED ${ARGN})
  target_link_libraries(${name} PRIVATE vorn_cxx_driver_kit)
  vorn_driver_layout(${name} ${output_dir})
  if(NOT WIN32)
    target_compile_options(${name} PRIVATE -fno-gnu-unique)
  endif()
  vorn_warnings(${name})
  vorn_static_runtime(${name})
  vorn_refuse_guarded_statics(${name})
endfunction()

# A key driver in C on the kit: the C compiler links it, with no C++
# runtime to carry or release.
function(vorn_add_c_driver name output_dir)
  add_library(${name} SHARED ${ARGN})
  target_link_libraries(${name} PRIVATE vorn_driver_kit)
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE C)
  vorn_driver_layout(${name} ${output_dir})
  target_compile_options(${name} PRIVATE -Wall -Wextra
    $<$<BOOL:${VORN_WERROR}>:-Werror>)
endfunction()
