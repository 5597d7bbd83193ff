# What the install checks of libparex share (included by
# check_library_install.cmake, check_library_wine.cmake and
# check_release_windows.cmake): running a command, comparing two folders'
# files, the two archives the client works on, and the check of one run.

# Runs the command after COMMAND in DIRECTORY; fails the check unless it
# ends with status 0. Its standard output goes into the variable OUTPUT.
function(run_checked)
  cmake_parse_arguments(RUN "" "DIRECTORY;OUTPUT" "COMMAND" ${ARGN})
  if(NOT RUN_DIRECTORY)
    set(RUN_DIRECTORY .)
  endif()
  execute_process(COMMAND ${RUN_COMMAND} WORKING_DIRECTORY "${RUN_DIRECTORY}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    list(JOIN RUN_COMMAND " " shown)
    message(FATAL_ERROR "${shown} failed (${result}):\n${output}${errors}")
  endif()
  if(RUN_OUTPUT)
    set(${RUN_OUTPUT} "${output}" PARENT_SCOPE)
  endif()
endfunction()

# Fails with MESSAGE (in which @name@ stands for the file) unless FIRST holds
# at least one file and SECOND a file of each of its names with the same
# bytes.
function(expect_same_files first second message)
  file(GLOB names RELATIVE "${first}" "${first}/*")
  if(names STREQUAL "")
    message(FATAL_ERROR "nothing in ${first}")
  endif()
  foreach(name IN LISTS names)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${first}/${name}"
      "${second}/${name}" RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
      string(CONFIGURE "${message}" told @ONLY)
      message(FATAL_ERROR "${told}")
    endif()
  endforeach()
endfunction()

# Makes WORK/sample.par with make_archive, and WORK/jp.par with parex -c -U
# from files whose names hold Japanese text.
function(make_client_archives work make_archive parex)
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}/jp")
  run_checked(COMMAND "${make_archive}" sample.par DIRECTORY "${work}")
  # 日本.txt and ｱｲｳ, the second in half-width katakana (one byte each).
  file(WRITE "${work}/jp/日本.txt" "nihon\n")
  file(WRITE "${work}/jp/ｱｲｳ" "aiu, the last file\n")
  run_checked(COMMAND "${parex}" -c -U jp.par jp/日本.txt jp/ｱｲｳ DIRECTORY "${work}")
endfunction()

# Checks a run of the client on ARCHIVE (in WORK), whose standard output was
# LISTING (with any CR before a newline), against the program: the listing
# is that of `parex -l`, the unpacked files those that `parex` (with FLAG,
# -U or nothing) unpacks, and the new archive the one it read.
function(check_client_run work archive listing parex flag)
  string(REPLACE "\r\n" "\n" listing "${listing}")
  run_checked(COMMAND "${parex}" -l ${archive} DIRECTORY "${work}" OUTPUT expected)
  if(NOT listing STREQUAL expected)
    message(FATAL_ERROR "the client lists ${archive} as\n${listing}\nparex -l lists\n${expected}")
  endif()
  file(REMOVE_RECURSE "${work}/by-parex")
  run_checked(COMMAND "${parex}" ${flag} -q -d by-parex ${archive} DIRECTORY "${work}")
  expect_same_files("${work}/by-parex" "${work}/out"
    "the client's @name@ from ${archive} differs from parex's")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${work}/${archive}"
    "${work}/new.par" RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "the client packed ${archive}'s files into another archive")
  endif()
endfunction()

# Runs the client, started by the command in ARGN (the client itself, or a
# runner and the client), on each archive that make_client_archives wrote
# and checks each run against the program `parex`: sample.par as it is,
# jp.par with its names decoded.
function(check_client_on_archives work parex)
  foreach(archive IN ITEMS sample.par jp.par)
    set(flag "")
    set(unicode "")
    if(archive STREQUAL "jp.par")
      set(flag -U)
      set(unicode unicode)
    endif()
    file(REMOVE_RECURSE "${work}/out" "${work}/new.par")
    run_checked(COMMAND ${ARGN} ${archive} out new.par ${unicode} DIRECTORY "${work}"
      OUTPUT listing)
    check_client_run("${work}" ${archive} "${listing}" "${parex}" "${flag}")
  endforeach()
endfunction()

# Checks that the Windows client `client` imports parex.dll (not the static
# library beside its import library), then runs it under `wine` on the
# archives make_client_archives writes into `work`, each run checked against
# the program `parex`: code page 932 as the ANSI code page, as the other
# Windows tests have it (the library's paths are UTF-8 whatever it is), and
# without address space randomization, as every Wine run of the tests
# (tests/e2e_harness.cc says why).
function(check_wine_client client work make_archive parex wine objdump wineprefix)
  run_checked(COMMAND "${objdump}" -p "${client}" OUTPUT imports)
  if(NOT imports MATCHES "DLL Name: parex\\.dll")
    message(FATAL_ERROR "${client} does not import parex.dll:\n${imports}")
  endif()
  make_client_archives("${work}" "${make_archive}" "${parex}")
  if(wineprefix)
    set(ENV{WINEPREFIX} "${wineprefix}")
  endif()
  set(ENV{WINEDEBUG} -all)
  set(ENV{LC_ALL} ja_JP.UTF-8)
  execute_process(COMMAND uname -m OUTPUT_VARIABLE machine OUTPUT_STRIP_TRAILING_WHITESPACE)
  check_client_on_archives("${work}" "${parex}" setarch ${machine} -R "${wine}" "${client}")
endfunction()
