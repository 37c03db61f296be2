# What `cmake --install` puts where (the GNU layout under the prefix), and the
# .deb that CPack makes of it (scripts/package-deb.sh).

set(QUENLAR_RESOURCES ${PROJECT_SOURCE_DIR}/resources)

# The command-line program, its manual page and its shell completions.
install(TARGETS quenlar-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

configure_file(${QUENLAR_RESOURCES}/man/quenlar-cli.1.in ${PROJECT_BINARY_DIR}/man/quenlar-cli.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/man/quenlar-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# bash-completion loads a command's file on its first Tab from this folder.
install(FILES ${QUENLAR_RESOURCES}/completion/quenlar-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quenlar-cli)
# zsh searches share/zsh/site-functions under /usr/local; Debian's zsh
# searches vendor-completions for what packages install under /usr.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(QUENLAR_ZSH_COMPLETIONS_DEFAULT ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
else()
  set(QUENLAR_ZSH_COMPLETIONS_DEFAULT ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
endif()
set(QUENLAR_ZSH_COMPLETIONS_DIR ${QUENLAR_ZSH_COMPLETIONS_DEFAULT} CACHE STRING
    "Folder under the prefix for the zsh completion of quenlar-cli")
install(FILES ${QUENLAR_RESOURCES}/completion/_quenlar-cli DESTINATION ${QUENLAR_ZSH_COMPLETIONS_DIR})

# The language files, in the data folder the programs look in.
file(GLOB QUENLAR_INSTALLED_LANGUAGES CONFIGURE_DEPENDS ${QUENLAR_RESOURCES}/lang/*.lng)
install(FILES ${QUENLAR_INSTALLED_LANGUAGES} DESTINATION ${CMAKE_INSTALL_DATADIR}/quenlar/lang)

# The window program and what the desktop needs to offer it: the menu entry,
# the AppStream description software centres show, the icon, the manual page.
if(TARGET quenlar)
  install(TARGETS quenlar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${QUENLAR_RESOURCES}/${QUENLAR_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${QUENLAR_RESOURCES}/${QUENLAR_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${QUENLAR_RESOURCES}/quenlar.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${QUENLAR_APP_ID}.svg)
  # The fixed sizes, rendered from the same SVG when the build runs.
  find_package(Qt6 REQUIRED COMPONENTS Gui Svg)
  add_executable(quenlar-render-icon ${PROJECT_SOURCE_DIR}/cmake/RenderIcon.cpp)
  target_link_libraries(quenlar-render-icon PRIVATE Qt6::Gui Qt6::Svg)
  set(QUENLAR_ICON_PNGS)
  foreach(size IN ITEMS 16 22 24 32 48 64 128 256)
    set(png ${PROJECT_BINARY_DIR}/icons/${size}x${size}/${QUENLAR_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}x${size}
      COMMAND quenlar-render-icon ${QUENLAR_RESOURCES}/quenlar.svg ${size} ${png}
      DEPENDS quenlar-render-icon ${QUENLAR_RESOURCES}/quenlar.svg VERBATIM)
    list(APPEND QUENLAR_ICON_PNGS ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(icons ALL DEPENDS ${QUENLAR_ICON_PNGS})
  configure_file(${QUENLAR_RESOURCES}/man/quenlar.1.in ${PROJECT_BINARY_DIR}/man/quenlar.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/man/quenlar.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# ---- the Debian package ----------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quenlar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quenlar developers")
set(CPACK_PACKAGE_CONTACT "The Quenlar developers <quenlar@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tag editor for MP3 and APE music files")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "tag editor for MP3 and APE music files
 Quenlar shows the ID3v1, ID3v2 and APE tags of many files side by side and
 changes them for one file or hundreds at a time. It builds file names from
 tags and tags from file names with patterns, repairs text written in one
 legacy code page and shown through another, and moves tag values through
 text files and the clipboard.
 .
 quenlar-cli does the same work from the command line, for scripts.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-shlibdeps names the packages of the libraries the programs link (Qt 6,
# ICU, zlib, the C++ runtime); the X11 platform plugin and the SVG icon
# engine come with libqt6gui6 and libqt6svg6. The Wayland plugin is loaded at
# run time, so no library names it; without it Qt runs through XWayland.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET quenlar)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
