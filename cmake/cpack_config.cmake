# Read by cpack as it starts: the time of the package's files and archives, for a package that is
# the same, byte for byte, each time it is made from one commit. SOURCE_DATE_EPOCH when it is set,
# else the time of the last commit, else (a source tree out of git) the changelog's own time.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${CPACK_ORV_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed OR NOT epoch MATCHES "^[0-9]+$")
    file(TIMESTAMP "${CPACK_ORV_SOURCE_DIR}/debian/changelog" epoch "%s" UTC)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
