# What `cmake --install` puts where (the GNU layout under the prefix), and the
# two .deb files that CPack makes of it (scripts/package-deb.sh): quenlar-cli,
# which needs no Qt, and quenlar, the window, which depends on it.

set(QUENLAR_RESOURCES ${PROJECT_SOURCE_DIR}/resources)
# Who answers for the packages: the Maintainer field and the changelog's
# signature. A packager building for a distribution sets their own.
set(QUENLAR_MAINTAINER "The Quenlar developers <maintainers@quenlar.org>" CACHE STRING
    "Maintainer of the Debian packages, as \"Name <address>\"")

# Manual pages are installed compressed, as Debian's policy wants them; -n
# keeps the name and time out of the gzip header, so builds are repeatable.
find_program(QUENLAR_GZIP gzip REQUIRED)
set(QUENLAR_GZIPPED)
function(quenlar_gzip source target)
  add_custom_command(OUTPUT ${target}
    COMMAND ${QUENLAR_GZIP} -9 -n -c ${source} > ${target}
    DEPENDS ${source} VERBATIM)
  set(QUENLAR_GZIPPED ${QUENLAR_GZIPPED} ${target} PARENT_SCOPE)
endfunction()

# Each package's /usr/share/doc folder: its changelog and its copyright file.
string(TIMESTAMP QUENLAR_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${PROJECT_BINARY_DIR}/doc/changelog
     "quenlar (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${PROJECT_VERSION}.\n\n"
     " -- ${QUENLAR_MAINTAINER}  ${QUENLAR_CHANGELOG_DATE}\n")
quenlar_gzip(${PROJECT_BINARY_DIR}/doc/changelog ${PROJECT_BINARY_DIR}/doc/changelog.gz)
configure_file(${QUENLAR_RESOURCES}/copyright.in ${PROJECT_BINARY_DIR}/doc/copyright @ONLY)

# The command-line program, its manual page and its shell completions.
install(TARGETS quenlar-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)

configure_file(${QUENLAR_RESOURCES}/man/quenlar-cli.1.in ${PROJECT_BINARY_DIR}/man/quenlar-cli.1 @ONLY)
quenlar_gzip(${PROJECT_BINARY_DIR}/man/quenlar-cli.1 ${PROJECT_BINARY_DIR}/man/quenlar-cli.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/man/quenlar-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
install(FILES ${PROJECT_BINARY_DIR}/doc/changelog.gz ${PROJECT_BINARY_DIR}/doc/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quenlar-cli COMPONENT cli)

# bash-completion loads a command's file on its first Tab from this folder.
install(FILES ${QUENLAR_RESOURCES}/completion/quenlar-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quenlar-cli COMPONENT cli)
# zsh searches share/zsh/site-functions under /usr/local; Debian's zsh
# searches vendor-completions for what packages install under /usr.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(QUENLAR_ZSH_COMPLETIONS_DEFAULT ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
else()
  set(QUENLAR_ZSH_COMPLETIONS_DEFAULT ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
endif()
set(QUENLAR_ZSH_COMPLETIONS_DIR ${QUENLAR_ZSH_COMPLETIONS_DEFAULT} CACHE STRING
    "Folder under the prefix for the zsh completion of quenlar-cli")
install(FILES ${QUENLAR_RESOURCES}/completion/_quenlar-cli DESTINATION ${QUENLAR_ZSH_COMPLETIONS_DIR} COMPONENT cli)

# The language files, in the data folder the programs look in.
file(GLOB QUENLAR_INSTALLED_LANGUAGES CONFIGURE_DEPENDS ${QUENLAR_RESOURCES}/lang/*.lng)
install(FILES ${QUENLAR_INSTALLED_LANGUAGES} DESTINATION ${CMAKE_INSTALL_DATADIR}/quenlar/lang COMPONENT gui)

# The window program and what the desktop needs to offer it: the menu entry,
# the AppStream description software centres show, the icon, the manual page.
if(TARGET quenlar)
  install(TARGETS quenlar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT gui)
  # Qt's image codecs for quenlar-cli's picture resize: with the window's
  # package, so that quenlar-cli itself needs no Qt.
  install(TARGETS quenlar-imaging LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/quenlar COMPONENT gui)
  install(FILES ${QUENLAR_RESOURCES}/${QUENLAR_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
          COMPONENT gui)
  install(FILES ${QUENLAR_RESOURCES}/${QUENLAR_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
          COMPONENT gui)
  install(FILES ${QUENLAR_RESOURCES}/quenlar.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${QUENLAR_APP_ID}.svg COMPONENT gui)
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
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT gui)
  endforeach()
  add_custom_target(icons ALL DEPENDS ${QUENLAR_ICON_PNGS})
  configure_file(${QUENLAR_RESOURCES}/man/quenlar.1.in ${PROJECT_BINARY_DIR}/man/quenlar.1 @ONLY)
  quenlar_gzip(${PROJECT_BINARY_DIR}/man/quenlar.1 ${PROJECT_BINARY_DIR}/man/quenlar.1.gz)
  install(FILES ${PROJECT_BINARY_DIR}/man/quenlar.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT gui)
  install(FILES ${PROJECT_BINARY_DIR}/doc/changelog.gz ${PROJECT_BINARY_DIR}/doc/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quenlar COMPONENT gui)
endif()
add_custom_target(gzipped-docs ALL DEPENDS ${QUENLAR_GZIPPED})

# ---- the Debian packages ---------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quenlar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quenlar developers")
set(CPACK_PACKAGE_CONTACT "${QUENLAR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUENLAR_MAINTAINER}")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli)
set(CPACK_DEBIAN_CLI_PACKAGE_NAME quenlar-cli)
set(CPACK_DEBIAN_CLI_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_CLI_PACKAGE_SUGGESTS "bash-completion")
# The first line is the synopsis, the others the extended description, which
# CPack indents; an empty line separates its paragraphs.
set(CPACK_DEBIAN_CLI_DESCRIPTION "command-line tag editor for MP3 and APE music files
quenlar-cli shows and changes the ID3v1, ID3v2 and APE tags of MP3 and APE
files from the command line, for scripts: it sets fields, fills tags from
file names, renames files from tags, repairs text written in one legacy code
page and shown through another, copies tags between kinds, and moves tag
values to and from text files. Every change is journaled and can be undone.

It needs no graphical environment; the quenlar package adds the window.")
if(TARGET quenlar)
  list(APPEND CPACK_COMPONENTS_ALL gui)
  set(CPACK_DEBIAN_GUI_PACKAGE_NAME quenlar)
  set(CPACK_DEBIAN_GUI_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_GUI_PACKAGE_SECTION sound)
  # The window and the command line are one release.
  set(CPACK_COMPONENT_GUI_DEPENDS cli)
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  set(CPACK_DEBIAN_GUI_DESCRIPTION "tag editor for MP3 and APE music files
Quenlar shows the ID3v1, ID3v2 and APE tags of many files side by side and
changes them for one file or hundreds at a time. It builds file names from
tags and tags from file names with patterns, repairs text written in one
legacy code page and shown through another, and moves tag values through
text files and the clipboard.

This package holds the window; quenlar-cli does the same work from the
command line.")
  # The Wayland plugin is loaded at run time, so no library names it;
  # without it Qt runs through XWayland.
  set(CPACK_DEBIAN_GUI_PACKAGE_RECOMMENDS "qt6-wayland")
endif()
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps names the packages of the libraries each program links (Qt 6
# for the window only; ICU, zlib, SQLite and the C++ runtime for both); the
# X11 platform plugin and the SVG icon engine come with libqt6gui6 and
# libqt6svg6.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
