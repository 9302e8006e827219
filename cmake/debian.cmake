# The Debian packages, written by `cmake --build <dir> --target package` beside the release
# archive: orbanel-tracker (the programs under /usr/lib/orbanel-tracker, /usr/bin/orbanel-tracker,
# the menu entry, the AppStream metadata and the icons) and orbanel-server (/usr/bin/orbanel-server,
# its systemd unit and settings, a system user made at install). Their install rules are
# components of their own, left out of the release archive and of a plain `cmake --install`.
# The dependencies are read from the programs by dpkg-shlibdeps.

# The packages' maintainer, for the control files and the changelogs: the agency's name and a
# mailbox on its server's domain unless the build folder is configured with another.
string(JSON deb_agency GET "${release_agency_json}" agencyName)
string(JSON deb_api_url GET "${release_agency_json}" defaultApiUrl)
string(REGEX REPLACE "^[a-z]+://([^/:]+).*$" "\\1" deb_host "${deb_api_url}")
set(ORBANEL_DEB_MAINTAINER "${deb_agency} <packages@${deb_host}>" CACHE STRING
    "The Debian packages' maintainer, \"Name <address>\"")
set(deb_maintainer "${ORBANEL_DEB_MAINTAINER}")
# Both honour SOURCE_DATE_EPOCH, so that a rebuild from the same tree writes the same packages.
string(TIMESTAMP deb_date "%Y-%m-%d" UTC)
string(TIMESTAMP deb_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)

set(deb_dir ${CMAKE_BINARY_DIR}/packaging/deb)
# Each package's copyright file and compressed changelog, as Debian asks of every package.
function(deb_docs package component)
  set(deb_package ${package})
  configure_file(${CMAKE_SOURCE_DIR}/packaging/deb/copyright.in ${deb_dir}/${package}/copyright @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/deb/changelog.in ${deb_dir}/${package}/changelog @ONLY)
  # gzip -n: no name or time stamp inside, so the file depends on its text alone.
  execute_process(COMMAND gzip -9nc INPUT_FILE ${deb_dir}/${package}/changelog
                  OUTPUT_FILE ${deb_dir}/${package}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${deb_dir}/${package}/copyright ${deb_dir}/${package}/changelog.gz
          DESTINATION usr/share/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
endfunction()

# The tracker. Its own folder keeps the release install's shape (bin/ beside share/), so the
# program finds its window program beside it and the package's mark under share/.
install(TARGETS orbanel_tracker orbanel_window RUNTIME DESTINATION usr/lib/orbanel-tracker/bin
        COMPONENT tracker EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/deb/packaged DESTINATION usr/lib/orbanel-tracker/share/orbanel-tracker
        COMPONENT tracker EXCLUDE_FROM_ALL)
file(MAKE_DIRECTORY ${deb_dir}/tracker)
file(CREATE_LINK ../lib/orbanel-tracker/bin/orbanel_tracker ${deb_dir}/tracker/orbanel-tracker SYMBOLIC)
install(FILES ${deb_dir}/tracker/orbanel-tracker DESTINATION usr/bin COMPONENT tracker EXCLUDE_FROM_ALL)
set(desktop_exec orbanel-tracker)
configure_file(${CMAKE_SOURCE_DIR}/packaging/orbanel-tracker.desktop.in ${deb_dir}/tracker/${ORBANEL_APP_ID}.desktop
               @ONLY)
install(FILES ${deb_dir}/tracker/${ORBANEL_APP_ID}.desktop DESTINATION usr/share/applications
        COMPONENT tracker EXCLUDE_FROM_ALL)
configure_file(${CMAKE_SOURCE_DIR}/packaging/deb/${ORBANEL_APP_ID}.metainfo.xml.in
               ${deb_dir}/tracker/${ORBANEL_APP_ID}.metainfo.xml @ONLY)
install(FILES ${deb_dir}/tracker/${ORBANEL_APP_ID}.metainfo.xml DESTINATION usr/share/metainfo
        COMPONENT tracker EXCLUDE_FROM_ALL)
foreach(size ${ORBANEL_ICON_SIZES})
  install(FILES ${CMAKE_SOURCE_DIR}/icons/icon-${size}.png DESTINATION usr/share/icons/hicolor/${size}x${size}/apps
          RENAME ${ORBANEL_APP_ID}.png COMPONENT tracker EXCLUDE_FROM_ALL)
endforeach()
deb_docs(orbanel-tracker tracker)

# The server, under the name its administrators type.
install(PROGRAMS $<TARGET_FILE:orbanel_server> DESTINATION usr/bin RENAME orbanel-server
        COMPONENT server EXCLUDE_FROM_ALL)
# A renamed copy is not stripped by CPack as installed targets are; Debian wants no symbol tables.
install(CODE "execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/usr/bin/orbanel-server\" COMMAND_ERROR_IS_FATAL ANY)"
        COMPONENT server EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/server/orbanel-server.service DESTINATION lib/systemd/system
        COMPONENT server EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/deb/server/server.env DESTINATION etc/orbanel-server
        COMPONENT server EXCLUDE_FROM_ALL)
deb_docs(orbanel-server server)

list(APPEND CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tracker server)
# The install rules above give whole paths from the root (usr/..., etc/..., lib/systemd/...).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/cpack_per_generator.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${deb_maintainer}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_TRACKER_PACKAGE_NAME orbanel-tracker)
set(CPACK_DEBIAN_TRACKER_PACKAGE_SECTION utils)
# Each description's first line is the package's synopsis.
set(CPACK_COMPONENT_TRACKER_DESCRIPTION "automatic work-time tracker for the members of an agency
The tracker samples the frontmost window and the idle time every few
seconds, recognises idle time, sleep and video calls, cuts the stream into
activity blocks, classifies each into a work category and a client of the
agency, keeps them in a local SQLite file and uploads them to the agency's
server (package orbanel-server). Its window shows the day with corrections,
reports, a calendar, the team's figures, the agency's tasks and an assistant.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME orbanel-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
# The maintainer scripts make the system user with adduser.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/deb/server/conffiles ${CMAKE_SOURCE_DIR}/packaging/deb/server/postinst
    ${CMAKE_SOURCE_DIR}/packaging/deb/server/prerm ${CMAKE_SOURCE_DIR}/packaging/deb/server/postrm)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "agency server for the Orbanel work-time tracker
The server keeps every member's uploaded activities, answers the tracker's
assistant and Team view, and serves signed updates to release installs of
the tracker. It runs as a systemd service under its own system user, with
its settings in /etc/orbanel-server/server.env and its data (SQLite, or
PostgreSQL) under /var/lib/orbanel-server. Members and their device tokens
are managed with orbanel-server add-member, revoke and members.")
