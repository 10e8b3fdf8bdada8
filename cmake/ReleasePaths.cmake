# Objects, static libraries and debug data name their files relative to the
# source and build trees, never by the paths of the machine that built them.
# The build tree may lie inside the source tree; the later map wins.
add_compile_options(
  "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
  "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
