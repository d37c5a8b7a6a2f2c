# What `cmake --install` and `cpack -G DEB` put in place: the commands in bin/, their manual
# pages in share/man/man1/, the bash completion and the documents. Included by the top-level
# CMakeLists.txt after src/.
include(GNUInstallDirs)

# Every program that src/ builds is a command of the tool: a new add_executable there is installed
# with no change here. Its manual is docs/man/NAME.1.scd.
get_property(ORV_SRC_TARGETS DIRECTORY ${PROJECT_SOURCE_DIR}/src PROPERTY BUILDSYSTEM_TARGETS)
set(ORVENTUP_COMMANDS)
foreach(target ${ORV_SRC_TARGETS})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    list(APPEND ORVENTUP_COMMANDS ${target})
  endif()
endforeach()
install(TARGETS ${ORVENTUP_COMMANDS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The build's date, wherever a file records one (the manual pages' date, the times in the package):
# SOURCE_DATE_EPOCH when it is set as the build is configured, else the time of the last commit,
# else (a source tree out of git) the changelog's own time. Taken here, once, so that the build and
# cpack use it whatever clock or environment they run in: one commit gives the same bytes any day.
# A new commit configures the build again (git's record of HEAD changes), and the pages follow.
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  set(ORV_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git -C "${PROJECT_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE ORV_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
    RESULT_VARIABLE failed)
  if(failed OR NOT ORV_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    file(TIMESTAMP "${PROJECT_SOURCE_DIR}/debian/changelog" ORV_SOURCE_DATE_EPOCH "%s" UTC)
  endif()
  execute_process(COMMAND git -C "${PROJECT_SOURCE_DIR}" rev-parse --path-format=absolute
      --git-path logs/HEAD
    OUTPUT_VARIABLE ORV_HEAD_LOG OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(ORV_HEAD_LOG AND EXISTS "${ORV_HEAD_LOG}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ORV_HEAD_LOG}")
  endif()
endif()
# Written only when it changes, so that the pages are made again exactly then.
set(ORV_EPOCH_FILE ${PROJECT_BINARY_DIR}/source_date_epoch)
file(CONFIGURE OUTPUT ${ORV_EPOCH_FILE} CONTENT "${ORV_SOURCE_DATE_EPOCH}\n")

# Manual pages: every docs/man/NAME.SECTION.scd becomes build/man/NAME.SECTION.gz with scdoc,
# compressed as Debian has them (gzip -n: no name, no time, the same bytes every build); scdoc
# dates each page by SOURCE_DATE_EPOCH, the build's.
option(ORVENTUP_MANUALS "Build and install the manual pages (needs scdoc)" ON)
if(ORVENTUP_MANUALS)
  find_program(SCDOC scdoc REQUIRED)
  file(GLOB ORV_MAN_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.scd)
  set(ORV_MAN_PAGES)
  # Made here: a Makefile build, unlike Ninja, makes no folder for a command's output.
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man)
  foreach(source ${ORV_MAN_SOURCES})
    get_filename_component(page ${source} NAME_WLE)
    string(REGEX REPLACE "^.*\\.([0-9])$" "\\1" section ${page})
    set(output ${PROJECT_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${ORV_SOURCE_DATE_EPOCH}
        sh -c "sed \"s/@VERSION@/$3/\" \"$1\" | \"$0\" | gzip -9n > \"$2.new\" && mv \"$2.new\" \"$2\""
        ${SCDOC} ${source} ${output} ${PROJECT_VERSION}
      DEPENDS ${source} ${ORV_EPOCH_FILE}
      COMMENT "Manual page ${page}"
      VERBATIM)
    list(APPEND ORV_MAN_PAGES ${output})
    install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endforeach()
  add_custom_target(man ALL DEPENDS ${ORV_MAN_PAGES})
endif()

# Bash completion, found by bash-completion under the command's own name.
foreach(command orventup orventup-modem orventup-station)
  install(FILES ${PROJECT_SOURCE_DIR}/completion/orventup.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${command})
endforeach()

# The documents, laid out as in the source tree so that README's links hold.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
  PATTERN "man" EXCLUDE)

# The changelog is debian/changelog: its first entry names the package's version (which must be the
# project's) with its Debian revision, and the maintainer who made it, the package's by default.
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog ORV_CHANGELOG)
list(GET ORV_CHANGELOG 0 ORV_CHANGELOG_TOP)
if(NOT ORV_CHANGELOG_TOP MATCHES "^orventup \\(([^)-]+)-([^)]+)\\) ")
  message(FATAL_ERROR "debian/changelog: the first line is not \"orventup (VERSION-REVISION) ...\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "debian/changelog: its first entry is ${CMAKE_MATCH_1}, the project ${PROJECT_VERSION}")
endif()
set(ORV_DEBIAN_REVISION ${CMAKE_MATCH_2})
foreach(line ${ORV_CHANGELOG})
  if(line MATCHES "^ -- (.+ <[^>]+>)  ")
    set(ORV_CHANGELOG_MAINTAINER ${CMAKE_MATCH_1})
    break()
  endif()
endforeach()
set(ORVENTUP_MAINTAINER "${ORV_CHANGELOG_MAINTAINER}" CACHE STRING
  "The package's maintainer, NAME <EMAIL> (default: the one of the changelog's last entry)")
set(ORV_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/debian)
add_custom_command(OUTPUT ${ORV_CHANGELOG_GZ}
  COMMAND sh -c "gzip -9n < \"$0\" > \"$1.new\" && mv \"$1.new\" \"$1\""
    ${PROJECT_SOURCE_DIR}/debian/changelog ${ORV_CHANGELOG_GZ}
  DEPENDS ${PROJECT_SOURCE_DIR}/debian/changelog
  COMMENT "debian/changelog.Debian.gz"
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${ORV_CHANGELOG_GZ})
install(FILES ${ORV_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DOCDIR})
# What lintian is told to pass over, each with its reason.
install(FILES ${PROJECT_SOURCE_DIR}/debian/orventup.lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME orventup)

# The licence, LICENSE, as Debian's machine-readable copyright file.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE ORV_LICENSE)
if(NOT ORV_LICENSE MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.*)$")
  message(FATAL_ERROR "LICENSE: not \"MIT License\", a blank line, \"Copyright (c) ...\" and the text")
endif()
set(ORV_COPYRIGHT ${CMAKE_MATCH_1})
string(STRIP "${CMAKE_MATCH_2}" ORV_LICENSE_TEXT)
# In the file's format each line of the text is indented, a blank line is " .".
string(REPLACE "\n\n" "\n.\n" ORV_LICENSE_TEXT "${ORV_LICENSE_TEXT}")
string(REPLACE "\n" "\n " ORV_LICENSE_TEXT "${ORV_LICENSE_TEXT}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/debian/copyright @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: orventup
Upstream-Contact: @ORVENTUP_MAINTAINER@

Files: *
Copyright: @ORV_COPYRIGHT@
License: Expat
 @ORV_LICENSE_TEXT@
")
install(FILES ${PROJECT_BINARY_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: cpack -G DEB in the build directory.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orventup)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ORV_DEBIAN_REVISION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "orventup finds a V.34 modem on a serial line, identifies it and uploads\n"
  "S-record firmware to its flash ROM, with recovery after an interrupted\n"
  "upload. orventup-station upgrades the modems on many serial ports at once.\n"
  "orventup-modem is a virtual modem on a pseudo-terminal, for trying it\n"
  "without the hardware.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_CONTACT "${ORVENTUP_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
# The same bytes from every cpack run of a commit: the archives' times are the build's date (above),
# whatever SOURCE_DATE_EPOCH cpack itself is given; their members are sorted.
set(CPACK_ORV_SOURCE_DATE_EPOCH ${ORV_SOURCE_DATE_EPOCH})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_config.cmake)
include(CPack)
