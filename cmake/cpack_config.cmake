# Read by cpack as it starts: the time of the package's files and archives, for a package that is
# the same, byte for byte, each time it is made from one commit: the build's date, as it was taken
# when the build was configured (cmake/install.cmake), not the environment cpack runs in.
set(ENV{SOURCE_DATE_EPOCH} "${CPACK_ORV_SOURCE_DATE_EPOCH}")
