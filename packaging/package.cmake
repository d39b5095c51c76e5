# The Debian package, made by `cpack -G DEB` in the build folder (make package):
# every installed target and file under /usr, the documents Debian asks for,
# dependencies computed from the binaries, and the binaries stripped.

set(TALVORIN_MAINTAINER "The talvorin developers <developers@talvorin.example.org>")

# The changelog's newest entry must be this release.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^talvorin \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with '${changelog_top}', not with version ${PROJECT_VERSION}")
endif()

# The copyright file in Debian's machine-readable form, holding the text of LICENSE.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE license_text)
if(NOT license_text MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE has no 'Copyright (c) ...' line followed by the licence terms")
endif()
set(copyright_holders "${CMAKE_MATCH_1}")
set(license_terms "${CMAKE_MATCH_2}")
string(REGEX REPLACE "\n\n" "\n.\n" license_terms "${license_terms}")
string(REGEX REPLACE "\n" "\n " license_terms "${license_terms}")
file(WRITE ${CMAKE_BINARY_DIR}/packaging/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: talvorin

Files: *
Copyright: ${copyright_holders}
License: Expat
 ${license_terms}
")

add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the changelog")
add_custom_target(package_documents ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/packaging/copyright
  ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The admin's notes on printers and screen images, which the README, the
# manual pages and screenimage --help name as docs/...; the developers' notes
# (docs/developing.md) stay in the sources.
install(FILES ${CMAKE_SOURCE_DIR}/docs/printing.md ${CMAKE_SOURCE_DIR}/docs/screen-images.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# The timers, services and cron line for talvorin-log push and backup: to copy, not enabled.
file(GLOB tool_examples ${CMAKE_SOURCE_DIR}/docs/examples/talvorin-*)
install(FILES ${tool_examples} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# Folders in the package get the usual rights whatever the builder's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talvorin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The talvorin developers")
set(CPACK_PACKAGE_CONTACT "${TALVORIN_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "intake program for a pawn counter at a text terminal")
# The long description, in lines that fit an 80-column terminal.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "talvorin shows a title screen and an entry form with four questions (date,"
  "customer, item, amount) and appends each entry as one line to the intake log"
  "TALVORIN.DAT in the current folder. At the end it offers to print the log"
  "through its PRINT command, which hands it to CUPS. It works on xterm-like"
  "terminals, tmux and screen, and the Linux console."
  "."
  "The package also holds talvorin-log, which exports, checks and backs up the"
  "log and pushes its new records into a PostgreSQL database (each exactly once,"
  "with a timer to copy for it), talvorin-office, a small read-only web server"
  "that finds any intake from a browser in the shop's log or the chain's"
  "database, and screenimage, the tool that makes the program's screen images"
  "from text sources, and the images with their sources.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TALVORIN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS cups-client)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
