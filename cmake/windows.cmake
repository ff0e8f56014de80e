# The Windows build's test machinery: GoogleTest built from Debian's sources by the same
# compiler, and every test program run under Wine in a prefix of the build's own, made fresh at
# the start of each test run (the fixture `wine_prefix`) so that no run sees another's registry.
set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wine)

# mingw-w64 declares localtime_r, as POSIX has it, only when asked.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS)
# Libraries bear Windows names: vireo.dll, not libvireo.dll.
set(CMAKE_SHARED_LIBRARY_PREFIX "")

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# The emulator that CTest puts before every Windows program: Wine in the build's prefix, or the
# skip code with the reason where Wine is missing.
set(WINE_SKIP_CODE 77)
# The Linux build beside this one: its programs (the simulator, the ports' cable) serve the
# Windows programs under test.
set(TESSEL_LINUX_BIN ${PROJECT_SOURCE_DIR}/build/default/bin CACHE PATH
    "The bin folder of the Linux build whose programs the Windows tests use")
configure_file(${PROJECT_SOURCE_DIR}/tests/windows/wine.sh.in ${CMAKE_BINARY_DIR}/wine.sh
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
               GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine.sh)

# The unit tests that run on Windows too: those of the shared code that need no POSIX facility of
# their own (pseudo-terminals, signals, child processes, setenv), and the Win32 platform files'.
set(WINDOWS_UNIT_TESTS
  variant property_bag member_table
  identifier_form bit_timing frame_bits
  wire_codec frame_reader slcan_codec slcan_line_splitter adapter_bus serial_port_win32
  com_control_win32 com_client_win32 com_object_win32
  can_id address_ranges coverage_notice hex_number progress_bar transfer_line
  invocation can_bit_rate transfer_summary frame_log_notice port_kind twips file_dialog)

enable_testing()
add_test(NAME wine_prefix_boot COMMAND ${CMAKE_BINARY_DIR}/wine.sh --boot)
add_test(NAME wine_prefix_stop COMMAND ${CMAKE_BINARY_DIR}/wine.sh --stop)
set_tests_properties(wine_prefix_boot PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 180
                     SKIP_RETURN_CODE ${WINE_SKIP_CODE})
set_tests_properties(wine_prefix_stop PROPERTIES FIXTURES_CLEANUP wine_prefix
                     SKIP_RETURN_CODE ${WINE_SKIP_CODE})
