# What an integrator takes: `cmake --install` lays it out, CPack packs it
# (Windows: a zip; Linux: a .deb and a .tar.gz).
include(GNUInstallDirs)

target_include_directories(VornManage INTERFACE
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set(VORN_PUBLIC_HEADERS
  ${PROJECT_SOURCE_DIR}/include/vornmanage.h
  ${PROJECT_SOURCE_DIR}/include/vorn_driver.h
  ${VORN_GENERATED_INCLUDE_DIR}/vorn_handshake_settings.h)
set(VORN_DOCS
  ${PROJECT_SOURCE_DIR}/README.md
  ${PROJECT_SOURCE_DIR}/docs/host-guide.md
  ${PROJECT_SOURCE_DIR}/docs/driver-guide.md
  ${PROJECT_SOURCE_DIR}/docs/reference.md
  ${PROJECT_SOURCE_DIR}/docs/examples/key_example.c
  ${PROJECT_SOURCE_DIR}/docs/examples/host_example.c)

if(WIN32)
  # A Windows folder: the DLL, the tool and the driver folder side by side,
  # so the tool finds the library and the library its drivers.
  set(VORN_BIN_DIR ".")
  set(VORN_DRIVER_DIR "vorndll")
  set(VORN_DOC_DIR "docs")
  install(TARGETS VornManage
    RUNTIME DESTINATION ${VORN_BIN_DIR}
    ARCHIVE DESTINATION lib)
  install(FILES ${PROJECT_SOURCE_DIR}/src/api/VornManage.def DESTINATION lib)
  # An import library for MSVC's linker, made from the .def.
  find_program(VORN_DLLTOOL NAMES i686-w64-mingw32-dlltool REQUIRED)
  set(msvc_import ${CMAKE_BINARY_DIR}/VornManage.lib)
  add_custom_command(OUTPUT ${msvc_import}
    COMMAND ${VORN_DLLTOOL} -d ${PROJECT_SOURCE_DIR}/src/api/VornManage.def
            -D VornManage.dll -l ${msvc_import}
    DEPENDS ${PROJECT_SOURCE_DIR}/src/api/VornManage.def)
  add_custom_target(vorn_msvc_import_lib ALL DEPENDS ${msvc_import})
  install(FILES ${msvc_import} DESTINATION lib)
else()
  set(VORN_BIN_DIR ${CMAKE_INSTALL_BINDIR})
  set(VORN_DRIVER_DIR ${CMAKE_INSTALL_LIBDIR}/vorndll)
  set(VORN_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
  set_target_properties(VornManage PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  install(TARGETS VornManage EXPORT VornManageTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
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
  # Relative to the .pc file, so a package unpacked anywhere still works.
  file(RELATIVE_PATH VORN_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" VORN_PC_TO_PREFIX "${VORN_PC_TO_PREFIX}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/vornmanage.pc.in
    ${CMAKE_BINARY_DIR}/vornmanage.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/vornmanage.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

install(FILES ${VORN_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS vorn_driver_kit ARCHIVE DESTINATION lib)
install(FILES ${VORN_DOCS} DESTINATION ${VORN_DOC_DIR})
if(TARGET vornkey)
  install(TARGETS vornkey RUNTIME DESTINATION ${VORN_BIN_DIR})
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
  set(CPACK_SYSTEM_NAME win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR "DEB;TGZ")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
endif()
include(CPack)
