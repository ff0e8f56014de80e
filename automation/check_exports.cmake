# cmake -DNM=nm -DLIBRARY=libautomation.so -DHEADERS=a.h,b.h -P check_exports.cmake
#
# Fails when the library exports a symbol that its installed headers do not declare: each must
# be a member of a class or struct they define, or a function they declare, in namespace
# automation. Library internals, the component's side and standard library instances fail.
execute_process(COMMAND ${NM} -D --defined-only -C ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()

string(REPLACE "," ";" headers "${HEADERS}")
set(declared "")
foreach(header IN LISTS headers)
  file(READ ${header} text)
  string(APPEND declared "${text}\n")
endforeach()

string(REPLACE "\n" ";" lines "${listing}")
set(exported 0)
set(beyond "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  # "ADDRESS TYPE NAME": the name may hold spaces.
  string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] " "" symbol "${line}")
  math(EXPR exported "${exported} + 1")
  if(symbol MATCHES "^automation::([A-Za-z_][A-Za-z0-9_]*)(.*)$")
    set(name ${CMAKE_MATCH_1})
    if(CMAKE_MATCH_2 MATCHES "^::")
      string(REGEX MATCH "(class|struct) ${name}[ \n{]" found "${declared}")
    else()
      string(REGEX MATCH "[ \n*&]${name}\\(" found "${declared}")
    endif()
    if(found)
      continue()
    endif()
  endif()
  string(APPEND beyond "  ${symbol}\n")
endforeach()

if(exported EQUAL 0)
  message(FATAL_ERROR "${LIBRARY} exports nothing")
endif()
if(beyond)
  message(FATAL_ERROR "${LIBRARY} exports what its installed headers do not declare:\n${beyond}")
endif()
message(STATUS "${exported} symbols, each declared by an installed header")
