# Installs the build tree into a scratch prefix and checks that the programs
# and the user guide land where README says: cmake -P with BUILD_DIR and
# PREFIX set.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(file bin/Olsfit bin/har bin/Olsfit.DOC)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "cmake --install did not install ${file}")
  endif()
endforeach()
execute_process(COMMAND "${PREFIX}/bin/Olsfit" OUTPUT_VARIABLE usage RESULT_VARIABLE status)
if(NOT status EQUAL 1 OR NOT usage MATCHES "See Olsfit.DOC for more details.")
  message(FATAL_ERROR "the installed Olsfit does not run: ${status} ${usage}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
