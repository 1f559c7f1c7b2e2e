# Installation and packaging: libvglc.so with its versioned soname, the
# driver headers, vglcc, a CMake package (find_package(vglc) gives the
# imported target vglc::vglc) and a pkg-config file. The installed library
# carries no RUNPATH: it carries its own LLVM, or (in a sanitizer tree)
# finds libLLVM-19 on the default library path.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VGLC_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vglc)

set_target_properties(vglc PROPERTIES INSTALL_RPATH "")

install(TARGETS vglc EXPORT vglcTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT runtime NAMELINK_COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The driver interface and the second entry point (vcc.h) with the tables a
# LoadVCC client names its options and metadata layouts by.
install(FILES
  ${PROJECT_SOURCE_DIR}/include/vglc/vglc.h
  ${PROJECT_SOURCE_DIR}/include/vglc/vcc.h
  ${PROJECT_SOURCE_DIR}/include/vglc/vcc_options.h
  ${PROJECT_SOURCE_DIR}/include/vglc/vcc_options.def
  ${PROJECT_SOURCE_DIR}/include/vglc/vcc_metadata.h
  ${PROJECT_SOURCE_DIR}/include/vglc/vcc_metadata_records.def
  ${PROJECT_BINARY_DIR}/include/vglc/vcc_layouts.h
  ${PROJECT_BINARY_DIR}/include/vglc/vcc_stats.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vglc COMPONENT development)
if(TARGET vglcc)
  set_target_properties(vglcc PROPERTIES INSTALL_RPATH "")
  install(TARGETS vglcc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT runtime)
endif()

install(EXPORT vglcTargets NAMESPACE vglc::
  DESTINATION ${VGLC_CMAKE_PACKAGE_DIR} COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vglcConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cmake/vglcConfig.cmake
  INSTALL_DESTINATION ${VGLC_CMAKE_PACKAGE_DIR})
# A driver built against 25.x links any 25.y: the soname changes with the
# major version only.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/cmake/vglcConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/cmake/vglcConfig.cmake
  ${PROJECT_BINARY_DIR}/cmake/vglcConfigVersion.cmake
  DESTINATION ${VGLC_CMAKE_PACKAGE_DIR} COMPONENT development)

# The pkg-config file finds the prefix from its own place, so the installed
# tree can be moved (and cmake --install --prefix works).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VGLC_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(VGLC_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH VGLC_PC_UP "/vglc/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/vglc")
  string(REGEX REPLACE "/$" "" VGLC_PC_UP "${VGLC_PC_UP}")
  set(VGLC_PC_PREFIX "\${pcfiledir}/${VGLC_PC_UP}")
  set(VGLC_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(VGLC_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(VGLC_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/vglc.pc.in
  ${PROJECT_BINARY_DIR}/cmake/vglc.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/cmake/vglc.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
