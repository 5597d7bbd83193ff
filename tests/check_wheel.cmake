# The Linux wheel used as a Python user uses it: built by python/make_wheel.sh
# from the built library, installed with pip into a fresh venv (no index
# asked, nothing of the build on the module's or the loader's path), and
# driven there by python/tests/library_client.py, whose listing, unpacked
# files and repacked archive must be the program's, and which checks that
# the module and its library are the venv's and that fsspec finds the
# protocol through the wheel's entry point.
#   cmake -DLIBRARY=... -DVERSION=... -DSOURCE_DIR=... -DSCRATCH=... -DPYTHON=...
#         [-DSYSTEM_SITE=ON] -DPAREX=... -DMAKE_ARCHIVE=... -P check_wheel.cmake
include(${CMAKE_CURRENT_LIST_DIR}/library_checks.cmake)

file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
run_checked(COMMAND bash "${SOURCE_DIR}/python/make_wheel.sh" "${LIBRARY}" linux_x86_64
  "${VERSION}" "${SCRATCH}/dist" OUTPUT wheel)
string(STRIP "${wheel}" wheel)
if(NOT wheel MATCHES "/parex-${VERSION}-py3-none-linux_x86_64\\.whl$")
  message(FATAL_ERROR "make_wheel.sh wrote ${wheel}")
endif()
file(SIZE "${wheel}" size)
message(STATUS "the wheel: ${wheel}, ${size} bytes")

set(venv "${SCRATCH}/venv")
set(site "")
if(SYSTEM_SITE)
  # With the system's packages (fsspec among them) beside the wheel's.
  set(site --system-site-packages)
endif()
run_checked(COMMAND "${PYTHON}" -m venv ${site} "${venv}")
set(clean_environment ${CMAKE_COMMAND} -E env --unset=PYTHONPATH --unset=PAREX_LIBRARY
  --unset=LD_LIBRARY_PATH --unset=PYTHONHOME PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INDEX=1)
run_checked(COMMAND ${clean_environment} "${venv}/bin/python" -m pip install --no-index
  --no-deps --quiet "${wheel}")

set(work "${SCRATCH}/work")
make_client_archives("${work}" "${MAKE_ARCHIVE}" "${PAREX}")
foreach(archive IN ITEMS sample.par jp.par)
  set(flag "")
  set(unicode "")
  if(archive STREQUAL "jp.par")
    set(flag -U)
    set(unicode unicode)
  endif()
  file(REMOVE_RECURSE "${work}/out" "${work}/new.par")
  run_checked(COMMAND ${clean_environment} "${venv}/bin/python" -I
    "${SOURCE_DIR}/python/tests/library_client.py" ${archive} out new.par ${unicode}
    inside "${venv}" DIRECTORY "${work}" OUTPUT listing)
  check_client_run("${work}" ${archive} "${listing}" "${PAREX}" "${flag}")
endforeach()
# python3 -m parex from the venv lists as the program does.
run_checked(COMMAND ${clean_environment} "${venv}/bin/python" -I -m parex -l sample.par
  DIRECTORY "${work}" OUTPUT listed)
run_checked(COMMAND "${PAREX}" -l sample.par DIRECTORY "${work}" OUTPUT expected)
if(NOT listed STREQUAL expected)
  message(FATAL_ERROR "python3 -m parex -l lists\n${listed}\nparex -l lists\n${expected}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
