# The Japanese catalogue (po/ja.po) of the English lines that terminals get
# and of the help. On Linux GNU gettext reads it: msgfmt compiles it into
# locale/ja/LC_MESSAGES/parex.mo beside the program in the build tree (where
# the program looks first) and the install puts it under share/locale. On
# Windows and in the page the same pairs are built in: written here, once
# per configure, as C++ initialisers that platform/japanese_catalogue.h
# includes (generated/japanese_catalogue.inc, which cmake/web.cmake's
# build of the page reads too).
set(PAREX_CATALOGUE ${PROJECT_SOURCE_DIR}/po/ja.po)
set(PAREX_CATALOGUE_PAIRS ${PROJECT_BINARY_DIR}/generated/japanese_catalogue.inc)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PAREX_CATALOGUE})

function(parex_write_catalogue_pairs)
  # Each msgid and msgstr, their quoted pieces joined; the quotes' C escapes
  # are C++'s too, so they are kept as written.
  # Read whole and cut into lines by hand: a ';' or a bracket in a line
  # would otherwise cut or join CMake's list items, so they stand as marks
  # until the line is written.
  file(READ ${PAREX_CATALOGUE} content)
  string(REPLACE ";" "@SEMICOLON@" content "${content}")
  string(REPLACE "[" "@OPEN@" content "${content}")
  string(REPLACE "]" "@CLOSE@" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(pairs "")
  set(field "")
  set(id "")
  set(text "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^msgid \"(.*)\"$")
      set(field id)
      set(id "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^msgstr \"(.*)\"$")
      set(field text)
      set(text "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^\"(.*)\"$")
      string(APPEND ${field} "${CMAKE_MATCH_1}")
    elseif(field STREQUAL "text")
      if(NOT id STREQUAL "")
        string(APPEND pairs "    {\"${id}\", \"${text}\"},\n")
      endif()
      set(field "")
    endif()
  endforeach()
  if(field STREQUAL "text" AND NOT id STREQUAL "")
    string(APPEND pairs "    {\"${id}\", \"${text}\"},\n")
  endif()
  string(REPLACE "@SEMICOLON@" ";" pairs "${pairs}")
  string(REPLACE "@OPEN@" "[" pairs "${pairs}")
  string(REPLACE "@CLOSE@" "]" pairs "${pairs}")
  # One quoted text: a ';' of the pairs is no list's mark there.
  set(written "// Written by cmake/catalogue.cmake from po/ja.po: each English text and\n// its Japanese form.\n${pairs}")
  # Written only when it changes, so a new configure rebuilds nothing.
  set(old "")
  if(EXISTS ${PAREX_CATALOGUE_PAIRS})
    file(READ ${PAREX_CATALOGUE_PAIRS} old)
  endif()
  if(NOT "${old}" STREQUAL "${written}")
    file(WRITE ${PAREX_CATALOGUE_PAIRS} "${written}")
  endif()
endfunction()
parex_write_catalogue_pairs()

if(WIN32)
  target_include_directories(parex_terminal PRIVATE ${PROJECT_BINARY_DIR}/generated)
else()
  target_compile_definitions(parex_terminal PRIVATE
    PAREX_LOCALE_DIR="${CMAKE_INSTALL_PREFIX}/share/locale")
  find_program(PAREX_MSGFMT msgfmt)
  if(PAREX_MSGFMT)
    set(PAREX_MO ${PROJECT_BINARY_DIR}/locale/ja/LC_MESSAGES/parex.mo)
    add_custom_command(OUTPUT ${PAREX_MO}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/locale/ja/LC_MESSAGES
      COMMAND ${PAREX_MSGFMT} --check -o ${PAREX_MO} ${PAREX_CATALOGUE}
      DEPENDS ${PAREX_CATALOGUE} VERBATIM)
    add_custom_target(catalogue ALL DEPENDS ${PAREX_MO})
    install(FILES ${PAREX_MO} DESTINATION share/locale/ja/LC_MESSAGES)
  else()
    message(STATUS "The Japanese catalogue is left out: msgfmt is not installed (Debian: gettext)")
  endif()
endif()
