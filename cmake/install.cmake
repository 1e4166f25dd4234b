# What `cmake --install` puts under the prefix on Linux, and the Debian package built from it
# (scripts/package-linux): the command line, the window, its desktop entry, the VD file type and
# the icon, the licence and the notices of the libraries compiled in. Programs are installed only
# when they are built.
include(GNUInstallDirs)

if(TARGET orvane)
  install(TARGETS orvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET orvane-gui)
  install(TARGETS orvane-gui RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(ORVANE_LINUX_FILES ${PROJECT_SOURCE_DIR}/packaging/linux)
install(FILES ${ORVANE_LINUX_FILES}/orvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ORVANE_LINUX_FILES}/orvane-vd.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${ORVANE_LINUX_FILES}/orvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${ORVANE_LINUX_FILES}/NOTICES.txt
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvane)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Orvane developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Converts numbered BMP frames and liste.txt into a VD animation file")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Orvane developers")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # orvane_<version>_<architecture>.deb
# The libraries the programs link (Qt 6 Widgets and what it needs), found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
