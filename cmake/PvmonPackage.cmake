# Installation and the Debian package. Kept apart from the build rules: everything a user
# installs is listed here, and `cpack -G DEB` (./dev package) packs it.
include(GNUInstallDirs)

install(TARGETS pvmon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The simulator under a name of its own, for trying PVMON without a DudoVur.
install(PROGRAMS $<TARGET_FILE:dudovur-sim> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME pvmon-dudovur-sim)
# cmake's --strip (which CPACK_STRIP_FILES turns on) leaves a renamed copy alone and keeps the
# compiler's notes; both programs are stripped here as Debian strips them.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(_exe pvmon pvmon-dudovur-sim)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${_exe}\"
        RESULT_VARIABLE _strip_status)
      if(NOT _strip_status EQUAL 0)
        message(FATAL_ERROR \"could not strip \${_exe}\")
      endif()
    endforeach()
  endif()")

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

# Man pages and the changelog are installed compressed, without a time stamp in the
# gzip header.
set(_pvmon_gz)
# A native package (no Debian revision in its version): the changelog is changelog.gz.
foreach(pair pvmon.1:man pvmon-dudovur-sim.1:man changelog:changelog)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 _src)
  list(GET pair 1 _kind)
  if(_kind STREQUAL "man")
    set(_gz ${PROJECT_BINARY_DIR}/man/${_src}.gz)
    set(_dest ${CMAKE_INSTALL_MANDIR}/man1)
    set(_from ${_pvmon_data}/${_src})
  else()
    set(_gz ${PROJECT_BINARY_DIR}/doc/${_kind}.gz)
    set(_dest ${CMAKE_INSTALL_DOCDIR})
    # The changelog's top entry carries the version of this build.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_pvmon_data}/${_src})
    file(READ ${_pvmon_data}/${_src} _text)
    string(REGEX REPLACE "^pvmon \\([^)]*\\)" "pvmon (${PROJECT_VERSION})" _text "${_text}")
    set(_from ${PROJECT_BINARY_DIR}/doc/${_src})
    file(WRITE ${_from}.new "${_text}")
    file(COPY_FILE ${_from}.new ${_from} ONLY_IF_DIFFERENT)
  endif()
  get_filename_component(_gz_dir ${_gz} DIRECTORY)
  add_custom_command(OUTPUT ${_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_gz_dir}
    COMMAND gzip -9nc ${_from} > ${_gz}
    DEPENDS ${_from}
    COMMENT "Compressing ${_src}")
  list(APPEND _pvmon_gz ${_gz})
  install(FILES ${_gz} DESTINATION ${_dest})
endforeach()
add_custom_target(pvmon_man ALL DEPENDS ${_pvmon_gz})
install(FILES ${_pvmon_data}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${_pvmon_data}/pvmon.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME pvmon)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pvmon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "PVMON")
# The project's own address, not a person's.
set(CPACK_PACKAGE_CONTACT "PVMON developers <packaging@pvmon.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "monitor for a small photovoltaic plant")
# Lines of at most 80 characters: the control file keeps them as written.
set(CPACK_PACKAGE_DESCRIPTION "PVMON finds the DudoVur concentrator on a serial port, polls every
micro-inverter on a schedule, records readings and energy in Firebird databases
and shows dashboards, charts and a history grid in English and Chinese.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Found by name at run time, so no library link shows them: the engine plugin that opens the
# databases embedded, Qt's Firebird driver plugin, and a font with the Chinese glyphs. (The
# libraries the program links, libmosquitto1 among them, come from the shlibs.)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "firebird3.0-server-core, libqt6sql6-ibase, fonts-wqy-microhei | fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://pvmon.org/")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "firebird3.0-server")
set(CPACK_STRIP_FILES ON)
include(CPack)
