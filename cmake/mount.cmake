# parex-mount: an archive as a read-only folder through FUSE (docs/mount.md),
# on Linux only, with libfuse3 (Debian: libfuse3-dev; fusermount3 from fuse3
# at run time). Where libfuse3 is missing it is left out with a line that
# says so, unless PAREX_REQUIRE_MOUNT_TESTS is set in the environment (CI
# sets it), when the configure fails. Included from the top-level
# CMakeLists.txt.
set(PAREX_MOUNT_BUILT FALSE)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(PAREX_FUSE3 IMPORTED_TARGET fuse3)
  endif()
  if(PAREX_FUSE3_FOUND)
    set(PAREX_MOUNT_BUILT TRUE)
  elseif(DEFINED ENV{PAREX_REQUIRE_MOUNT_TESTS} AND NOT "$ENV{PAREX_REQUIRE_MOUNT_TESTS}" STREQUAL "")
    message(FATAL_ERROR "parex-mount cannot be built: libfuse3 is not found (Debian: libfuse3-dev)")
  else()
    message(STATUS "parex-mount left out: libfuse3 is not found (Debian: libfuse3-dev)")
  endif()
endif()

if(PAREX_MOUNT_BUILT)
  # The mount's table, apart so that the unit tests link it; the program's
  # room for the lines it writes about names (report), the engine for the
  # rest.
  add_library(parex_mount_table STATIC src/mount/mount_table.cc)
  target_link_libraries(parex_mount_table PUBLIC parex_extractor PRIVATE parex_flags)

  add_executable(parex-mount src/mount/main.cc)
  # FUSE's header is no part of ours: its warnings are not ours to fix.
  get_target_property(PAREX_FUSE3_INCLUDES PkgConfig::PAREX_FUSE3 INTERFACE_INCLUDE_DIRECTORIES)
  target_include_directories(parex-mount SYSTEM PRIVATE ${PAREX_FUSE3_INCLUDES})
  target_link_libraries(parex-mount PRIVATE parex_mount_table parex_flags PkgConfig::PAREX_FUSE3)
  if(NOT PAREX_SANITIZE AND NOT PAREX_FUZZ)
    # As the program: the little of the C++ runtime it uses linked in.
    target_link_options(parex-mount PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  install(TARGETS parex-mount RUNTIME DESTINATION bin)
  install(FILES doc/parex-mount.1 DESTINATION share/man/man1)
endif()
