# The release: a self-contained per-user install (both programs with the page packed inside, the
# icons, the .desktop file and the mark that lets the program update itself) as one .tar.gz,
# unpacked as it is into the install folder. `cmake --build <dir> --target release` builds it
# into <dir>/release; scripts/sign-release signs it and writes its description for the server.
install(TARGETS orbanel_tracker orbanel_window RUNTIME DESTINATION bin)
# The release program registers its menu entry with its own full path; the file's Exec is the name.
set(desktop_exec orbanel_tracker)
configure_file(${CMAKE_SOURCE_DIR}/packaging/orbanel-tracker.desktop.in
               ${CMAKE_BINARY_DIR}/packaging/${ORBANEL_APP_ID}.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${ORBANEL_APP_ID}.desktop DESTINATION share/applications)
# The icons' sizes in the hicolor theme, for the release archive and the Debian package.
set(ORBANEL_ICON_SIZES 16 32 48 64 128 256 512)
foreach(size ${ORBANEL_ICON_SIZES})
  install(FILES ${CMAKE_SOURCE_DIR}/icons/icon-${size}.png DESTINATION share/icons/hicolor/${size}x${size}/apps
          RENAME ${ORBANEL_APP_ID}.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/self-updating DESTINATION share/orbanel-tracker)

# The updater's key and server for the installs made from this archive, in the install's
# share/orbanel-tracker/updater.json, which the program prefers to the values built into it. They
# are config/agency.json's unless the release build folder was configured once with
# -DORBANEL_RELEASE_UPDATER_KEY=<base64 of agency.pub> -DORBANEL_RELEASE_UPDATER_ENDPOINT=<address>;
# every release packed there then carries them. Without a key the archive carries no such file.
set(ORBANEL_RELEASE_UPDATER_KEY "" CACHE STRING "Base64 of the agency's minisign public key for release installs")
set(ORBANEL_RELEASE_UPDATER_ENDPOINT "" CACHE STRING "The updater address release installs ask")
file(READ ${CMAKE_SOURCE_DIR}/config/agency.json release_agency_json)
string(JSON release_updater_key GET "${release_agency_json}" updater publicKey)
string(JSON release_updater_endpoint GET "${release_agency_json}" updater endpoint)
if(NOT ORBANEL_RELEASE_UPDATER_KEY STREQUAL "")
  set(release_updater_key "${ORBANEL_RELEASE_UPDATER_KEY}")
endif()
if(NOT ORBANEL_RELEASE_UPDATER_ENDPOINT STREQUAL "")
  set(release_updater_endpoint "${ORBANEL_RELEASE_UPDATER_ENDPOINT}")
endif()
if(NOT release_updater_key STREQUAL "")
  set(release_updater_settings "{}")
  foreach(field publicKey endpoint)
    if(field STREQUAL "publicKey")
      set(text "${release_updater_key}")
    else()
      set(text "${release_updater_endpoint}")
    endif()
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(JSON release_updater_settings SET "${release_updater_settings}" ${field} "\"${text}\"")
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/packaging/updater.json CONTENT "${release_updater_settings}\n" @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/updater.json DESTINATION share/orbanel-tracker)
endif()

# `release` writes the archive alone; `package` also the Debian packages (cmake/debian.cmake),
# whose install rules are components the archive leaves out.
set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME orbanel-tracker)
set(CPACK_PACKAGE_VENDOR "${ORBANEL_APP_NAME}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The name the signature's trusted comment and the release description carry.
set(CPACK_PACKAGE_FILE_NAME orbanel-tracker-${PROJECT_VERSION}-linux-x86_64)
# The archive holds the install folder's contents, not a folder of its own.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/release)
set(CPACK_STRIP_FILES ON)

# A release carries the real page; the stand-in page is only for builds without the page's tools.
add_custom_target(release
  COMMAND ${CMAKE_COMMAND} -E echo "checking that the page is built into the programs"
  COMMAND test -f ${CMAKE_SOURCE_DIR}/ui/dist/index.html
  COMMAND ${CMAKE_CPACK_COMMAND} -G TGZ --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
  DEPENDS orbanel_tracker orbanel_window
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Packing the release archive into ${CMAKE_BINARY_DIR}/release"
  VERBATIM)
