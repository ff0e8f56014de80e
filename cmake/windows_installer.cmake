# The Windows installer, build/windows/tessel-VERSION-setup.exe, made by nsis (makensis) from
# packaging/windows/tessel.nsi with the programs, the firmware images and the examples. Without
# makensis there is none, and CMake says so.
find_program(MAKENSIS makensis)
if(NOT MAKENSIS)
  message(STATUS "makensis not found: the Windows installer is not built")
  return()
endif()
set(TESSEL_INSTALLER ${CMAKE_BINARY_DIR}/tessel-${PROJECT_VERSION}-setup.exe)
set(nsi ${PROJECT_SOURCE_DIR}/packaging/windows/tessel.nsi)
add_custom_command(OUTPUT ${TESSEL_INSTALLER}
  COMMAND ${MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DBIN=${CMAKE_BINARY_DIR}/bin
          -DEXAMPLES=${PROJECT_SOURCE_DIR}/examples -DFIRMWARE=${FIRMWARE_DIR}
          -DOUTFILE=${TESSEL_INSTALLER} ${nsi}
  DEPENDS ${nsi} tessel vireo automation talvex firmware ${FIRMWARE_IMAGES}
          ${PROJECT_SOURCE_DIR}/examples/tessel.INI ${PROJECT_SOURCE_DIR}/examples/sample.hex
  VERBATIM)
add_custom_target(installer ALL DEPENDS ${TESSEL_INSTALLER})
