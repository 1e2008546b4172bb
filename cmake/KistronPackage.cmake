# The Debian package, made by `cpack -G DEB` in a build that scripts/package
# configures for the Debian layout for games: the programs in /usr/games,
# the levels, languages and web page in /usr/share/games/kistron, the door
# directory /var/games/kistron (made by the package's postinst, owned by
# the user games), the units in /usr/lib/systemd/system.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kistron)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "KISTRON maintainers <kistron@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "box-pushing puzzle door for bulletin-board systems")
set(CPACK_PACKAGE_DESCRIPTION "A box-pushing puzzle game that a bulletin-board system starts as a door for
one caller, with launchers for every common drop file, a telnet, rlogin and
web front door, and units for systemd and inetd.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
configure_file(${PROJECT_SOURCE_DIR}/package/postinst.in ${CMAKE_BINARY_DIR}/package/postinst @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/package/postrm.in ${CMAKE_BINARY_DIR}/package/postrm @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/package/postinst ${CMAKE_BINARY_DIR}/package/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
