# SPDX-License-Identifier: GPL-3.0-or-later
# What the install rule puts beside the programs and their man pages, and the Debian
# package that `cpack -G DEB` makes from it: quillon_<version>_<arch>.deb, with the
# documentation and the examples under share/doc/quillon, its dependencies found by
# dpkg-shlibdeps from the shared libraries the programs link. Include it after every
# program has been declared.
include_guard(GLOBAL)
include(GNUInstallDirs)

set(QUILLON_PACKAGE_MAINTAINER "The quillon developers <quillon@example.org>"
  CACHE STRING "The Maintainer field of the Debian package")
set(QUILLON_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quillon)
install(FILES README.md DESTINATION ${QUILLON_DOC_DIR})
install(DIRECTORY docs DESTINATION ${QUILLON_DOC_DIR})
install(DIRECTORY examples DESTINATION ${QUILLON_DOC_DIR} USE_SOURCE_PERMISSIONS)
install(FILES cmake/debian/copyright DESTINATION ${QUILLON_DOC_DIR})
install(FILES cmake/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME quillon)
# Debian's changelog of a package without a Debian revision, from CHANGELOG.md
# (compressed, so only where gzip is found, by QuillonProgram.cmake: Debian always has it).
set(QUILLON_DEBIAN_CHANGELOG ${PROJECT_BINARY_DIR}/generated/changelog.gz)
if(GZIP_EXECUTABLE)
  add_custom_command(OUTPUT ${QUILLON_DEBIAN_CHANGELOG}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DVERSION=${PROJECT_VERSION}
            -DMAINTAINER=${QUILLON_PACKAGE_MAINTAINER} -DGZIP=${GZIP_EXECUTABLE}
            -DOUTPUT=${QUILLON_DEBIAN_CHANGELOG}
            -P ${PROJECT_SOURCE_DIR}/cmake/write_debian_changelog.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/write_debian_changelog.cmake
    VERBATIM)
  add_custom_target(quillon_debian_changelog ALL DEPENDS ${QUILLON_DEBIAN_CHANGELOG})
  install(FILES ${QUILLON_DEBIAN_CHANGELOG} DESTINATION ${QUILLON_DOC_DIR})
endif()

set(CPACK_PACKAGE_NAME quillon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The quillon developers")
set(CPACK_PACKAGE_CONTACT ${QUILLON_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "simulator of RTP packets over the radio link of a 3G mobile system")
set(CPACK_PACKAGE_DESCRIPTION
  "quillon simulates, byte for byte and reproducibly, how a stream of RTP packets
fares over the radio link of a 3G mobile system (UMTS or CDMA-2000). Its
companion programs make and inspect bit-error patterns (quillon-pattern), RTP
stream files (quillon-stream), run experiments of many simulations
(quillon-sweep) and measure the quality of H.264 video that arrived
(quillon-video).")
set(CPACK_PACKAGE_INSTALL_DIRECTORY quillon)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # quillon_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
