# cmake -DLIBRARY=path -DFORBIDDEN=regex -P no_symbols_test.cmake
#
# Fails when the library defines a symbol whose demangled name matches FORBIDDEN: a check of
# what a library's link closure pulled in, static libraries included.
execute_process(COMMAND nm -C --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]*(${FORBIDDEN})[^\n]*" found "${symbols}")
if(found)
  list(JOIN found "\n" lines)
  message(FATAL_ERROR "${LIBRARY} defines symbols it must not link:\n${lines}")
endif()
