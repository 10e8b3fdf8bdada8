# SPDX-License-Identifier: Apache-2.0
# Libraries go to Debian's multiarch folder (lib/x86_64-linux-gnu), where
# the system keeps its own; elsewhere GNUInstallDirs' default stands.
if(NOT WIN32 AND NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
  execute_process(COMMAND dpkg-architecture -qDEB_HOST_MULTIARCH
    OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(multiarch)
    set(CMAKE_INSTALL_LIBDIR lib/${multiarch} CACHE PATH
      "Object code libraries (lib/<multiarch> on Debian)")
  endif()
endif()
include(GNUInstallDirs)
