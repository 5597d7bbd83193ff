# make_archive's command line: the help goes to standard output with status
# 0, and no mistake on the command line (an unknown option, a wrong count of
# operands, a COUNT or SIZE that is not a number) writes anything; each case
# runs in an empty scratch folder that must stay empty. `--` lets OUT begin
# with '-', and the sample is still written.
#   cmake -DMAKE_ARCHIVE=... -DSCRATCH=... -P check_make_archive.cmake

# Runs make_archive with the arguments after `want` in a fresh SCRATCH and
# fails unless it ends with status `want`; sets out, err and written (the
# names it left in SCRATCH) for the caller.
function(run_make_archive want)
  file(REMOVE_RECURSE "${SCRATCH}")
  file(MAKE_DIRECTORY "${SCRATCH}")
  execute_process(COMMAND "${MAKE_ARCHIVE}" ${ARGN} WORKING_DIRECTORY "${SCRATCH}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(GLOB names RELATIVE "${SCRATCH}" LIST_DIRECTORIES true "${SCRATCH}/*" "${SCRATCH}/.*")
  if(NOT status STREQUAL "${want}")
    message(FATAL_ERROR "make_archive ${ARGN}: status ${status}, not ${want}\n"
                        "stdout: ${out}\nstderr: ${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
  set(written "${names}" PARENT_SCOPE)
endfunction()

function(expect_nothing_written)
  if(NOT written STREQUAL "")
    message(FATAL_ERROR "make_archive ${ARGN} wrote: ${written}")
  endif()
endfunction()

foreach(help IN ITEMS --help -h)
  run_make_archive(0 ${help})
  expect_nothing_written(${help})
  if(NOT out MATCHES "^usage: make_archive OUT \\[COUNT SIZE\\]\n" OR NOT err STREQUAL "")
    message(FATAL_ERROR "make_archive ${help}: no usage on standard output alone\n"
                        "stdout: ${out}\nstderr: ${err}")
  endif()
endforeach()

# Unknown options, before and after OUT's place, and one glued to the help.
foreach(option IN ITEMS --bogus -x --help=yes)
  run_make_archive(1 ${option} OUT.PAR)
  expect_nothing_written(${option} OUT.PAR)
  if(NOT err MATCHES "^make_archive: unknown option ${option}\nusage: make_archive ")
    message(FATAL_ERROR "make_archive ${option} OUT.PAR: stderr does not name the option:\n${err}")
  endif()
endforeach()

# Mistakes in the operands: none, two, four, and counts that are no numbers;
# a gap without its value, that is no number or no multiple of 16, or with
# the sample.
foreach(operands IN ITEMS "" "A.PAR;3" "A.PAR;3;16;x" "A.PAR;x;16" "A.PAR;3;16k" "A.PAR;-3;16"
                 "--gap" "--gap;A.PAR;3;16" "--gap;x;A.PAR;3;16" "--gap;8;A.PAR;3;16"
                 "--gap;16;A.PAR")
  run_make_archive(1 ${operands})
  expect_nothing_written(${operands})
  if(err STREQUAL "")
    message(FATAL_ERROR "make_archive ${operands}: refused without a word")
  endif()
endforeach()

# `--` ends the options: the sample goes to a file named like an option.
run_make_archive(0 -- -S.PAR)
if(NOT written STREQUAL "-S.PAR")
  message(FATAL_ERROR "make_archive -- -S.PAR wrote: ${written}")
endif()
file(SIZE "${SCRATCH}/-S.PAR" size)
if(size LESS_EQUAL 4096)
  message(FATAL_ERROR "make_archive -- -S.PAR wrote only ${size} bytes")
endif()

run_make_archive(0 U.PAR 2 32)
file(SIZE "${SCRATCH}/U.PAR" size)
if(NOT size EQUAL 4160)
  message(FATAL_ERROR "make_archive U.PAR 2 32 wrote ${size} bytes, not 4096 + 2 * 32")
endif()

# A gap of 16 bytes: the files start one unit later, after zeros.
run_make_archive(0 --gap 16 G.PAR 2 32)
file(SIZE "${SCRATCH}/G.PAR" size)
file(READ "${SCRATCH}/G.PAR" first_record LIMIT 16 HEX)
file(READ "${SCRATCH}/G.PAR" gap OFFSET 4096 LIMIT 16 HEX)
if(NOT size EQUAL 4176 OR NOT first_record MATCHES "01010000$" OR
   NOT gap STREQUAL "00000000000000000000000000000000")
  message(FATAL_ERROR "make_archive --gap 16 G.PAR 2 32 wrote ${size} bytes, not 4096 + 16 + "
                      "2 * 32, its first record ${first_record} (start 0x101), gap ${gap}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
