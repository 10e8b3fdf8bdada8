# SPDX-License-Identifier: Apache-2.0
# Objects, static libraries and debug data name their files relative to the
# source and build trees, never by the paths of the machine that built them.
# The build tree may lie inside the source tree; the later map wins. The
# link line takes the maps too: link-time optimisation writes its debug data
# there, and the Linux build ID is a digest of the image, so equal paths
# give equal IDs.
set(VORN_PREFIX_MAPS
  "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
  "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
add_compile_options(${VORN_PREFIX_MAPS})
if(CMAKE_C_COMPILER_ID STREQUAL "GNU")
  add_link_options(${VORN_PREFIX_MAPS})
endif()
if(WIN32)
  # No build time in a PE header or export table: the bytes follow the
  # sources alone, and so does the checksum.
  add_link_options(-Wl,--no-insert-timestamp)
else()
  add_link_options(-Wl,--build-id=sha1)
endif()
