# Cross-builds the Windows console program (parex.exe, 64-bit) on Debian with
# the MinGW-w64 compiler of package g++-mingw-w64-x86-64-posix:
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
#   cmake --build build-windows --target parex
#
# The program is linked statically (see CMakeLists.txt), so it needs no DLL
# beside it. The test suite is not built for Windows: the host's tests drive
# parex.exe through an emulator instead (see tests/CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PAREX_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PAREX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PAREX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PAREX_MINGW_TRIPLET}-windres)

# Libraries and headers come from the cross sysroot only; programs run during
# the build are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${PAREX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
