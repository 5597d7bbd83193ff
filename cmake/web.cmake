# The page (web/): the core's pure sources (PAREX_PURE_SOURCES, the one list
# in the top-level CMakeLists.txt) compiled to WebAssembly with Emscripten
# behind the page's own door (src/wasm/) and platform (platform_web.cc), the
# zip writer from npm bundled into a classic script, and the page's files,
# all into build/web/. `cmake --build build --target web` makes it; it is
# not part of the default build, which needs nothing beyond a compiler.
#
# Debian's em++ runs on the machine's Node.js, which looks for its modules
# in Debian's folder only when told (NODE_PATH); Debian's prebuilt system
# libraries are found in its own frozen cache, so EM_CACHE stays unset.
find_program(PAREX_EMXX em++)
find_program(PAREX_NPM npm)
set(PAREX_WEB_DIR "${CMAKE_BINARY_DIR}/web")
# npm's packages are installed from web/package-lock.json here, outside the
# sources; the page's tests find their browser driver here too.
set(PAREX_WEB_NPM_DIR "${CMAKE_BINARY_DIR}/web-npm")
set(PAREX_NODE_PATH "/usr/share/nodejs" CACHE STRING
    "Where the Node.js modules that em++ needs lie (Debian's folder)")

# The flags of every build of parex (parex_flags in CMakeLists.txt), as em++
# takes them on its command line (the page's core, and the check in
# tests/CMakeLists.txt that the page's platform is whole).
set(PAREX_WEB_COMPILE_FLAGS
  "$<TARGET_PROPERTY:parex_flags,INTERFACE_COMPILE_OPTIONS>"
  "-D$<JOIN:$<TARGET_PROPERTY:parex_flags,INTERFACE_COMPILE_DEFINITIONS>,$<SEMICOLON>-D>")

if(NOT PAREX_EMXX OR NOT PAREX_NPM)
  set(PAREX_WEB_MISSING "")
  if(NOT PAREX_EMXX)
    list(APPEND PAREX_WEB_MISSING "em++ (Debian: emscripten)")
  endif()
  if(NOT PAREX_NPM)
    list(APPEND PAREX_WEB_MISSING "npm (Debian: npm)")
  endif()
  list(JOIN PAREX_WEB_MISSING " and " PAREX_WEB_MISSING)
  add_custom_target(web
    COMMAND ${CMAKE_COMMAND} -E echo "The page needs ${PAREX_WEB_MISSING}; bash scripts/setup.sh installs what the suite needs"
    COMMAND ${CMAKE_COMMAND} -E false)
  return()
endif()

file(MAKE_DIRECTORY "${PAREX_WEB_DIR}" "${PAREX_WEB_NPM_DIR}")

set(PAREX_WEB_CORE_SOURCES ${PAREX_PURE_SOURCES} src/platform/platform_web.cc
    src/wasm/parex_web.cc)
list(TRANSFORM PAREX_WEB_CORE_SOURCES PREPEND "${CMAKE_SOURCE_DIR}/")
file(GLOB_RECURSE PAREX_WEB_CORE_HEADERS CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/*.h")

# The door's functions are kept by EMSCRIPTEN_KEEPALIVE in its source, so a
# new one needs no list here; the page reads and writes the core's memory
# as bytes (HEAPU8). The memory is fixed: the core holds one archive in
# static storage and allocates nothing; most of its 4 MiB is the room for
# the table's JSON at its largest (kMostTableJson, some 3 MB).
set(PAREX_WEB_LINK_FLAGS
  -sMODULARIZE -sEXPORT_NAME=createParexCore -sENVIRONMENT=web
  # No eval: the page's policy allows its own scripts and WebAssembly only.
  -sDYNAMIC_EXECUTION=0
  -sEXPORTED_RUNTIME_METHODS=HEAPU8
  -sINITIAL_MEMORY=4194304 -sALLOW_MEMORY_GROWTH=0 -sTOTAL_STACK=65536)

# The module ships twice: as its own file (parex_core.wasm), which a served
# page fetches, and as a script of base64 text (parex_core_wasm.js), which a
# page opened from file://, where nothing can be fetched, loads instead.
# Optimized for size (-Oz): the core's work is a 4096-byte block, and the
# whole page is kept under 150 KB, its base64 from file:// included.
set(PAREX_WEB_WASM "${CMAKE_BINARY_DIR}/web-wasm/parex_core.wasm")
add_custom_command(
  OUTPUT "${PAREX_WEB_DIR}/parex_core.js" "${PAREX_WEB_DIR}/parex_core_wasm.js"
         "${PAREX_WEB_DIR}/parex_core.wasm"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/web-wasm"
  COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=${PAREX_NODE_PATH}
          ${PAREX_EMXX} -std=c++20 -Oz -I${CMAKE_SOURCE_DIR}/src
          -I${PROJECT_BINARY_DIR}/generated ${PAREX_WEB_COMPILE_FLAGS}
          ${PAREX_WEB_CORE_SOURCES} ${PAREX_WEB_LINK_FLAGS}
          -o "${CMAKE_BINARY_DIR}/web-wasm/parex_core.js"
  COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_BINARY_DIR}/web-wasm/parex_core.js"
          "${PAREX_WEB_DIR}/parex_core.js"
  COMMAND ${CMAKE_COMMAND} -E copy "${PAREX_WEB_WASM}" "${PAREX_WEB_DIR}/parex_core.wasm"
  COMMAND ${CMAKE_COMMAND} -DWASM=${PAREX_WEB_WASM} -DOUT=${PAREX_WEB_DIR}/parex_core_wasm.js
          -P "${CMAKE_SOURCE_DIR}/cmake/embed_wasm.cmake"
  DEPENDS ${PAREX_WEB_CORE_SOURCES} ${PAREX_WEB_CORE_HEADERS} ${PAREX_CATALOGUE_PAIRS}
          "${CMAKE_SOURCE_DIR}/cmake/embed_wasm.cmake"
  COMMENT "Compiling the core to WebAssembly for the page"
  VERBATIM COMMAND_EXPAND_LISTS)

# npm ci: exactly what the lockfile names, checked against its hashes.
add_custom_command(
  OUTPUT "${PAREX_WEB_NPM_DIR}/node_modules/.package-lock.json"
  COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_SOURCE_DIR}/web/package.json"
          "${CMAKE_SOURCE_DIR}/web/package-lock.json" "${PAREX_WEB_NPM_DIR}/"
  COMMAND ${PAREX_NPM} ci --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY "${PAREX_WEB_NPM_DIR}"
  DEPENDS "${CMAKE_SOURCE_DIR}/web/package.json" "${CMAKE_SOURCE_DIR}/web/package-lock.json"
  COMMENT "Installing the page's npm packages from its lockfile"
  VERBATIM)

# The zip writer as one classic script, its licence beside it.
add_custom_command(
  OUTPUT "${PAREX_WEB_DIR}/zip.js" "${PAREX_WEB_DIR}/licenses/client-zip.txt"
  # Bundled where npm put the packages, so the import finds them.
  COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_SOURCE_DIR}/web/zip_entry.js" "${PAREX_WEB_NPM_DIR}/"
  COMMAND "${PAREX_WEB_NPM_DIR}/node_modules/.bin/esbuild" "${PAREX_WEB_NPM_DIR}/zip_entry.js"
          --bundle --format=iife --target=es2020 --minify --legal-comments=eof
          "--outfile=${PAREX_WEB_DIR}/zip.js"
  COMMAND ${CMAKE_COMMAND} -E copy "${PAREX_WEB_NPM_DIR}/node_modules/client-zip/LICENSE.txt"
          "${PAREX_WEB_DIR}/licenses/client-zip.txt"
  WORKING_DIRECTORY "${PAREX_WEB_NPM_DIR}"
  DEPENDS "${CMAKE_SOURCE_DIR}/web/zip_entry.js"
          "${PAREX_WEB_NPM_DIR}/node_modules/.package-lock.json"
  COMMENT "Bundling the zip writer into a classic script"
  VERBATIM)

# The page's own script: its modules (web/js/, main.js first) bundled into
# the one classic script app.js, since from file:// no module can be loaded.
# Minified, as the whole page is kept under 150 KB (docs/web.md).
file(GLOB PAREX_WEB_MODULES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/web/js/*.js")
add_custom_command(
  OUTPUT "${PAREX_WEB_DIR}/app.js"
  COMMAND "${PAREX_WEB_NPM_DIR}/node_modules/.bin/esbuild" "${CMAKE_SOURCE_DIR}/web/js/main.js"
          --bundle --format=iife --target=es2020 --charset=utf8 --minify
          "--outfile=${PAREX_WEB_DIR}/app.js"
  DEPENDS ${PAREX_WEB_MODULES} "${PAREX_WEB_NPM_DIR}/node_modules/.package-lock.json"
  # From the page's folder, so that the bundle names its modules alike in
  # every build (web/js/...), wherever the build lies.
  WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
  COMMENT "Bundling the page's modules into app.js"
  VERBATIM)

set(PAREX_WEB_PAGE_FILES index.html style.css shell.js icon.svg manifest.webmanifest)
set(PAREX_WEB_PAGE_OUTPUTS "")
foreach(page_file IN LISTS PAREX_WEB_PAGE_FILES)
  add_custom_command(
    OUTPUT "${PAREX_WEB_DIR}/${page_file}"
    COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_SOURCE_DIR}/web/${page_file}"
            "${PAREX_WEB_DIR}/${page_file}"
    DEPENDS "${CMAKE_SOURCE_DIR}/web/${page_file}"
    VERBATIM)
  list(APPEND PAREX_WEB_PAGE_OUTPUTS "${PAREX_WEB_DIR}/${page_file}")
endforeach()

# The service worker keeps what a served page loads (not the base64 script,
# which only file:// loads), its cache named by their digest.
set(PAREX_WEB_SERVED_FILES ${PAREX_WEB_PAGE_FILES} app.js parex_core.js parex_core.wasm zip.js)
add_custom_command(
  OUTPUT "${PAREX_WEB_DIR}/sw.js"
  COMMAND ${CMAKE_COMMAND} "-DFILES=${PAREX_WEB_SERVED_FILES}" -DDIR=${PAREX_WEB_DIR}
          -DIN=${CMAKE_SOURCE_DIR}/web/sw.js -DOUT=${PAREX_WEB_DIR}/sw.js
          -P "${CMAKE_SOURCE_DIR}/cmake/web_sw.cmake"
  DEPENDS "${CMAKE_SOURCE_DIR}/web/sw.js" "${CMAKE_SOURCE_DIR}/cmake/web_sw.cmake"
          "${PAREX_WEB_DIR}/parex_core.js" "${PAREX_WEB_DIR}/zip.js" "${PAREX_WEB_DIR}/app.js"
          ${PAREX_WEB_PAGE_OUTPUTS}
  COMMENT "Writing the page's service worker"
  VERBATIM)

add_custom_target(web
  DEPENDS "${PAREX_WEB_DIR}/parex_core.js" "${PAREX_WEB_DIR}/zip.js" "${PAREX_WEB_DIR}/app.js"
          "${PAREX_WEB_DIR}/sw.js"
          ${PAREX_WEB_PAGE_OUTPUTS})
