# Installation of the documentation and the service unit, and the Debian
# package of both programs (cpack -G DEB). A package build configures with
#   -DCMAKE_INSTALL_PREFIX=/usr -DNOCTUA_DPATH=/var/lib/noctua
# so that carryover lands in /usr/bin, noctua's directory in /var/lib/noctua
# and a link to it in /usr/sbin.
include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/carryover.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/noctua.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/noctua.service
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# noctua runs from its own directory; the link puts it on the PATH.
install(CODE "
  set(link \"\$ENV{DESTDIR}${CMAKE_INSTALL_FULL_SBINDIR}/noctua\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}${CMAKE_INSTALL_FULL_SBINDIR}\")
  file(CREATE_LINK \"${NOCTUA_DPATH}/bin/noctua\" \"\${link}\" SYMBOLIC)
")

set(CPACK_PACKAGE_NAME "ircops")
set(CPACK_PACKAGE_VERSION "3.1.1")
set(CPACK_PACKAGE_CONTACT "IRC operator toolkit maintainers <ircops@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "IRC operator toolkit: services database converter and connection monitor")
set(CPACK_PACKAGE_DESCRIPTION
    "carryover converts the data directory of an older IRC services package into one XML document.
noctua runs beside one IRC server of the hybrid/ratbox family as an IRC operator, detects clones,
floods, link looking, drones and bot nicks, and is driven by operators over DCC chat.")
set(CPACK_GENERATOR "DEB")
# noctua installs under an absolute directory; stage it below DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_FILE_PERMISSION_STRICT ON)
include(CPack)
