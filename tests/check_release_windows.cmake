# The Windows zip of a release, used as a Windows user would use it: unzipped
# into a folder of its own and run in a Wine prefix made for it alone.
# parex.exe prints the release's version and unpacks an archive as the
# native program does; a C client, compiled against the zip's parex.h and
# import library only, lists, unpacks and packs through parex.dll beside it;
# the text files have CR LF line ends and the program and DLL import only
# DLLs that every Windows has.
#   cmake -DZIP=... -DSCRATCH=... -DCC=... -DOBJDUMP=... -DWINE=... -DWINESERVER=...
#         -DCLIENT=... -DPAREX=... -DMAKE_ARCHIVE=... -P check_release_windows.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/library_checks.cmake)

file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
run_checked(COMMAND unzip -q "${ZIP}" -d "${SCRATCH}/unzipped")
get_filename_component(zip_name "${ZIP}" NAME)
string(REGEX REPLACE "\\.zip$" "" top_name "${zip_name}")
string(REGEX REPLACE "^parex-(.*)-win64$" "\\1" version "${top_name}")
set(top "${SCRATCH}/unzipped/${top_name}")
foreach(file IN ITEMS parex.exe parex.dll include/parex.h include/parex_version.h
    lib/libparex.dll.a python/parex/__init__.py README.txt LICENSE.txt parex.txt)
  if(NOT EXISTS "${top}/${file}")
    message(FATAL_ERROR "${zip_name} holds no ${top_name}/${file}")
  endif()
endforeach()

# Every line of the texts ends with CR LF, the last one too. Read as bytes
# (a text read drops each CR), one "xx " for each: a "0a " or "0d " is then
# always a whole byte.
foreach(text IN ITEMS README.txt LICENSE.txt NEWS.txt parex.txt parex.html)
  file(READ "${top}/${text}" content HEX)
  string(REGEX REPLACE "(..)" "\\1 " bytes "${content}")
  string(REPLACE "0d 0a " "" without_crlf "${bytes}")
  string(FIND "${without_crlf}" "0a " lf)
  string(FIND "${without_crlf}" "0d " cr)
  if(NOT lf EQUAL -1 OR NOT cr EQUAL -1 OR NOT bytes MATCHES "0d 0a $")
    message(FATAL_ERROR "${text} in ${zip_name} has a line end other than CR LF")
  endif()
endforeach()
# Both manuals read as the page does: its Japanese message as text, its
# examples as lines of their own (in HTML, unfilled).
set(example "ALPHA\\.TXT +start= +1000 size= +800\n")
foreach(manual IN ITEMS parex.txt parex.html)
  file(READ "${top}/${manual}" content)
  set(example_pattern "\n *${example}")
  if(manual STREQUAL "parex.html")
    set(example_pattern "<PRE>\n${example}")
  endif()
  if(NOT content MATCHES "ファイルがオープンできません" OR NOT content MATCHES "${example_pattern}")
    message(FATAL_ERROR "${manual} in ${zip_name} lacks the manual's message or example as text")
  endif()
endforeach()
file(READ "${top}/LICENSE.txt" licence)
if(NOT licence MATCHES "MIT License" OR NOT licence MATCHES "the parex developers")
  message(FATAL_ERROR "LICENSE.txt in ${zip_name} is not the MIT licence of the parex developers")
endif()

# The Python module finds the zip's parex.dll (no Python for Windows runs
# here to load it).
file(READ "${top}/python/parex/_installed.py" installed)
if(NOT installed MATCHES "\nLIBRARY = \"([^\"]+)\"")
  message(FATAL_ERROR "python/parex/_installed.py in ${zip_name} names no LIBRARY")
endif()
get_filename_component(module_library "${CMAKE_MATCH_1}" ABSOLUTE BASE_DIR "${top}/python/parex")
if(NOT module_library STREQUAL "${top}/parex.dll")
  message(FATAL_ERROR "the zip's Python module loads ${module_library}, not its parex.dll")
endif()

# Only DLLs of the system itself.
foreach(binary IN ITEMS parex.exe parex.dll)
  run_checked(COMMAND "${OBJDUMP}" -p "${top}/${binary}" OUTPUT headers)
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
  foreach(import IN LISTS imports)
    string(TOLOWER "${import}" import)
    if(NOT import MATCHES "^dll name: (kernel32|advapi32|bcrypt|msvcrt)\\.dll$")
      message(FATAL_ERROR "${binary} imports ${import}: a Windows without it cannot run it")
    endif()
  endforeach()
endforeach()

# A prefix of its own, made by the first run.
set(ENV{WINEPREFIX} "${SCRATCH}/wineprefix")
set(ENV{WINEDEBUG} -all)
set(ENV{LC_ALL} ja_JP.UTF-8)
unset(ENV{PAREX_LIBRARY})
# Without address space randomization, as every Wine run of the tests
# (tests/e2e_harness.cc says why).
execute_process(COMMAND uname -m OUTPUT_VARIABLE machine OUTPUT_STRIP_TRAILING_WHITESPACE)
set(wine setarch ${machine} -R "${WINE}")

run_checked(COMMAND ${wine} "${top}/parex.exe" -V OUTPUT shown)
string(STRIP "${shown}" shown)
if(NOT shown STREQUAL "parex ${version}")
  message(FATAL_ERROR "parex.exe -V of ${zip_name} prints '${shown}'")
endif()

# parex.exe unpacks what the native program unpacks; the client, built from
# the zip's files alone, does what check_client_run compares.
set(work "${SCRATCH}/work")
make_client_archives("${work}" "${MAKE_ARCHIVE}" "${PAREX}")
run_checked(COMMAND ${wine} "${top}/parex.exe" -q -d by-exe sample.par DIRECTORY "${work}")
run_checked(COMMAND "${PAREX}" -q -d by-native sample.par DIRECTORY "${work}")
file(GLOB native_files RELATIVE "${work}/by-native" "${work}/by-native/*")
file(GLOB exe_files RELATIVE "${work}/by-exe" "${work}/by-exe/*")
if(NOT native_files STREQUAL exe_files)
  message(FATAL_ERROR "parex.exe unpacked ${exe_files}, parex ${native_files}")
endif()
expect_same_files("${work}/by-native" "${work}/by-exe"
  "parex.exe unpacked another @name@ than parex")

set(client "${top}/library_client.exe")
run_checked(COMMAND "${CC}" -std=c99 -Wall -Wextra -Wpedantic -Werror "-I${top}/include"
  "${CLIENT}" "-L${top}/lib" -lparex -o "${client}")
check_client_on_archives("${work}" "${PAREX}" ${wine} "${client}")

execute_process(COMMAND "${WINESERVER}" -k)
file(REMOVE_RECURSE "${SCRATCH}")
