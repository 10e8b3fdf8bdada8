# SPDX-License-Identifier: Apache-2.0
# cmake -DOBJCOPY= -DAR= -DOBJECTS=a.obj|b.obj -DWORK= -DOUTPUT= -P this:
# packs MinGW objects for MSVC-style linkers, without the DWARF they cannot
# read. Each is marked SafeSEH compatible (@feat.00 bit 0): GCC's code
# registers no SEH handlers, and /SAFESEH, the x86 default, refuses every
# object without the mark.
string(REPLACE "|" ";" objects "${OBJECTS}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(members)
foreach(object IN LISTS objects)
  get_filename_component(name "${object}" NAME)
  execute_process(COMMAND "${OBJCOPY}" --strip-debug --add-symbol @feat.00=1
    "${object}" "${WORK}/${name}" COMMAND_ERROR_IS_FATAL ANY)
  list(APPEND members "${name}")
endforeach()
file(REMOVE "${OUTPUT}")
execute_process(COMMAND "${AR}" rcsD "${OUTPUT}" ${members}
  WORKING_DIRECTORY "${WORK}" COMMAND_ERROR_IS_FATAL ANY)
