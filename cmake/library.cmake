# libparex: the engine behind the C interface of include/parex.h, built as
# a static library (libparex.a) and a shared one (libparex.so.2 with its
# soname; on Windows parex.dll with its import library libparex.dll.a), and
# installed with its headers, a pkg-config file, a CMake package
# (find_package(parex) gives parex::parex and parex::parex_static) and the
# Python module of python/parex. Included from the top-level CMakeLists.txt.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The shared library's ABI number: it changes only when a change to the C
# interface breaks programs built against an older one.
set(PAREX_SOVERSION 2)

configure_file(include/parex_version.h.in ${PROJECT_BINARY_DIR}/include/parex_version.h @ONLY)

# The engine target holds no object of the program (src/extractor/), whose
# static objects (the progress line's, -j's) would bring the C++ runtime's
# threads into every program that links the library (docs/library.md).
set(library_objects $<TARGET_OBJECTS:parex_engine>)
add_library(parex_static STATIC src/library/parex.cc ${library_objects})
add_library(parex_shared SHARED src/library/parex.cc ${library_objects})
foreach(library parex_static parex_shared)
  target_include_directories(${library}
    PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
           $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
           $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    PRIVATE src)
  target_link_libraries(${library} PRIVATE $<BUILD_INTERFACE:parex_flags> ${PAREX_DIGEST_LIBRARIES})
  set_target_properties(${library} PROPERTIES OUTPUT_NAME parex POSITION_INDEPENDENT_CODE ON)
endforeach()
set_target_properties(parex_static PROPERTIES EXPORT_NAME parex_static)

# What makes `library` the shared library: its soname, and its exports.
function(make_shared_library library)
  set_target_properties(${library} PROPERTIES SOVERSION ${PAREX_SOVERSION}
    VERSION ${PAREX_SOVERSION}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
  # The parex_ functions are the only symbols the shared library exports:
  # everything else is hidden when compiled, and on ELF systems a version
  # script also keeps what the C++ runtime's headers would export; the
  # parts of the engine that no parex_ function reaches are left out.
  target_compile_definitions(${library} PRIVATE PAREX_BUILDING_SHARED PAREX_BUILDING_DLL)
  if(WIN32)
    # parex.dll, as Windows names its libraries, with nothing but the
    # system's own DLLs beside it: the C++ and thread runtimes are linked
    # in, as they are into parex.exe.
    set_target_properties(${library} PROPERTIES PREFIX "")
    target_link_options(${library} PRIVATE -static -Wl,--gc-sections)
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" OR CMAKE_SYSTEM_NAME STREQUAL "GNU")
    # --as-needed: the C++ driver names its runtime, which the library does
    # not use (docs/library.md), so no libstdc++.so.6 is needed at run time.
    target_link_options(${library} PRIVATE
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/src/library/parex.map -Wl,--no-undefined
      -Wl,--gc-sections -Wl,--as-needed)
    set_property(TARGET ${library} APPEND PROPERTY LINK_DEPENDS
      ${PROJECT_SOURCE_DIR}/src/library/parex.map)
  endif()
endfunction()

set_target_properties(parex_shared PROPERTIES EXPORT_NAME parex)
make_shared_library(parex_shared)

# The ABI check's copy of the shared library (tests/check_abi.cmake): the
# same sources, flags and exports, in a folder of its own under the same
# soname, with the debug information from which abidw reads the C
# interface's types (the release's library carries none). Built with the
# tests, never installed.
if(PAREX_BUILD_TESTS AND NOT WIN32)
  add_library(parex_abi_probe SHARED src/library/parex.cc ${library_objects})
  get_target_property(shared_includes parex_shared INCLUDE_DIRECTORIES)
  target_include_directories(parex_abi_probe PRIVATE ${shared_includes})
  target_compile_options(parex_abi_probe PRIVATE -g)
  target_link_libraries(parex_abi_probe PRIVATE parex_flags ${PAREX_DIGEST_LIBRARIES})
  set_target_properties(parex_abi_probe PROPERTIES OUTPUT_NAME parex
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/abi-probe POSITION_INDEPENDENT_CODE ON)
  make_shared_library(parex_abi_probe)
  # Writes abi/libparex.abi afresh from the probe: a deliberate change of
  # the ABI (docs/library.md).
  find_program(PAREX_ABIDW abidw)
  find_program(PAREX_NM nm)
  add_custom_target(abi-baseline
    COMMAND ${CMAKE_COMMAND} -DABIDW=${PAREX_ABIDW} -DPROBE=$<TARGET_FILE:parex_abi_probe>
            -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DWORK=${PROJECT_BINARY_DIR}/abi-check -DRENEW=ON
            -P ${PROJECT_SOURCE_DIR}/tests/check_abi.cmake
    DEPENDS parex_abi_probe VERBATIM)
endif()

# Where the Python module goes: beside the library, on the interpreter's
# path. Debian's interpreter reads modules from /usr/lib/python3/dist-packages
# (the place its own packages use) and, under any other prefix such as
# /usr/local, from lib/pythonX.Y/dist-packages; other systems from
# lib/pythonX.Y/site-packages, and Windows from Lib/site-packages.
if(NOT WIN32)
  find_package(Python3 COMPONENTS Interpreter)
endif()
if(NOT DEFINED PAREX_INSTALL_PYTHONDIR)
  set(python_dir lib/python3/site-packages)
  if(WIN32)
    set(python_dir Lib/site-packages)
  elseif(Python3_FOUND)
    set(python_dir lib/python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}/site-packages)
    execute_process(COMMAND ${Python3_EXECUTABLE} -c
        "import sys; print(int(any(p.endswith('python3/dist-packages') for p in sys.path)))"
      OUTPUT_VARIABLE debian_layout OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(debian_layout STREQUAL "1" AND CMAKE_INSTALL_PREFIX STREQUAL "/usr")
      set(python_dir lib/python3/dist-packages)
    elseif(debian_layout STREQUAL "1")
      set(python_dir lib/python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}/dist-packages)
    endif()
  endif()
  set(PAREX_INSTALL_PYTHONDIR ${python_dir} CACHE STRING
    "Where the Python module parex is installed, under the prefix")
endif()

install(TARGETS parex_static parex_shared EXPORT parex-targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/parex.h ${PROJECT_BINARY_DIR}/include/parex_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# pkg-config: what a static link needs beyond libparex.a, whose engine is
# C++ compiled to need no C++ runtime (docs/library.md says how): the C
# library's own, and the digests' on systems that link them; prefix found
# from where parex.pc lies, so that the file holds wherever
# `cmake --install --prefix` puts it.
set(PAREX_PC_LIBS_PRIVATE "")
foreach(library IN LISTS PAREX_DIGEST_LIBRARIES)
  string(APPEND PAREX_PC_LIBS_PRIVATE " -l${library}")
endforeach()
string(STRIP "${PAREX_PC_LIBS_PRIVATE}" PAREX_PC_LIBS_PRIVATE)
file(RELATIVE_PATH PAREX_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(cmake/parex.pc.in ${PROJECT_BINARY_DIR}/parex.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/parex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The CMake package.
set(PAREX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/parex)
install(EXPORT parex-targets NAMESPACE parex:: DESTINATION ${PAREX_CMAKE_DIR}
  FILE parex-targets.cmake)
configure_package_config_file(cmake/parex-config.cmake.in
  ${PROJECT_BINARY_DIR}/parex-config.cmake INSTALL_DESTINATION ${PAREX_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/parex-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/parex-config.cmake
  ${PROJECT_BINARY_DIR}/parex-config-version.cmake DESTINATION ${PAREX_CMAKE_DIR})

# The Python module, with the path from its folder to the shared library
# (relative, so it holds under any prefix).
if(WIN32)
  set(library_install_dir ${CMAKE_INSTALL_BINDIR})
  set(library_file_name $<TARGET_FILE_NAME:parex_shared>)
else()
  set(library_install_dir ${CMAKE_INSTALL_LIBDIR})
  set(library_file_name $<TARGET_SONAME_FILE_NAME:parex_shared>)
endif()
file(RELATIVE_PATH module_to_library /prefix/${PAREX_INSTALL_PYTHONDIR}/parex
  /prefix/${library_install_dir})
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/python/_installed.py CONTENT
  "# Written by the build: where the installed module finds libparex.\nLIBRARY = \"${module_to_library}/${library_file_name}\"\n")
install(FILES python/parex/__init__.py python/parex/__main__.py python/parex/filesystem.py
  python/parex/py.typed ${PROJECT_BINARY_DIR}/python/_installed.py
  DESTINATION ${PAREX_INSTALL_PYTHONDIR}/parex)
# Its dist-info, as an installed wheel has it, so that importlib.metadata
# finds the package and fsspec its entry point (python/entry_points.txt);
# the tests put the build's copy on the module's path.
set(PAREX_PYTHON_METADATA_DIR ${PROJECT_BINARY_DIR}/python-metadata)
set(python_dist_info ${PAREX_PYTHON_METADATA_DIR}/parex-${PROJECT_VERSION}.dist-info)
file(REMOVE_RECURSE ${PAREX_PYTHON_METADATA_DIR})
file(WRITE ${python_dist_info}/METADATA
  "Metadata-Version: 2.1\nName: parex\nVersion: ${PROJECT_VERSION}\n"
  "Summary: Lists, reads, unpacks and packs parex archives, through libparex\nLicense: MIT\n")
configure_file(python/entry_points.txt ${python_dist_info}/entry_points.txt COPYONLY)
file(WRITE ${python_dist_info}/top_level.txt "parex\n")
install(DIRECTORY ${python_dist_info} DESTINATION ${PAREX_INSTALL_PYTHONDIR})
