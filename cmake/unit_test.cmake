# add_unit_test(foo [SOURCES extra.cpp...] [LIBS lib...] [ENVIRONMENT VAR=value...]
#               [DEFINITIONS NAME=value...] [TIMEOUT seconds] [NULL_MODEM com1 com2]
#               [NEXOSIM com inject log] [FIXTURES fixture...])
#
# Registers foo_test.cpp, which stands beside foo.cpp in the calling folder, as a GoogleTest
# executable whose cases CTest discovers one by one (each then runs in its own process); in the
# Windows build the program is one test, run under Wine; NULL_MODEM joins two of Wine's COM
# ports for its run, as a null-modem cable would (tests/windows/null_modem.cpp); NEXOSIM puts
# the Linux build's nexosim on a COM port for it, with frames to inject and a frame log.
# DEFINITIONS are compile definitions of the test alone; FIXTURES are the CTest fixtures each
# case requires. The fuzz build registers no tests, the
# Windows build those of WINDOWS_UNIT_TESTS (cmake/windows.cmake).
if(WIN32)
  # Built from source by cmake/windows.cmake.
elseif(NOT TESSEL_FUZZ)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  enable_testing()
endif()

function(add_unit_test name)
  if(TESSEL_FUZZ OR (WIN32 AND NOT name IN_LIST WINDOWS_UNIT_TESTS))
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT"
                        "SOURCES;LIBS;ENVIRONMENT;DEFINITIONS;NULL_MODEM;NEXOSIM;FIXTURES"
                        ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(target ${name}_test)
  add_executable(${target} ${name}_test.cpp ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
  if(WIN32)
    # One Wine process per program, not per case: a Windows program's start is the dear part.
    if(ARG_NULL_MODEM)
      add_test(NAME ${target} COMMAND ${CMAKE_BINARY_DIR}/wine.sh --null-modem ${ARG_NULL_MODEM}
                                      $<TARGET_FILE:${target}>)
    elseif(ARG_NEXOSIM)
      add_test(NAME ${target} COMMAND ${CMAKE_BINARY_DIR}/wine.sh --nexosim ${ARG_NEXOSIM}
                                      $<TARGET_FILE:${target}>)
    else()
      add_test(NAME ${target} COMMAND ${target})
    endif()
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}"
      TIMEOUT ${ARG_TIMEOUT} FIXTURES_REQUIRED wine_prefix SKIP_RETURN_CODE ${WINE_SKIP_CODE})
    return()
  endif()
  set(fixtures)
  if(ARG_FIXTURES)
    set(fixtures FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}" TIMEOUT ${ARG_TIMEOUT} ${fixtures})
endfunction()
