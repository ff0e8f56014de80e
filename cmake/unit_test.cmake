# add_unit_test(foo [SOURCES extra.cpp...] [LIBS lib...] [ENVIRONMENT VAR=value...]
#               [DEFINITIONS NAME=value...] [TIMEOUT seconds])
#
# Registers foo_test.cpp, which stands beside foo.cpp in the calling folder, as a GoogleTest
# executable whose cases CTest discovers one by one (each then runs in its own process).
# DEFINITIONS are compile definitions of the test alone. The fuzz build registers no tests.
if(NOT TESSEL_FUZZ)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  enable_testing()
endif()

function(add_unit_test name)
  if(TESSEL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENVIRONMENT;DEFINITIONS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(target ${name}_test)
  add_executable(${target} ${name}_test.cpp ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}" TIMEOUT ${ARG_TIMEOUT})
endfunction()
