# Installs the Windows build into a scratch prefix and uses parex.dll from
# there, as a Windows program outside the project would: the install checks'
# C client, cross-compiled with `pkg-config --cflags --libs parex` against
# the import library, runs under Wine beside parex.dll and lists, unpacks
# and packs as the native program does (the Japanese names through the
# library's UTF-8 paths).
#   cmake -DBUILD_DIR=... -DPREFIX=... -DCC=... -DCLIENT=... -DPAREX=... -DMAKE_ARCHIVE=...
#         -DPKG_CONFIG=... -DOBJDUMP=... -DWINE=... [-DWINEPREFIX=...] -P check_library_wine.cmake
include(${CMAKE_CURRENT_LIST_DIR}/library_checks.cmake)

file(REMOVE_RECURSE "${PREFIX}")
run_checked(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}")
foreach(installed IN ITEMS include/parex.h include/parex_version.h bin/parex.dll
    lib/libparex.dll.a lib/libparex.a lib/pkgconfig/parex.pc lib/cmake/parex/parex-config.cmake)
  if(NOT EXISTS "${PREFIX}/${installed}")
    message(FATAL_ERROR "cmake --install left no ${installed} in ${PREFIX}")
  endif()
endforeach()

# Only the installed .pc file, none of the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${PREFIX}/lib/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})
run_checked(COMMAND "${PKG_CONFIG}" --cflags --libs parex OUTPUT flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
set(client "${PREFIX}/bin/library_client.exe")
run_checked(COMMAND "${CC}" -std=c99 -Wall -Wextra -Wpedantic -Werror "${CLIENT}" ${flags}
  -o "${client}")
check_wine_client("${client}" "${PREFIX}/work" "${MAKE_ARCHIVE}" "${PAREX}" "${WINE}" "${OBJDUMP}"
  "${WINEPREFIX}")
file(REMOVE_RECURSE "${PREFIX}")
