# The Debian package of orvanta-remote, made by CPack's DEB generator
# (tools/dist.sh runs cpack in this tree): the same build the tests ran,
# packaged without a second build system beside CMake, and dpkg-shlibdeps
# computing the Depends line from the binary's libraries.
include(GNUInstallDirs)
set(ORV_PKG orvanta-remote)
set(ORV_PKG_BUILD ${CMAKE_BINARY_DIR}/package)
set(ORV_SHARE ${CMAKE_INSTALL_DATADIR}/${ORV_PKG})
set(ORV_DOC ${CMAKE_INSTALL_DATADIR}/doc/${ORV_PKG})

install(TARGETS orvanta-remote RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The man page from the command's own --help, so it cannot drift from it.
find_program(ORV_HELP2MAN help2man)
if(ORV_HELP2MAN)
  set(man ${ORV_PKG_BUILD}/orvanta-remote.1)
  add_custom_command(
    OUTPUT ${man}.gz
    COMMAND ${ORV_HELP2MAN} --no-info --no-discard-stderr
            --name "remote control, listener and browser bridge for the Orvanta player plugin"
            --output ${man} $<TARGET_FILE:orvanta-remote>
    COMMAND gzip -9nf ${man}
    DEPENDS orvanta-remote
    VERBATIM)
  add_custom_target(orvanta-remote-man ALL DEPENDS ${man}.gz)
  install(FILES ${man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
configure_file(packaging/linux/changelog.in ${ORV_PKG_BUILD}/changelog @ONLY)
add_custom_command(
  OUTPUT ${ORV_PKG_BUILD}/changelog.gz
  COMMAND gzip -9nc ${ORV_PKG_BUILD}/changelog > ${ORV_PKG_BUILD}/changelog.gz
  DEPENDS ${ORV_PKG_BUILD}/changelog)
add_custom_target(orvanta-remote-changelog ALL DEPENDS ${ORV_PKG_BUILD}/changelog.gz)
install(FILES ${ORV_PKG_BUILD}/changelog.gz packaging/linux/copyright DESTINATION ${ORV_DOC})
install(PROGRAMS contrib/orvanta-snapcast-control DESTINATION ${ORV_SHARE})
install(FILES contrib/snapserver.conf packaging/linux/icecast.env.example DESTINATION ${ORV_SHARE})
# User units, not enabled by the package: systemctl --user enable turns one on.
install(FILES packaging/linux/orvanta-remote-web.service packaging/linux/orvanta-remote-icecast.service
        DESTINATION lib/systemd/user)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ORV_PKG})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quillfen)
set(CPACK_PACKAGE_CONTACT "Quillfen <orvanta@quillfen.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "remote control and listener for the Orvanta player plugin")
set(CPACK_PACKAGE_DESCRIPTION "orvanta-remote speaks the handheld's protocol to the Orvanta output plugin
of a Winamp player over UDP: it shows and changes what the player plays,
browses its folders, plays or records the stream, serves the remote as a
page to browsers, and feeds Snapcast or an Icecast mount with the stream.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "snapserver, icecast2, ffmpeg")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quillfen.org/orvanta")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_SOURCE_DIR}/dist)
set(CPACK_PACKAGE_DIRECTORY ${ORV_PKG_BUILD}/cpack)
include(CPack)
