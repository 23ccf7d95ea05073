# Installation (cmake --install build --prefix P, relocatable) and the Debian package
# (scripts/package, CPack's DEB generator). Included at the end of the top CMakeLists.txt.
#
#   P/bin/starfold, P/bin/xarc
#   P/LIBDIR/starfold/starfold-window.so           the window module, found from the program
#   P/share/starfold/starfold.dat                  found from the program's real location
#   P/share/applications/ID.desktop, P/share/metainfo/ID.metainfo.xml
#   P/share/icons/hicolor/NxN/apps/starfold.png   drawn by mkicon from a picture of the data set
#   P/share/man/man6/starfold.6.gz, man1/xarc.1.gz  starfold's made by docgen from the options
#   P/share/bash-completion/completions/starfold, P/share/zsh/vendor-completions/_starfold
#   P/share/doc/starfold/                          README, copyright, changelog
include(GNUInstallDirs)

# The AppStream id (also the desktop entry's name), the home the metainfo points to (its
# screenshots are the README's gallery there) and the package's maintainer. The defaults name
# no real place (.invalid): set them where the project is published.
set(STARFOLD_APP_ID "invalid.starfold.Starfold" CACHE STRING "AppStream component id")
set(STARFOLD_HOME_URL "https://starfold.invalid" CACHE STRING "The project's home page")
set(STARFOLD_MAINTAINER "starfold developers <starfold@starfold.invalid>" CACHE STRING
    "The Debian package's maintainer (packaging/changelog names the same)")

set(DIST ${CMAKE_BINARY_DIR}/dist)
file(MAKE_DIRECTORY ${DIST})

# The manual page and the completions, from the option table.
add_executable(docgen tools/docgen/docgen.cpp)
target_link_libraries(docgen PRIVATE sf_app)
add_custom_command(
  OUTPUT ${DIST}/starfold.6 ${DIST}/starfold.bash ${DIST}/_starfold
  COMMAND docgen --man ${DIST}/starfold.6 --bash ${DIST}/starfold.bash --zsh ${DIST}/_starfold
  DEPENDS docgen
  COMMENT "Writing the manual page and the shell completions"
  VERBATIM)
configure_file(packaging/xarc.1.in ${DIST}/xarc.1 @ONLY)
# Manual pages and the changelog are installed compressed, as Debian wants them; -n keeps the
# file name and time out, so the build is the same every time.
set(gzipped)
foreach(f starfold.6 xarc.1 changelog)
  if(f STREQUAL "changelog")
    set(src ${PROJECT_SOURCE_DIR}/packaging/changelog)
  else()
    set(src ${DIST}/${f})
  endif()
  add_custom_command(
    OUTPUT ${DIST}/${f}.gz
    COMMAND gzip -9nc ${src} > ${DIST}/${f}.gz
    DEPENDS ${src}
    VERBATIM)
  list(APPEND gzipped ${DIST}/${f}.gz)
endforeach()

# The icons: the middle square of the drop scene's background (a sunset over a grid) at
# each hicolor size.
add_executable(mkicon tools/mkicon/mkicon.cpp)
target_link_libraries(mkicon PRIVATE sf_show PkgConfig::PNG)
set(STARFOLD_ICON_SIZES 16 32 48 64 128 256)
set(icons)
foreach(size ${STARFOLD_ICON_SIZES})
  set(icon ${DIST}/icons/${size}x${size}/apps/starfold.png)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DIST}/icons/${size}x${size}/apps
    COMMAND mkicon ${STARFOLD_DATA_FILE} backgr2.pcx 60 0 200 ${size} ${icon}
    # The data set is made in another folder, which a file dependency cannot reach with
    # Makefiles: its target orders the two.
    DEPENDS mkicon starfold_data
    VERBATIM)
  list(APPEND icons ${icon})
endforeach()

# The desktop entry and the metainfo, the latter's screenshots from the gallery's list.
configure_file(packaging/starfold.desktop.in ${DIST}/${STARFOLD_APP_ID}.desktop COPYONLY)
set(STARFOLD_SCREENSHOTS "")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS docs/gallery/gallery.tsv
                                                              packaging/changelog)
file(STRINGS docs/gallery/gallery.tsv gallery_rows)
set(screenshot_type " type=\"default\"")
foreach(row ${gallery_rows})
  string(REGEX MATCH "^([^\t]+)\t(.+)$" row_parts "${row}")
  string(APPEND STARFOLD_SCREENSHOTS
    "    <screenshot${screenshot_type}>\n"
    "      <caption>${CMAKE_MATCH_2}</caption>\n"
    "      <image>${STARFOLD_HOME_URL}/docs/gallery/${CMAKE_MATCH_1}.png</image>\n"
    "    </screenshot>\n")
  set(screenshot_type "")
endforeach()
configure_file(packaging/metainfo.xml.in ${DIST}/${STARFOLD_APP_ID}.metainfo.xml @ONLY)

# The changelog and the metainfo name the version this project is.
file(STRINGS packaging/changelog changelog_head LIMIT_COUNT 1)
file(READ packaging/metainfo.xml.in metainfo_text)
string(REGEX MATCH "<release version=\"([^\"]+)\"" metainfo_release "${metainfo_text}")
set(metainfo_version "${CMAKE_MATCH_1}")
if(NOT changelog_head MATCHES "^starfold \\(${PROJECT_VERSION}\\) "
   OR NOT metainfo_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog and metainfo.xml.in must begin with release "
                      "${PROJECT_VERSION}")
endif()

add_custom_target(starfold_dist ALL DEPENDS ${DIST}/starfold.bash ${DIST}/_starfold ${gzipped}
                                            ${icons})

install(TARGETS starfold xarc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A folder of its own (the program's alone, no library of the system's; the top CMakeLists
# gives the program the way there). A module is not run: no execute bits.
install(TARGETS starfold_window LIBRARY DESTINATION ${STARFOLD_WINDOW_MODULE_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${STARFOLD_DATA_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/starfold)
install(FILES ${DIST}/${STARFOLD_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${DIST}/${STARFOLD_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size ${STARFOLD_ICON_SIZES})
  install(FILES ${DIST}/icons/${size}x${size}/apps/starfold.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${DIST}/starfold.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${DIST}/xarc.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${DIST}/starfold.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME starfold)
install(FILES ${DIST}/_starfold DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES README.md packaging/copyright ${DIST}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: CPack's DEB generator over the same install rules, its dependencies
# worked out from the binaries by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME starfold)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${STARFOLD_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mid-1990s PC demo re-created, with its effects and music")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A show of full-screen effects in a 320 x 200, 256-colour picture with tracker\n"
    "music, as a PC demo of the mid-1990s did: a tunnel, a torus morph, a voxel\n"
    "landscape, fire, a plasma, textured 3D scenes and an end scroller. It runs in\n"
    "a window in real time, or headless in virtual time, writing frames, sound or\n"
    "a video byte-identically on every run. Its data set is its own, made by code.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${STARFOLD_HOME_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build.*/;/\\\\.git/")
include(CPack)
