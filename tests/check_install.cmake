# Installs the build into a scratch prefix and checks that the program and
# its man page land where users look for them.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DPROGRAM=... -P check_install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()
foreach(installed "bin/${PROGRAM}" "share/man/man1/parex.1")
  if(NOT EXISTS "${PREFIX}/${installed}")
    message(FATAL_ERROR "cmake --install left no ${installed} in ${PREFIX}:\n${output}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
