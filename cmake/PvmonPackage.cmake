# Installation and the Debian package. Kept apart from the build rules: everything a user
# installs is listed here, and `cpack -G DEB` (./dev package) packs it.
include(GNUInstallDirs)

install(TARGETS pvmon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The simulator under a name of its own, for trying PVMON without a DudoVur.
install(PROGRAMS $<TARGET_FILE:dudovur-sim> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME pvmon-dudovur-sim)

set(_pvmon_data ${PROJECT_SOURCE_DIR}/data)
install(FILES ${_pvmon_data}/pvmon.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_pvmon_data}/org.pvmon.PVMON.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_pvmon_data}/pvmon.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The bitmap icons are drawn from the SVG at build time.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(_pvmon_icons)
foreach(size 48 128)
  set(_png ${PROJECT_BINARY_DIR}/icons/${size}x${size}/pvmon.png)
  add_custom_command(OUTPUT ${_png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}x${size}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${_png} ${_pvmon_data}/pvmon.svg
    DEPENDS ${_pvmon_data}/pvmon.svg
    COMMENT "Drawing the ${size} px icon")
  list(APPEND _pvmon_icons ${_png})
  install(FILES ${_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(pvmon_icons ALL DEPENDS ${_pvmon_icons})

# Man pages are installed compressed, without a time stamp in the gzip header.
set(_pvmon_man ${PROJECT_BINARY_DIR}/man/pvmon.1.gz)
add_custom_command(OUTPUT ${_pvmon_man}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
  COMMAND gzip -9nc ${_pvmon_data}/pvmon.1 > ${_pvmon_man}
  DEPENDS ${_pvmon_data}/pvmon.1
  COMMENT "Compressing the man page")
add_custom_target(pvmon_man ALL DEPENDS ${_pvmon_man})
install(FILES ${_pvmon_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pvmon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "PVMON")
set(CPACK_PACKAGE_CONTACT "PVMON developers <pvmon@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "monitor for a small photovoltaic plant")
set(CPACK_PACKAGE_DESCRIPTION "PVMON finds the DudoVur concentrator on a serial port, polls every
micro-inverter on a schedule, records readings and energy in Firebird databases and shows
dashboards, charts and a history grid in English and Chinese.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Found by name at run time, so no library link shows them: the engine plugin that opens the
# databases embedded, Qt's Firebird driver plugin, and a font with the Chinese glyphs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "firebird3.0-server-core, libqt6sql6-ibase, libmosquitto1, fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "firebird3.0-server")
set(CPACK_STRIP_FILES ON)
include(CPack)
