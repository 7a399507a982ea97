# What `make install` installs and `make deb` packages. The manual pages and the changelog
# carry the project's version, filled in here, and go out compressed as Debian wants them
# (gzip -9n: no name, no time stamp, so the same source gives the same bytes).
include(GNUInstallDirs)

set(TALMERA_PACKAGE_RELEASE 1)
set(TALMERA_MAINTAINER "The Talmera developers <talmera@example.org>")
set(TALMERA_PACKAGED_DIR ${CMAKE_CURRENT_BINARY_DIR}/packaged)

# A file of the source with the version filled in, compressed: its target file's path in
# `out`.
function(talmera_compressed source name out)
  configure_file(${source} ${TALMERA_PACKAGED_DIR}/${name} @ONLY)
  add_custom_command(
    OUTPUT ${TALMERA_PACKAGED_DIR}/${name}.gz
    COMMAND gzip -9nfk ${TALMERA_PACKAGED_DIR}/${name}
    DEPENDS ${TALMERA_PACKAGED_DIR}/${name}
    COMMENT "Compressing ${name}")
  set(${out} ${TALMERA_PACKAGED_DIR}/${name}.gz PARENT_SCOPE)
endfunction()

talmera_compressed(man/talmera.1 talmera.1 TALMERA_MAN_PAGE)
talmera_compressed(man/talmera-cmd.1 talmera-cmd.1 TALMERA_CMD_MAN_PAGE)
talmera_compressed(packaging/changelog.Debian changelog.Debian TALMERA_CHANGELOG)
add_custom_target(talmera_packaged_files ALL
                  DEPENDS ${TALMERA_MAN_PAGE} ${TALMERA_CMD_MAN_PAGE} ${TALMERA_CHANGELOG})

install(TARGETS talmera RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET talmera-cmd)
  install(TARGETS talmera-cmd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${TALMERA_MAN_PAGE} ${TALMERA_CMD_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${TALMERA_CHANGELOG}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/talmera)
# The shell completions where the shells look: bash-completion in its completions directory
# under the prefix; zsh in the packages' directory of /usr, or the local one elsewhere.
install(FILES packaging/completion/talmera.bash
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME talmera)
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(zsh_dir vendor-completions)
  else()
    set(zsh_dir site-functions)
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/zsh/\${zsh_dir}\"
       TYPE FILE FILES \"${CMAKE_CURRENT_SOURCE_DIR}/packaging/completion/_talmera\")")
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME talmera)

# `make deb`: a Debian package of what `make install` installs, under /usr. The dependencies
# are those of the libraries the programs link, with their versions, as dpkg-shlibdeps
# finds them; the programs are stripped.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talmera)
set(CPACK_PACKAGE_VENDOR "The Talmera developers")
set(CPACK_PACKAGE_CONTACT "${TALMERA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TALMERA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bulk user editor for a Quendrix bulletin-board system")
# The summary above is the description's first line; these lines follow it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Talmera changes every user of a Quendrix BBS at once: the AR and AC flags
and five on/off settings, composed on full-screen text screens or given on
the command line. It makes a backup of the user file first and replaces the
file whole, so that the BBS never sees a half-written one.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TALMERA_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Linked in statically (CMakeLists.txt), libattr still reads its configuration, which
# libattr1 installs, at run time.
if(TALMERA_STATIC_PROGRAMS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS libattr1)
endif()
set(CPACK_STRIP_FILES ON)
include(CPack)

# `make uninstall`: removes what the last `make install` installed. CMake's own
# install_manifest.txt is rewritten by every install, CPack's staging included (with /usr
# paths), so the install keeps a list of its own, written last and only for a real install
# (no DESTDIR); TALMERA_INSTALLED_LIST given to the install script puts it elsewhere.
set(TALMERA_INSTALLED_LIST_DEFAULT ${CMAKE_CURRENT_BINARY_DIR}/installed_files.txt)
install(CODE "
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    if(NOT TALMERA_INSTALLED_LIST)
      set(TALMERA_INSTALLED_LIST \"${TALMERA_INSTALLED_LIST_DEFAULT}\")
    endif()
    string(REPLACE \";\" \"\\n\" installed \"\${CMAKE_INSTALL_MANIFEST_FILES}\")
    file(WRITE \"\${TALMERA_INSTALLED_LIST}\" \"\${installed}\\n\")
  endif()")
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${TALMERA_INSTALLED_LIST_DEFAULT}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/packaging/uninstall.cmake
  COMMENT "Removing what make install installed")
