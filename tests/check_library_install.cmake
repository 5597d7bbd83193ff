# Installs the build into a scratch prefix and uses libparex from there only,
# as a program outside the project would: the files land where users look
# for them; a C client compiled with `cc` alone and `pkg-config --cflags
# --libs parex` (`--static` for libparex.a), and another built through
# find_package(parex) in a C project, against the shared and the static
# library, list, unpack and pack as the program does: neither build needs
# the C++ runtime; the installed Python module finds the installed library
# by itself.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DLIBDIR=... -DPYTHONDIR=... -DCC=... -DCLIENT=...
#         -DPAREX=... -DMAKE_ARCHIVE=... -DPKG_CONFIG=... -DPYTHON=... -P check_library_install.cmake
include(${CMAKE_CURRENT_LIST_DIR}/library_checks.cmake)

file(REMOVE_RECURSE "${PREFIX}")
run_checked(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}")
foreach(installed IN ITEMS include/parex.h include/parex_version.h ${LIBDIR}/libparex.a
    ${LIBDIR}/libparex.so ${LIBDIR}/libparex.so.2 ${LIBDIR}/pkgconfig/parex.pc
    ${LIBDIR}/cmake/parex/parex-config.cmake ${LIBDIR}/cmake/parex/parex-config-version.cmake
    ${PYTHONDIR}/parex/__init__.py)
  if(NOT EXISTS "${PREFIX}/${installed}")
    message(FATAL_ERROR "cmake --install left no ${installed} in ${PREFIX}")
  endif()
endforeach()

set(work "${PREFIX}/work")
make_client_archives("${work}" "${MAKE_ARCHIVE}" "${PAREX}")
set(ENV{LD_LIBRARY_PATH} "${PREFIX}/${LIBDIR}")

# One run of `client` on each archive, checked against the program.
function(check_client client)
  check_client_on_archives("${work}" "${PAREX}" "${client}")
endfunction()

# pkg-config, as a Makefile would call it.
set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
run_checked(COMMAND "${PKG_CONFIG}" --cflags --libs parex OUTPUT flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run_checked(COMMAND "${CC}" -std=c99 -Wall -Wextra -Wpedantic -Werror "${CLIENT}" ${flags}
  -o "${PREFIX}/client_pkg_config")
check_client("${PREFIX}/client_pkg_config")
# The static library as a Makefile links it: `--static` for what it needs
# beyond itself, libparex.a taken over libparex.so. cc adds no C++ runtime,
# so the link shows that the library needs none.
run_checked(COMMAND "${PKG_CONFIG}" --static --cflags --libs parex OUTPUT flags)
string(REPLACE "-lparex" "-l:libparex.a" flags "${flags}")
separate_arguments(flags UNIX_COMMAND "${flags}")
run_checked(COMMAND "${CC}" -std=c99 -Wall -Wextra -Wpedantic -Werror "${CLIENT}" ${flags}
  -o "${PREFIX}/client_pkg_config_static")
check_client("${PREFIX}/client_pkg_config_static")
find_program(readelf readelf REQUIRED)
foreach(linked IN ITEMS "${PREFIX}/${LIBDIR}/libparex.so.2" "${PREFIX}/client_pkg_config_static")
  run_checked(COMMAND "${readelf}" -d "${linked}" OUTPUT needed)
  if(needed MATCHES "\\(NEEDED\\)[^\n]*\\[(libstdc\\+\\+|libparex)")
    message(FATAL_ERROR "${linked} needs the C++ runtime or the shared library:\n${needed}")
  endif()
endforeach()

# find_package(parex), both builds; only the shared one needs libparex.so.2.
run_checked(COMMAND "${CMAKE_COMMAND}" -S "${CMAKE_CURRENT_LIST_DIR}/library_consumer"
  -B "${PREFIX}/consumer" -DCMAKE_PREFIX_PATH=${PREFIX} -DCLIENT_SOURCE=${CLIENT}
  -DCMAKE_C_COMPILER=${CC})
run_checked(COMMAND "${CMAKE_COMMAND}" --build "${PREFIX}/consumer")
check_client("${PREFIX}/consumer/client_shared")
foreach(client IN ITEMS shared static)
  run_checked(COMMAND "${readelf}" -d "${PREFIX}/consumer/client_${client}" OUTPUT needed)
  string(FIND "${needed}" "[libparex.so.2]" at)
  if((client STREQUAL "shared" AND at EQUAL -1) OR (client STREQUAL "static" AND at GREATER -1))
    message(FATAL_ERROR "client_${client} links libparex.so.2 wrongly:\n${needed}")
  endif()
endforeach()
check_client("${PREFIX}/consumer/client_static")

# The installed Python module, with no PAREX_LIBRARY to point it anywhere.
unset(ENV{PAREX_LIBRARY})
set(ENV{PYTHONPATH} "${PREFIX}/${PYTHONDIR}")
# Its dist-info names its fsspec entry point, as an installed wheel's does.
file(WRITE "${work}/list.py" "import sys\nimport importlib.metadata\nimport parex\n"
  "print(parex.version(), [entry.text for entry in parex.Archive(sys.argv[1])],\n"
  "      [(e.name, e.value) for e in importlib.metadata.distribution('parex').entry_points])\n")
run_checked(COMMAND "${PYTHON}" list.py jp.par DIRECTORY "${work}" OUTPUT python_listing)
if(NOT python_listing MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+ \\['日本.txt', 'ｱｲｳ'\\] \\[\\('parex', 'parex.filesystem:ParexFileSystem'\\)\\]")
  message(FATAL_ERROR "the installed Python module listed jp.par as ${python_listing}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
