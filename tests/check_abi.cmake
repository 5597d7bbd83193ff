# The ABI check: the ABI of the shared library as built now (abidw over the
# ABI probe, the same library with debug information, cmake/library.cmake)
# against the baseline kept in the tree, abi/libparex.abi. Any change fails
# the check, compatible or not, so that a change to the ABI is made on
# purpose: by renewing the baseline (docs/library.md says when and how),
# which a review then sees. The probe must export what the library itself
# does, or it would stand for another library.
#   cmake -DABIDW=... -DABIDIFF=... -DNM=... -DPROBE=... -DLIBRARY=... -DSOURCE_DIR=...
#         -DWORK=... [-DRENEW=ON] -P check_abi.cmake
# With RENEW the baseline is written from the probe instead.
set(baseline "${SOURCE_DIR}/abi/libparex.abi")
set(current "${WORK}/libparex.abi")
file(MAKE_DIRECTORY "${WORK}")

# Only what the public headers define, from exported functions, with
# hashed type ids and no paths or line numbers, so that the file changes
# only where the ABI does.
execute_process(COMMAND "${ABIDW}" --no-corpus-path --no-comp-dir-path --no-show-locs
    --drop-private-types --exported-interfaces-only --type-id-style hash
    --headers-dir "${SOURCE_DIR}/include" --headers-dir "${WORK}/../include"
    --out-file "${current}" "${PROBE}"
  RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "abidw failed (${result}) on ${PROBE}:\n${errors}")
endif()
# The one path left: the translation unit's, kept relative to the tree.
file(READ "${current}" abi)
string(REPLACE "path='${SOURCE_DIR}/" "path='" abi "${abi}")
file(WRITE "${current}" "${abi}")

if(RENEW)
  file(COPY_FILE "${current}" "${baseline}")
  message(STATUS "Wrote ${baseline}")
  return()
endif()

# The library's exports are the probe's.
function(exported_symbols library out)
  execute_process(COMMAND "${NM}" -D --defined-only "${library}" OUTPUT_VARIABLE listing
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm failed on ${library}")
  endif()
  string(REGEX MATCHALL "[^ \n]+@@?PAREX_[0-9]+" symbols "${listing}")
  list(SORT symbols)
  set(${out} "${symbols}" PARENT_SCOPE)
endfunction()
exported_symbols("${LIBRARY}" shipped)
exported_symbols("${PROBE}" probed)
if(NOT shipped STREQUAL probed OR shipped STREQUAL "")
  message(FATAL_ERROR "the ABI probe exports\n  ${probed}\nthe library\n  ${shipped}")
endif()

execute_process(COMMAND "${ABIDIFF}" --no-show-locs "${baseline}" "${current}"
  RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The ABI of libparex differs from abi/libparex.abi (abidiff status "
    "${result}):\n${report}${errors}\nIf the change is meant, renew the baseline "
    "(docs/library.md): cmake --build BUILD --target abi-baseline")
endif()
