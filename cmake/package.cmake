# The Debian package of an installed tree (./run package): its dependencies are computed from
# what the programs and libraries link (dpkg-shlibdeps), not written down.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tessel developer <dev@tessel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware download to microcontrollers over CAN")
# Lines of at most 79 characters; CMake lists would take a semicolon apart, so none is used.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Tessel downloads an Intel HEX file into a microcontroller on a CAN bus,"
  "through a serial-to-CAN interface device, with a progress bar, a status log"
  "and a watchdog, in windows (Qt) or in the terminal. The package also holds"
  "the CAN communications component Vireo, the serial boot library TALVEX, the"
  "headers a host of the component needs, and nexosim, which simulates the"
  "interface device and a boot target so that everything runs without hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries of the package itself, for the programs that link them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_BINARY_DIR}/_CPack_Packages/Linux/DEB/tessel-${PROJECT_VERSION}-Linux/usr/${TESSEL_INSTALL_LIBRARY_DIR})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
