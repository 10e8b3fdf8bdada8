# SPDX-License-Identifier: Apache-2.0
# What an integrator takes: `cmake --install` lays it out, CPack packs it
# (Windows: a zip; Linux: a .deb and a .tar.gz).
target_include_directories(VornManage INTERFACE
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set(VORN_PUBLIC_HEADERS
  ${PROJECT_SOURCE_DIR}/include/vornmanage.h
  ${PROJECT_SOURCE_DIR}/include/vorn_driver.h
  ${PROJECT_SOURCE_DIR}/include/vorn_host_kit.h
  ${VORN_GENERATED_INCLUDE_DIR}/vorn_handshake_settings.h)
# Every document the README names, so a package's README points nowhere
# outside it.
set(VORN_DOCS
  ${PROJECT_SOURCE_DIR}/README.md
  ${PROJECT_SOURCE_DIR}/docs/host-guide.md
  ${PROJECT_SOURCE_DIR}/docs/driver-guide.md
  ${PROJECT_SOURCE_DIR}/docs/reference.md
  ${PROJECT_SOURCE_DIR}/docs/vornkey.md
  ${PROJECT_SOURCE_DIR}/docs/key_soft.md
  ${PROJECT_SOURCE_DIR}/docs/tokens.md
  ${PROJECT_SOURCE_DIR}/docs/performance.md
  ${PROJECT_SOURCE_DIR}/docs/reliability.md
  ${PROJECT_SOURCE_DIR}/LICENSE
  ${PROJECT_SOURCE_DIR}/docs/third-party-licences.md)
# Where the guides point to them, docs/examples.
set(VORN_DOC_EXAMPLES
  ${PROJECT_SOURCE_DIR}/docs/examples/key_example.c
  ${PROJECT_SOURCE_DIR}/docs/examples/host_example.c
  ${PROJECT_SOURCE_DIR}/docs/examples/host_check.c
  ${PROJECT_SOURCE_DIR}/docs/examples/HostExample.cs
  ${PROJECT_SOURCE_DIR}/docs/examples/host_example.py
  ${PROJECT_SOURCE_DIR}/docs/examples/pkg_config_build.sh
  ${PROJECT_SOURCE_DIR}/docs/examples/build_driver_win32.sh
  ${PROJECT_SOURCE_DIR}/docs/examples/build_driver_win64.sh
  ${PROJECT_SOURCE_DIR}/docs/examples/build_driver_linux.sh
  ${PROJECT_SOURCE_DIR}/docs/examples/key_cxx_example.cpp
  ${PROJECT_SOURCE_DIR}/docs/examples/build_cxx_driver_win32.sh
  ${PROJECT_SOURCE_DIR}/docs/examples/build_cxx_driver_win64.sh)

if(WIN32)
  # A Windows folder: the DLL, the tool and the driver folder side by side,
  # so the tool finds the library and the library its drivers.
  set(VORN_BIN_DIR ".")
  set(VORN_DRIVER_DIR "vorndll")
  set(VORN_DOC_DIR "docs")
  set(VORN_KIT_LIBDIR lib)
  # The licences at the top, where a newcomer looks first.
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
  install(TARGETS VornManage EXPORT VornManageTargets
    RUNTIME DESTINATION ${VORN_BIN_DIR}
    ARCHIVE DESTINATION lib)
  # Beside the library, where a .NET or Python host loads it from.
  install(FILES $<TARGET_FILE:VornHostKit> DESTINATION ${VORN_BIN_DIR})
  install(FILES ${PROJECT_SOURCE_DIR}/src/api/VornManage.def DESTINATION lib)
  # An import library for MSVC's linker, made from the .def. LLVM's dlltool
  # writes the short import members MSVC's own lib writes: they link under
  # /safeseh, the default on x86, and name no path of this machine. GNU
  # dlltool's members are objects without the SafeSEH mark.
  find_program(VORN_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(dlltool_machine i386:x86-64)
  else()
    set(dlltool_machine i386)
  endif()
  set(msvc_import ${CMAKE_BINARY_DIR}/VornManage.lib)
  add_custom_command(OUTPUT ${msvc_import}
    COMMAND ${VORN_LLVM_DLLTOOL} -m ${dlltool_machine}
            -d ${PROJECT_SOURCE_DIR}/src/api/VornManage.def
            -D VornManage.dll -l ${msvc_import}
    DEPENDS ${PROJECT_SOURCE_DIR}/src/api/VornManage.def)
  add_custom_target(vorn_msvc_import_lib ALL DEPENDS ${msvc_import})
  install(FILES ${msvc_import} DESTINATION lib)
  install(FILES ${VORN_HOST_KIT_MSVC} ${VORN_DRIVER_KIT_MSVC} DESTINATION lib)
else()
  set(VORN_BIN_DIR ${CMAKE_INSTALL_BINDIR})
  set(VORN_DRIVER_DIR ${CMAKE_INSTALL_LIBDIR}/vorndll)
  # Named after the package, as Debian keeps its documentation.
  set(VORN_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/vornmanage)
  set(VORN_KIT_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  set_target_properties(VornManage VornHostKit PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  # Loaded by its soname (bindings, hosts without a link step); the
  # development link is Debian's rule for every shared library.
  install(TARGETS VornHostKit LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(TARGETS VornManage EXPORT VornManageTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  # Relative to the .pc files, so a package unpacked anywhere still works.
  file(RELATIVE_PATH VORN_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" VORN_PC_TO_PREFIX "${VORN_PC_TO_PREFIX}")
  foreach(pc vornmanage vorn_driver_kit vorn_cxx_driver_kit vorn_host_kit)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/pkgconfig/${pc}.pc.in
      ${CMAKE_BINARY_DIR}/pkgconfig/${pc}.pc @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${pc}.pc
      DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  endforeach()
endif()

# find_package(VornManage): the library and the three kits, for the
# package's own toolchain (on Windows, MinGW's import library and archives).
install(TARGETS vorn_driver_kit vorn_cxx_driver_kit vorn_host_kit
  EXPORT VornManageTargets ARCHIVE DESTINATION ${VORN_KIT_LIBDIR})
install(EXPORT VornManageTargets NAMESPACE VornManage::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VornManage)
include(CMakePackageConfigHelpers)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VornManageConfig.cmake.in
  ${CMAKE_BINARY_DIR}/VornManageConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VornManage)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/VornManageConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/VornManageConfig.cmake
  ${CMAKE_BINARY_DIR}/VornManageConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VornManage)

install(FILES ${VORN_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${VORN_DOCS} DESTINATION ${VORN_DOC_DIR})
install(FILES ${VORN_DOC_EXAMPLES} DESTINATION ${VORN_DOC_DIR}/examples)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/examples/linux_cmake
  ${PROJECT_SOURCE_DIR}/docs/examples/windows_cmake
  DESTINATION ${VORN_DOC_DIR}/examples)
# The C# and Python bindings as sources, without their tests.
if(WIN32)
  set(VORN_BINDINGS_DIR bindings)
else()
  set(VORN_BINDINGS_DIR ${VORN_DOC_DIR}/bindings)
  # Where Debian's python3 imports pure packages from.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/bindings/python/vornmanage
    DESTINATION lib/python3/dist-packages
    FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/bindings/ DESTINATION ${VORN_BINDINGS_DIR}
  PATTERN tests EXCLUDE PATTERN "__pycache__" EXCLUDE PATTERN "*.egg-info" EXCLUDE)
if(TARGET vornkey)
  install(TARGETS vornkey RUNTIME DESTINATION ${VORN_BIN_DIR})
  install(TARGETS vornkey_baseline RUNTIME DESTINATION ${VORN_BIN_DIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/vornmanage)
endif()
if(TARGET key_soft)
  install(TARGETS key_soft RUNTIME DESTINATION ${VORN_DRIVER_DIR}
    LIBRARY DESTINATION ${VORN_DRIVER_DIR})
endif()

set(CPACK_PACKAGE_NAME vornmanage)
set(CPACK_PACKAGE_VENDOR "VornManage developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "One set of calls for hardware keys through driver plug-ins")
set(CPACK_PACKAGE_CONTACT "VornManage developers <dev@vornmanage.invalid>")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES TRUE)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # One zip per machine, the same tree in each: a host ships its own width.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  # The .debs come from scripts/debian-packages.sh, split as Debian
  # splits a library, from this same tree.
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # The name the README gives, beside the .debs.
  execute_process(COMMAND dpkg --print-architecture
    OUTPUT_VARIABLE VORN_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT VORN_DEB_ARCH)
    set(VORN_DEB_ARCH ${CMAKE_SYSTEM_PROCESSOR})
  endif()
  set(CPACK_PACKAGE_FILE_NAME vornmanage_${PROJECT_VERSION}_${VORN_DEB_ARCH})
endif()
include(CPack)
