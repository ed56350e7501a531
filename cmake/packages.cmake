# CPack: a Debian package of what cmake/install.cmake installs on Linux, a zip of the
# Windows programs. Both carry the project's version.
set(CPACK_PACKAGE_NAME ${MLP_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${MLP_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "benchmark of memory-level parallelism")
set(CPACK_PACKAGE_DESCRIPTION
"mlp8 and mlp256 measure how many memory reads the processor keeps in flight at
once. They time chains of dependent byte reads, 1 to 64 chains side by side,
and print the shortest of ten times for each chain count: mlp8 on an 8 MiB
buffer that the last-level cache holds, mlp256 on a 256 MiB buffer in main
memory. All chains soon walk one cycle through the buffer's 256-byte blocks,
reading one 64-byte line in four: about 2 MiB of mlp8's buffer and 64 MiB of
mlp256's. mlp-map maps the same across the memory hierarchy: buffer sizes from
the first cache level to main memory, 4 KiB and 2 MiB pages, and a pure
pointer-chasing kernel that touches every line beside the byte chains, with
tables, JSON and CSV. mlp-report summarises and plots their output.")
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${MLP_PACKAGE_NAME}-${PROJECT_VERSION}-windows-x86_64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${MLP_DEB_RELEASE})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Python and matplotlib for the report tool; libc6 for the programs, as dpkg-shlibdeps
  # finds it, or for a cross build as cmake/deb-cross-depends.cmake works it out.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3, python3-matplotlib")
  if(CMAKE_CROSSCOMPILING)
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
    endif()
    set(CPACK_MLP_PROGRAMS ${PROJECT_BINARY_DIR}/mlp8 ${PROJECT_BINARY_DIR}/mlp256
                           ${PROJECT_BINARY_DIR}/mlp-map)
    set(CPACK_MLP_OBJDUMP ${CMAKE_OBJDUMP})
    set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/deb-cross-depends.cmake)
  else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
