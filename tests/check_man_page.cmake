# Renders the man page with every warning on; any warning fails the test.
#   cmake -DGROFF=... -DPAGE=... -P check_man_page.cmake
execute_process(COMMAND "${GROFF}" -man -ww -z -Tutf8 "${PAGE}"
  RESULT_VARIABLE result ERROR_VARIABLE warnings)
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "${PAGE} does not render cleanly (${result}):\n${warnings}")
endif()
