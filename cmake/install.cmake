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

# Manual pages: every docs/man/NAME.SECTION.scd becomes build/man/NAME.SECTION with scdoc.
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
    set(output ${PROJECT_BINARY_DIR}/man/${page})
    add_custom_command(OUTPUT ${output}
      COMMAND sh -c "sed \"s/@VERSION@/$3/\" \"$1\" | \"$0\" > \"$2.new\" && mv \"$2.new\" \"$2\""
        ${SCDOC} ${source} ${output} ${PROJECT_VERSION}
      DEPENDS ${source}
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

# The Debian package: cpack -G DEB in the build directory.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orventup)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "orventup finds a V.34 modem on a serial line, identifies it and uploads S-record\n"
  "firmware to its flash ROM, with recovery after an interrupted upload.\n"
  "orventup-station upgrades the modems on many serial ports at once. orventup-modem\n"
  "is a virtual modem on a pseudo-terminal, for trying it without the hardware.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_CONTACT "ORVENTUP maintainers <orventup@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
include(CPack)
