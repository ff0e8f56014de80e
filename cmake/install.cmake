# What an installed tree holds: the two programs, their libraries, the headers of a host of the
# component, the man pages, the documents and the firmware images. Test programs, benchmarks,
# the firmware's gpsim bench and the recording libtalvex.so stay in the build tree.

# The man pages and the change log, compressed as Debian installs them (-n: no name or time
# stamp, so that a rebuild gives the same bytes).
set(compressed ${CMAKE_BINARY_DIR}/compressed)
set(compressed_docs)
foreach(source docs/man/tessel.1 docs/man/nexosim.1 packaging/changelog)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${compressed}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${compressed}
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/${source} > ${compressed}/${name}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/${source})
  list(APPEND compressed_docs ${compressed}/${name}.gz)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${compressed_docs})

# What an install needs built, and nothing else: ./run demo and ./run package build only this.
add_custom_target(programs DEPENDS tessel nexosim vireo automation talvex compressed_docs)

set_target_properties(tessel PROPERTIES INSTALL_RPATH "\$ORIGIN/${TESSEL_LIBRARY_FOLDER_FROM_PROGRAM}")
install(TARGETS tessel nexosim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS vireo talvex LIBRARY DESTINATION ${TESSEL_INSTALL_LIBRARY_DIR})
install(FILES ${compressed}/tessel.1.gz ${compressed}/nexosim.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The type library, the serial boot library's four calls and the automation layer of a host,
# under the paths they are included by (-I <prefix>/include/tessel).
install(FILES vireo/include/zantcan.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tessel/vireo/include)
install(FILES talvex/talvex.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tessel/talvex)
install(TARGETS automation LIBRARY DESTINATION ${TESSEL_INSTALL_LIBRARY_DIR}
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tessel)

install(FILES
  README.md
  packaging/copyright
  ${compressed}/changelog.gz
  DESTINATION ${TESSEL_INSTALL_DOC_DIR})
install(FILES packaging/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME tessel)
install(FILES
  docs/firmware.md
  docs/performance.md
  docs/reliability.md
  docs/screenshot.png
  docs/simulator.md
  docs/target.md
  docs/tessel-inputs.md
  docs/wire-protocol.md
  DESTINATION ${TESSEL_INSTALL_DOC_DIR}/docs)
install(FILES examples/README.md examples/loader.INI examples/sample.hex examples/tessel.INI
  DESTINATION ${TESSEL_INSTALL_DOC_DIR}/examples)

# The interface device's firmware, one Intel HEX image per part and line rate (docs/firmware.md).
if(TARGET firmware)
  add_dependencies(programs firmware)
  install(FILES ${FIRMWARE_IMAGES} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/tessel/firmware)
endif()
# Beside it, the reference boot loader for the target (docs/target.md); its test application
# and the benchmark's images stay in the build tree.
if(TARGET loader)
  add_dependencies(programs loader)
  set(shipped_loaders ${LOADER_IMAGES})
  list(FILTER shipped_loaders EXCLUDE REGEX "test-app|bench-")
  install(FILES ${shipped_loaders} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/tessel/firmware)
endif()
