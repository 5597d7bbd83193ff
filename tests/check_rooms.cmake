# The rooms of src/ and the arrows between them: every #include "ROOM/..."
# must point along an arrow, so that no room reaches one above it and no
# circle forms; and the platform's terminal's face (platform/terminal.h:
# the terminal, the console, the command line) is the program's alone, so
# that the engine, which libparex and the page are made of, holds none of
# it. A new arrow, or a new room of a program, is a change to the tables
# here and to docs/architecture.md.
#   cmake -DSOURCE_DIR=... -P check_rooms.cmake
#
#   extractor ──> library ──> archive
#       │            ^  │
#       │   wasm ────┘  │
#       └──────> platform <┘
#
# parex-mount's room (mount) stands above the extractor: it points at it
# (the report's lines), at the library, the archive and the platform.
#
# The extractor and the page's door (wasm) also read the archive room's types
# (ArchiveEntry, the scan) as they are, and the door the platform's name
# rules. The platform and archive rooms include only themselves.
cmake_minimum_required(VERSION 3.25)

set(allowed_archive archive)
set(allowed_platform platform)
set(allowed_library archive library platform)
set(allowed_extractor archive library extractor platform)
set(allowed_wasm archive library platform wasm)
# parex-mount, a front end beside the program: the engine for its files,
# the program's report for its lines about names and paths.
set(allowed_mount archive extractor library mount platform)

# The rooms that may include the terminal's face: the program's, and the
# platform room that implements it.
set(terminal_face_rooms extractor platform)

set(faults "")
file(GLOB sources RELATIVE "${SOURCE_DIR}/src" "${SOURCE_DIR}/src/*/*.h" "${SOURCE_DIR}/src/*/*.cc")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" room "${source}")
  if(NOT DEFINED allowed_${room})
    string(APPEND faults "  ${source}: src/${room}/ is no room this check knows\n")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/src/${source}" includes REGEX "^#include \"[a-z_]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" target "${line}")
    if(NOT target IN_LIST allowed_${room})
      string(APPEND faults "  ${source}: ${room} -> ${target} (${line})\n")
    elseif(line MATCHES "^#include \"platform/terminal\\.h\"" AND NOT room IN_LIST terminal_face_rooms)
      string(APPEND faults "  ${source}: ${room} -> the terminal's face, which only a program includes\n")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "Includes that point the wrong way:\n${faults}")
endif()
