# Where an installed tree puts things (cmake --install, the Debian package). The libraries lie in
# a folder of their own, which the programs name relative to theirs (run path and component
# lookup), so that an installed tree still works when it is moved.
include(GNUInstallDirs)
set(TESSEL_INSTALL_LIBRARY_DIR lib/tessel)
set(TESSEL_INSTALL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tessel)
file(RELATIVE_PATH TESSEL_LIBRARY_FOLDER_FROM_PROGRAM
     /${CMAKE_INSTALL_BINDIR} /${TESSEL_INSTALL_LIBRARY_DIR})
# Debian's rule for folders; a umask of 002 would otherwise leave them group-writable.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
