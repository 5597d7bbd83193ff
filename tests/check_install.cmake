# Installs the build into a scratch prefix and checks that the program, its
# man page, the documentation the man page refers to (the README and every
# file under docs/) and the shells' completions land where users look for
# them.
# Where the build made parex-mount (MOUNT names it), it and its man page too.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DPROGRAM=... -DSOURCE_DIR=... [-DMOUNT=...] -P check_install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()
set(expected "bin/${PROGRAM}" "share/man/man1/parex.1" "share/doc/parex/README.md"
  "share/bash-completion/completions/parex" "share/zsh/site-functions/_parex"
  "share/fish/vendor_completions.d/parex.fish" "share/locale/ja/LC_MESSAGES/parex.mo")
if(MOUNT)
  list(APPEND expected "bin/${MOUNT}" "share/man/man1/parex-mount.1")
endif()
file(GLOB_RECURSE docs RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/docs/*")
foreach(doc IN LISTS docs)
  list(APPEND expected "share/doc/parex/${doc}")
endforeach()
foreach(installed IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${installed}")
    message(FATAL_ERROR "cmake --install left no ${installed} in ${PREFIX}:\n${output}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
