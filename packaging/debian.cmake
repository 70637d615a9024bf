# The Debian package: `cpack -G DEB` in the build folder makes
# velloran_<version>-<release>_<arch>.deb from the install rules, with the
# copyright file and changelog that Debian asks of every package.
# Included from the top-level CMakeLists.txt, after every install rule.

set(VELLORAN_PACKAGE_MAINTAINER "Velloran developers <velloran@users.noreply.github.com>"
    CACHE STRING "Maintainer field of the Debian package")
# Debian revision of the package; the changelog's first entry must name the
# same version.
set(VELLORAN_PACKAGE_RELEASE 1)

set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/velloran)
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/changelog.Debian
          ${CMAKE_BINARY_DIR}/packaging/changelog.Debian
  COMMAND ${GZIP_PROGRAM} -9nf ${CMAKE_BINARY_DIR}/packaging/changelog.Debian
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog.Debian
  COMMENT "Compressing changelog.Debian"
  VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
        DESTINATION ${doc_dir})

# The README and NEWS beside them, as Debian ships a package's documents: a
# file larger than 4 KiB compressed with gzip -9n, a smaller one as it is.
set(documents)
foreach(document IN ITEMS README.md NEWS)
  set(source ${PROJECT_SOURCE_DIR}/${document})
  # Configured again when the file changes, since its size decides.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(SIZE ${source} size)
  if(size GREATER 4096)
    set(compressed ${CMAKE_BINARY_DIR}/packaging/${document}.gz)
    add_custom_command(
      OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${CMAKE_BINARY_DIR}/packaging/${document}
      COMMAND ${GZIP_PROGRAM} -9nf ${CMAKE_BINARY_DIR}/packaging/${document}
      DEPENDS ${source}
      COMMENT "Compressing ${document}"
      VERBATIM)
    list(APPEND documents ${compressed})
  else()
    install(FILES ${source} DESTINATION ${doc_dir})
  endif()
endforeach()
add_custom_target(documents ALL DEPENDS ${documents})
install(FILES ${documents} DESTINATION ${doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velloran)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Velloran developers")
set(CPACK_PACKAGE_CONTACT ${VELLORAN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Japanese text converter from JIS and EUC-JP to Shift_JIS")
set(CPACK_PACKAGE_DESCRIPTION
    "Velloran converts Japanese text from JIS (7-bit ISO-2022-JP) or EUC-JP
into Shift_JIS (code page 932), deciding the code of every line on its own
and carrying the JIS shift state from line to line.

The desktop program velloran loads a file (or takes one dropped on its
window), converts, edits, saves and prints it as a numbered listing, showing
the file's bytes exactly. The command-line companion sjisconv writes exactly
what the desktop program would save, streams, converts several files or
files in place, and reports the lines that Shift_JIS cannot hold.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VELLORAN_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELLORAN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies as dpkg-shlibdeps finds them in the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Python module runs only under Python 3, which shlibdeps cannot see.
if(TARGET velloran_python)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3:any")
endif()
# Qt's own translations, for the dialogs in the user's language, and a
# Japanese font for the window's Japanese captions and the memo's text.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-ipafont-gothic | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
