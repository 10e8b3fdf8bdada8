# A key driver as the library meets it: on the kit, no "lib" prefix, the
# runtime inside, and unloadable on Linux.
function(vorn_add_driver name output_dir)
  add_library(${name} SHARED ${ARGN})
  target_link_libraries(${name} PRIVATE vorn_driver_kit)
  set_target_properties(${name} PROPERTIES PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${output_dir}
    LIBRARY_OUTPUT_DIRECTORY ${output_dir})
  if(NOT WIN32)
    target_compile_options(${name} PRIVATE -fno-gnu-unique)
  endif()
  vorn_warnings(${name})
  vorn_static_runtime(${name})
endfunction()
