# The Debian package of the desktop game, made by CPack's DEB generator: `cpack -G DEB` in a
# Release build configured with -DCMAKE_INSTALL_PREFIX=/usr (scripts/package.sh does it all).
# Its dependencies are read from the binary's libraries by dpkg-shlibdeps.
if(NOT KAZUM_DEBIAN_LAYOUT)
  message(STATUS "Debian package: configure with -DCMAKE_INSTALL_PREFIX=/usr to make one with cpack")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kazum)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The kazum developers")
set(CPACK_PACKAGE_CONTACT ${KAZUM_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two-player fighting game for one keyboard, in text characters")
set(CPACK_PACKAGE_DESCRIPTION "\
KAZUM 2.0! is a fighting game for two players who share one keyboard. Its
fighters, health bars and arenas are drawn from IBM PC code page 437
characters on an emulated 320 by 200 screen of 256 colours; the closing
story uses 640 by 480 in 16 colours.

Each player picks a colour and an arena is chosen; the fighters walk,
punch and kick until one health reaches 0, a finishing move plays and the
winner's short story is told.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KAZUM_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KAZUM_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
