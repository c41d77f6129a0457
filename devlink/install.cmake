# SPDX-License-Identifier: LGPL-2.1-or-later
# What an installation of the library holds: libdevlink.so.1 and libwinmsg.so.1 (the message
# registry it shares with its callers), the headers under include/devlink, a pkg-config file
# and a CMake package config. Installed programs carry no RUNPATH: the libraries are found
# where the system keeps them.
include(CMakePackageConfigHelpers)

install(TARGETS devlink winmsg EXPORT devlinkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/devlink)
install(FILES include/devlink.h platform/winmsg/include/winmsg.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/devlink)

set(DEVLINK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/devlink)
install(EXPORT devlinkTargets NAMESPACE devlink:: DESTINATION ${DEVLINK_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/devlinkConfigVersion.cmake
  VERSION ${DEVLINK_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES cmake/devlinkConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/devlinkConfigVersion.cmake
  DESTINATION ${DEVLINK_CMAKE_DIR})

configure_file(cmake/devlink.pc.in ${CMAKE_CURRENT_BINARY_DIR}/devlink.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/devlink.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
