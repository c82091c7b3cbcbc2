# Installation layout and the Debian package (cpack -G DEB, run by scripts/package).
#
# The package follows the Debian layout of cmake/MemoraLayout.cmake (scripts/package configures the
# prefix /usr). memora.conf, the store and the backups are never in the package: the maintainer
# scripts create their directories for the group memora, and the administrator creates the store
# with memora-initdb.
#
# Every program is installed only when its target exists, so the package takes up each program
# as it joins the tree.

set(MEMORA_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)

# The package version is the newest entry of the Debian changelog, so the two never disagree.
file(STRINGS ${MEMORA_PACKAGING_DIR}/changelog MEMORA_CHANGELOG_HEAD LIMIT_COUNT 1)
if(NOT MEMORA_CHANGELOG_HEAD MATCHES "^memora \\(([^)]+)\\)")
  message(FATAL_ERROR "packaging/changelog does not start with a 'memora (<version>)' entry")
endif()
set(MEMORA_PACKAGE_VERSION ${CMAKE_MATCH_1})

# Install destinations are the layout's absolute paths less their leading "/", relative to the
# packaging prefix "/" (see CPACK_PACKAGING_INSTALL_PREFIX), so /etc and /lib sit beside /usr.
function(memora_destination out path)
  string(REGEX REPLACE "^/" "" relative "${path}")
  set(${out} ${relative} PARENT_SCOPE)
endfunction()
memora_destination(MEMORA_BIN_DIR ${CMAKE_INSTALL_FULL_BINDIR})
memora_destination(MEMORA_SHARE_DIR ${CMAKE_INSTALL_FULL_DATADIR})
memora_destination(MEMORA_LIBEXEC_DEST ${MEMORA_LIBEXEC_DIR})
memora_destination(MEMORA_UNIT_DEST ${MEMORA_SYSTEMD_UNIT_DIR})

foreach(program memora memora-initdb memora-card memora-import-mdb memora-backup memora-store-copy)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${MEMORA_BIN_DIR})
  endif()
endforeach()

# Files that name the layout's paths are filled in from it.
set(memora_configured_dir ${CMAKE_BINARY_DIR}/packaging)
foreach(file systemd/memora-backup.service kiosk/memora-kiosk.desktop postinst postrm)
  configure_file(${MEMORA_PACKAGING_DIR}/${file}.in ${memora_configured_dir}/${file} @ONLY)
endforeach()

install(FILES ${MEMORA_PACKAGING_DIR}/memora.desktop DESTINATION ${MEMORA_SHARE_DIR}/applications)
install(FILES ${MEMORA_PACKAGING_DIR}/memora.metainfo.xml DESTINATION ${MEMORA_SHARE_DIR}/metainfo)
install(FILES ${MEMORA_PACKAGING_DIR}/memora.svg
        DESTINATION ${MEMORA_SHARE_DIR}/icons/hicolor/scalable/apps)
install(PROGRAMS ${MEMORA_PACKAGING_DIR}/kiosk/memora-kiosk-session DESTINATION ${MEMORA_LIBEXEC_DEST})
install(FILES ${memora_configured_dir}/kiosk/memora-kiosk.desktop DESTINATION ${MEMORA_SHARE_DIR}/xsessions)
install(FILES ${memora_configured_dir}/systemd/memora-backup.service
              ${MEMORA_PACKAGING_DIR}/systemd/memora-backup.timer
        DESTINATION ${MEMORA_UNIT_DEST})
install(FILES ${MEMORA_PACKAGING_DIR}/copyright DESTINATION ${MEMORA_SHARE_DIR}/doc/memora)
# Access to the RC-S380 for the group memora (Debian 12 keeps udev rules under /lib).
install(FILES ${MEMORA_PACKAGING_DIR}/udev/60-memora-rcs380.rules DESTINATION lib/udev/rules.d)

# Manual pages and the changelog go in gzipped without a time stamp and at the highest level,
# as Debian wants them (and as reproducible builds need).
set(MEMORA_MAN_PAGES memora memora-initdb memora-card memora-import-mdb memora-backup memora-store-copy)
set(memora_gzipped_sources changelog)
foreach(page IN LISTS MEMORA_MAN_PAGES)
  list(APPEND memora_gzipped_sources man/${page}.1)
endforeach()
set(memora_gzipped)
foreach(source IN LISTS memora_gzipped_sources)
  set(output ${CMAKE_BINARY_DIR}/packaging/${source}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/man
    COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" gzip ${MEMORA_PACKAGING_DIR}/${source} ${output}
    DEPENDS ${MEMORA_PACKAGING_DIR}/${source}
    VERBATIM)
  list(APPEND memora_gzipped ${output})
endforeach()
add_custom_target(memora_packaging_docs ALL DEPENDS ${memora_gzipped})
foreach(page IN LISTS MEMORA_MAN_PAGES)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/man/${page}.1.gz DESTINATION ${MEMORA_SHARE_DIR}/man/man1)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${MEMORA_SHARE_DIR}/doc/memora)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME memora)
set(CPACK_PACKAGE_VERSION ${MEMORA_PACKAGE_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "memora developers <memora@example.org>")
# CPack indents every line after the synopsis and turns the empty line into " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"message board for a shared office PC with IC-card login
memora is a message board (伝言板) with a Japanese user interface for the
shared PC of an office. People log in by laying a FeliCa IC card on a
PC/SC reader, write short messages to colleagues and read their own.
New messages and read notices are mailed to the colleagues' phones, and
phones answer by mail through a POP3 mailbox.

All data lives in one SQLCipher-encrypted file under /var/lib/memora,
readable by the members of the group memora only, and a timer keeps
daily encrypted copies under /var/backups/memora. A kiosk session
shows the board as the only program on the display.")
# The libraries come from what the programs link (dpkg-shlibdeps); the rest are what the screens
# need at run time (Japanese glyphs and Qt's Japanese button texts), adduser for the group and the
# backup user, and for the kiosk session xset (the screen saver) and xmessage (its notice).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, fonts-noto-cjk, qt6-translations-l10n, x11-xserver-utils, x11-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pcscd, libccid")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "mdbtools, sqlcipher, pcsc-tools")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${memora_configured_dir}/postinst ${MEMORA_PACKAGING_DIR}/prerm ${memora_configured_dir}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)
