# The Windows wheel, as far as a machine without a Windows Python can use
# it: built by python/make_wheel.sh from the Windows build's parex.dll,
# unpacked as pip would unpack it, and its parex.dll driven under Wine by
# the install checks' C client, linked against that DLL alone, which must
# list, unpack and pack as the native program does. The wheel must also hold
# the module that loads it (_installed.py naming parex.dll beside it).
#   cmake -DDLL=... -DINCLUDE=... -DVERSION_INCLUDE=... -DVERSION=... -DSOURCE_DIR=...
#         -DSCRATCH=... -DCC=... -DOBJDUMP=... -DWINE=... [-DWINEPREFIX=...] -DCLIENT=...
#         -DPAREX=... -DMAKE_ARCHIVE=... -P check_wheel_wine.cmake
include(${CMAKE_CURRENT_LIST_DIR}/library_checks.cmake)

file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
run_checked(COMMAND bash "${SOURCE_DIR}/python/make_wheel.sh" "${DLL}" win_amd64 "${VERSION}"
  "${SCRATCH}/dist" OUTPUT wheel)
string(STRIP "${wheel}" wheel)
if(NOT wheel MATCHES "/parex-${VERSION}-py3-none-win_amd64\\.whl$")
  message(FATAL_ERROR "make_wheel.sh wrote ${wheel}")
endif()
file(SIZE "${wheel}" size)
message(STATUS "the wheel: ${wheel}, ${size} bytes")
set(unpacked "${SCRATCH}/site-packages")
file(ARCHIVE_EXTRACT INPUT "${wheel}" DESTINATION "${unpacked}")
foreach(file IN ITEMS parex/__init__.py parex/__main__.py parex/filesystem.py parex/py.typed
    parex/parex.dll parex-${VERSION}.dist-info/entry_points.txt)
  if(NOT EXISTS "${unpacked}/${file}")
    message(FATAL_ERROR "the wheel holds no ${file}")
  endif()
endforeach()
file(READ "${unpacked}/parex/_installed.py" installed)
if(NOT installed MATCHES "LIBRARY = \"parex.dll\"")
  message(FATAL_ERROR "the wheel's _installed.py names no parex.dll beside it:\n${installed}")
endif()

set(client "${unpacked}/parex/library_client.exe")
run_checked(COMMAND "${CC}" -std=c99 -Wall -Wextra -Wpedantic -Werror "${CLIENT}"
  -I "${INCLUDE}" -I "${VERSION_INCLUDE}" "${unpacked}/parex/parex.dll" -o "${client}")
check_wine_client("${client}" "${SCRATCH}/work" "${MAKE_ARCHIVE}" "${PAREX}" "${WINE}" "${OBJDUMP}"
  "${WINEPREFIX}")
file(REMOVE_RECURSE "${SCRATCH}")
