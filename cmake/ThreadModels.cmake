# SPDX-License-Identifier: Apache-2.0
# Windows code comes from two compilers: DLLs from the win32-threads one,
# test programs from the posix-threads one (GoogleTest needs std::mutex).
# Their runtimes differ, so a program must not link objects of the other:
# every target says which it is built for ("none": runtime-free objects,
# which either may link), and the build refuses a test program that mixes.
function(vorn_thread_model target model)
  set_property(TARGET ${target} PROPERTY VORN_THREAD_MODEL ${model})
endfunction()

# What a target links, by name: its libraries and the object libraries
# whose objects it takes.
function(vorn_linked_targets target out)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    set(sources)
  else()
    get_target_property(links ${target} LINK_LIBRARIES)
    get_target_property(sources ${target} SOURCES)
  endif()
  set(found)
  foreach(item IN LISTS links sources)
    if(item MATCHES "^\\$<TARGET_OBJECTS:([^>]+)>$" OR item MATCHES "^\\$<LINK_ONLY:([^>]+)>$")
      set(item ${CMAKE_MATCH_1})
    endif()
    if(TARGET ${item})
      get_target_property(aliased ${item} ALIASED_TARGET)
      if(aliased)
        set(item ${aliased})
      endif()
      get_target_property(imported ${item} IMPORTED)
      if(NOT imported)
        list(APPEND found ${item})
      endif()
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(vorn_check_thread_model program target chain)
  vorn_linked_targets(${target} linked)
  foreach(item IN LISTS linked)
    get_target_property(type ${item} TYPE)
    get_target_property(model ${item} VORN_THREAD_MODEL)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT model)
      set(model win32)
    endif()
    if(model STREQUAL "win32")
      message(FATAL_ERROR "${program} is built by the posix-threads compiler but "
        "links ${chain} -> ${item}, built by the win32-threads one: the two C++ "
        "runtimes would meet in one program. Link ${item}_tests or objects "
        "built without the runtime.")
    endif()
    vorn_check_thread_model(${program} ${item} "${chain} -> ${item}")
  endforeach()
endfunction()

# Run once the whole tree is read: every posix-threads program of the tree.
function(vorn_check_thread_models dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(model ${target} VORN_THREAD_MODEL)
    get_target_property(type ${target} TYPE)
    if(model STREQUAL "posix" AND type MATCHES "EXECUTABLE|SHARED_LIBRARY")
      vorn_check_thread_model(${target} ${target} ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    vorn_check_thread_models(${subdir})
  endforeach()
endfunction()
if(WIN32)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vorn_check_thread_models
    ${CMAKE_SOURCE_DIR})
endif()
