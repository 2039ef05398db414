# Installation beyond the program folder, and the Debian package
# (cpack -G DEB in a build tree).
#
# The program folder is ${KORVANE_INSTALL_PROGRAM_DIR} under the prefix
# (lib/korvane-crypt; /usr/lib/korvane-crypt in the package): the programs and
# KRVSETTINGS/ side by side, as the program expects. The commands on the PATH
# are links into it, so /proc/self/exe still names the program folder.
# With KORVANE_INSTALL_PROGRAM_DIR "." only a bare program folder is installed.

if(KORVANE_INSTALL_PROGRAM_DIR STREQUAL ".")
  return()
endif()

set(KORVANE_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)

# Commands on the PATH: relative links, so the tree can be moved (a package
# root, a temporary prefix).
foreach(command KorvaneCrypt korvane-job korvane-reg)
  install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(MAKE_DIRECTORY \"\${bin}\")
    file(CREATE_LINK \"../${KORVANE_INSTALL_PROGRAM_DIR}/${command}\" \"\${bin}/${command}\" SYMBOLIC)
    message(STATUS \"Installing: \${bin}/${command} -> ../${KORVANE_INSTALL_PROGRAM_DIR}/${command}\")
  ")
endforeach()

# Desktop entries, file-manager actions, the container MIME type, icons.
# Only containers name an application entry of ours as their handler: the
# desktop's default for folders, text and every other file stays as it was.
# Encryption is offered where file managers offer actions (a Nemo action, a
# Dolphin service menu entry), never as a handler that could become a default.
install(FILES
  ${KORVANE_PACKAGING_DIR}/korvane-crypt.desktop
  ${KORVANE_PACKAGING_DIR}/korvane-crypt-decrypt.desktop
  DESTINATION share/applications)
install(FILES ${KORVANE_PACKAGING_DIR}/korvane-crypt-mime.xml
  DESTINATION share/mime/packages RENAME korvane-crypt.xml)
foreach(action encrypt decrypt)
  install(FILES ${KORVANE_PACKAGING_DIR}/korvane-crypt-${action}.servicemenu.desktop
    DESTINATION share/kio/servicemenus RENAME korvane-crypt-${action}.desktop)
endforeach()
install(FILES
  ${KORVANE_PACKAGING_DIR}/korvane-crypt-encrypt.nemo_action
  ${KORVANE_PACKAGING_DIR}/korvane-crypt-decrypt.nemo_action
  DESTINATION share/nemo/actions)
if(NOT KORVANE_BUILD_UI)
  install(FILES ${CMAKE_SOURCE_DIR}/assets/images/korvane-crypt.png
    DESTINATION share/icons/hicolor/256x256/apps)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/assets/images/korvane-crypt.png
  DESTINATION share/icons/hicolor/256x256/mimetypes RENAME application-x-korvane-container.png)

install(FILES ${KORVANE_PACKAGING_DIR}/korvane-job.bash-completion
  DESTINATION share/bash-completion/completions RENAME korvane-job)

# The package's paperwork: the copyright file and the changelog, whose
# newest entry must be this version's.
file(STRINGS ${KORVANE_PACKAGING_DIR}/deb/changelog KORVANE_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT KORVANE_CHANGELOG_TOP MATCHES "^korvane-crypt \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/deb/changelog: the newest entry is not version "
    "${PROJECT_VERSION}: ${KORVANE_CHANGELOG_TOP}")
endif()
find_program(KORVANE_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND ${KORVANE_GZIP} -9nc ${KORVANE_PACKAGING_DIR}/deb/changelog > ${CMAKE_BINARY_DIR}/doc/changelog.gz
  DEPENDS ${KORVANE_PACKAGING_DIR}/deb/changelog
  COMMENT "Compressing the package changelog")
add_custom_target(korvane-changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${KORVANE_PACKAGING_DIR}/deb/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
  DESTINATION share/doc/korvane-crypt)

# Manual pages, with the version filled in and compressed as Debian wants.
set(man_pages)
foreach(page KorvaneCrypt korvane-job korvane-reg)
  set(VERSION ${PROJECT_VERSION})
  configure_file(${KORVANE_PACKAGING_DIR}/man/${page}.1 ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.1.gz
    COMMAND ${KORVANE_GZIP} -9nf -k ${CMAKE_BINARY_DIR}/man/${page}.1
    DEPENDS ${CMAKE_BINARY_DIR}/man/${page}.1
    COMMENT "Compressing the manual page ${page}.1")
  list(APPEND man_pages ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
endforeach()
add_custom_target(korvane-man ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION share/man/man1)

# ---- The Debian package
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane-crypt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Korvane)
set(CPACK_PACKAGE_CONTACT "Korvane <support@korvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "password-based file encryption (AES-256 .KRVN containers)")
# One string: a list of several would be joined with ";" into the text.
set(CPACK_PACKAGE_DESCRIPTION "Korvane Crypt packs each file into a one-entry ZIP archive and \
encrypts it\nwith AES-256-CBC into a .KRVN container sealed with a checksum trailer.\n\
It has windows (home page, main window, password window), a silent mode\n\
driven over local sockets, and korvane-job to run jobs from a terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies are read from the programs themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Hindi and Chinese texts need these fonts; the rest is for the desktop.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "fonts-dejavu-core, fonts-noto-core, fonts-wqy-microhei | fonts-noto-cjk, shared-mime-info, desktop-file-utils, bash-completion")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${KORVANE_PACKAGING_DIR}/deb/postinst
  ${KORVANE_PACKAGING_DIR}/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
