# The Debian package (scripts/package runs cpack): the program folder read-only under
# /opt/quorvel/program with the list of its files, the quorvel command that runs it from each
# user's own folder, the desktop entry, icon and AppStream metainfo. Install rules exist for the
# package only: destinations are relative to /, as the package lays them out.
set(QUORVEL_PACKAGE_VERSION "1.0.26.119" CACHE STRING "Version of the Debian package")
set(QUORVEL_PACKAGE_MAINTAINER "Quorvel <packages@quorvel.com>" CACHE STRING
  "Maintainer of the Debian package: name <address>")
string(REGEX REPLACE "^/" "" package_dir "${QUORVEL_PACKAGE_DIR}")
set(app_id com.quorvel.Quorvel)
set(debian_files ${PROJECT_SOURCE_DIR}/deploy/debian)
set(package_build ${CMAKE_BINARY_DIR}/package-files)

# The program folder: exactly the system's files, never a run's profile or cache.
install(TARGETS pavlune update pavlune-keeper RUNTIME DESTINATION ${package_dir}/program)
install(TARGETS seven_za LIBRARY DESTINATION ${package_dir}/program PERMISSIONS OWNER_READ OWNER_WRITE
  GROUP_READ WORLD_READ)
install(TARGETS cef79_runtime LIBRARY DESTINATION ${package_dir}/program/cef79 PERMISSIONS OWNER_READ
  OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${DIST_DIR}/cef79.7z DESTINATION ${package_dir}/program)
# The list the quorvel command seeds and refreshes users' folders by (sha256sum's format), made
# from the files as they were staged (stripped), so it says what the package really holds.
install(CODE "set(program \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${package_dir}/program\")")
install(CODE [[
  file(GLOB_RECURSE shipped LIST_DIRECTORIES false RELATIVE "${program}" "${program}/*")
  list(SORT shipped)
  set(listing "")
  foreach(file IN LISTS shipped)
    file(SHA256 "${program}/${file}" digest)
    string(APPEND listing "${digest}  ${file}\n")
  endforeach()
  file(WRITE "${program}.sha256" "${listing}")
  message(STATUS "Listed ${program}.sha256")
]])
install(TARGETS quorvel RUNTIME DESTINATION usr/bin)

install(FILES ${debian_files}/${app_id}.desktop DESTINATION usr/share/applications)
# The user service that keeps a till's shell where a maker chooses systemd ([till] Watchdog=systemd).
install(FILES ${PROJECT_SOURCE_DIR}/deploy/systemd/quorvel-till.service DESTINATION usr/lib/systemd/user)
string(TIMESTAMP QUORVEL_PACKAGE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP QUORVEL_PACKAGE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${debian_files}/${app_id}.metainfo.xml.in ${package_build}/${app_id}.metainfo.xml @ONLY)
install(FILES ${package_build}/${app_id}.metainfo.xml DESTINATION usr/share/metainfo)
add_custom_command(OUTPUT ${package_build}/${app_id}.png
  COMMAND app-icon-writer ${package_build}/${app_id}.png DEPENDS app-icon-writer
  COMMENT "Writing the desktop icon")
configure_file(${debian_files}/changelog.in ${package_build}/changelog @ONLY)
# Debian wants the changelog compressed without a time stamp in the gzip header.
add_custom_command(OUTPUT ${package_build}/changelog.gz
  COMMAND gzip -9nc changelog > changelog.gz
  WORKING_DIRECTORY ${package_build} DEPENDS ${package_build}/changelog)
add_custom_command(OUTPUT ${package_build}/quorvel.1.gz
  COMMAND gzip -9nc ${debian_files}/quorvel.1 > quorvel.1.gz
  WORKING_DIRECTORY ${package_build} DEPENDS ${debian_files}/quorvel.1)
add_custom_target(package_files ALL
  DEPENDS ${package_build}/${app_id}.png ${package_build}/changelog.gz ${package_build}/quorvel.1.gz)
install(FILES ${package_build}/quorvel.1.gz DESTINATION usr/share/man/man1)
install(FILES ${package_build}/${app_id}.png DESTINATION usr/share/icons/hicolor/128x128/apps)
install(FILES ${package_build}/changelog.gz ${debian_files}/copyright DESTINATION usr/share/doc/quorvel)
install(FILES ${debian_files}/lintian-overrides DESTINATION usr/share/lintian/overrides RENAME quorvel)
# The till's own server hosts: a commented example, a conffile, so that an upgrade keeps what the
# administrator opened in it.
install(FILES ${debian_files}/servers.conf DESTINATION etc/quorvel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${QUORVEL_PACKAGE_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "restaurant and shop management at the till")
set(CPACK_PACKAGE_DESCRIPTION
  "The desktop side of the Quorvel application: the shell pavlune.exe shows
the web application in its own window (Qt WebEngine), prints its receipts on
a local printer and hides in the system tray; the updater update.exe keeps
the installation up to date from the maker's signed releases.
.
The programs run from a program folder of each user's own, which the quorvel
command seeds and refreshes from the package's read-only copy in
${QUORVEL_PACKAGE_DIR}.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORVEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.quorvel.com/")
# What the binaries link, found by dpkg-shlibdeps; beside it what they load or start by name:
# Qt's X11 and CUPS plugins come with libqt6gui6 and libqt6printsupport6, the receipt face
# "宋体" is AR PL UMing, the window's texts need a Chinese font, xdg-open opens addresses, and
# Qt's own translations give the standard buttons in the system's language.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-arphic-uming, fonts-wqy-microhei, xdg-utils, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${debian_files}/postrm ${debian_files}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
