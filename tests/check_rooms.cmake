# The rooms of src/ and the arrows between them: every #include "ROOM/..."
# must point along an arrow, so that no room reaches one above it and no
# circle forms. A new arrow, or a new extractor file that needs the
# platform, is a change to the tables here and to docs/architecture.md.
#   cmake -DSOURCE_DIR=... -P check_rooms.cmake
#
#   extractor ──> library ──> archive
#       │            ^  │
#       │   wasm ────┘  │
#       └─(some)─> platform <┘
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

# The extractor files that reach the platform themselves, each for the
# terminal, the console or the process around the run; every other file of
# the extractor goes through the library. Unit tests are free to set up
# what they need.
set(extractor_platform_files
  compare.cc        # --compare's objects through the console's Unicode output
  console_window.h  # the facts of a console window of its own
  create_command.cc # -c's paths as the command line gives them, and --like's folder
  listing.cc        # JSON through the console's Unicode output
  main.cc           # the process, the console and its window
  parallel_unpack.cc # the threads of -j's workers
  parallel_unpack.h # how the target folder's file system compares names
  progress.cc       # standard error's terminal: whether it is one, its width, erasing a line
  progress.h        # the drawing thread it holds
  report.cc         # the terminal's character set, the system's reasons
  run.cc            # the archive held for the run, standard output told from it
  selection.cc      # patterns as the command line gives them, file names' case
  terminal_text.h)  # the terminal's character set and a character's columns

set(faults "")
file(GLOB sources RELATIVE "${SOURCE_DIR}/src" "${SOURCE_DIR}/src/*/*.h" "${SOURCE_DIR}/src/*/*.cc")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" room "${source}")
  get_filename_component(name "${source}" NAME)
  if(NOT DEFINED allowed_${room})
    string(APPEND faults "  ${source}: src/${room}/ is no room this check knows\n")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/src/${source}" includes REGEX "^#include \"[a-z_]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" target "${line}")
    if(NOT target IN_LIST allowed_${room})
      string(APPEND faults "  ${source}: ${room} -> ${target} (${line})\n")
    elseif(room STREQUAL "extractor" AND target STREQUAL "platform"
           AND NOT name MATCHES "_test\\.cc$" AND NOT name IN_LIST extractor_platform_files)
      string(APPEND faults "  ${source}: extractor -> platform, not among the files that may\n")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "Includes that point the wrong way:\n${faults}")
endif()
