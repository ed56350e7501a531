# Read by cpack when it packages a cross build for Debian. dpkg-shlibdeps cannot find the
# target's C library on the build machine, so the dependency on libc6 is worked out here:
# the programs need only libc.so.6, and a glibc symbol version names the release that
# brought it, so the newest version that they use is the oldest libc6 that runs them.
set(newest_glibc 0)
foreach(program IN LISTS CPACK_MLP_PROGRAMS)
  execute_process(COMMAND ${CPACK_MLP_OBJDUMP} -p -T ${program}
                  OUTPUT_VARIABLE dump COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "NEEDED +[^ \n]+" needed "${dump}")
  list(TRANSFORM needed REPLACE "NEEDED +" "")
  if(NOT needed STREQUAL "libc.so.6")
    message(FATAL_ERROR "${program} needs more than the C library: ${needed}")
  endif()
  string(REGEX MATCHALL "GLIBC_[0-9.]+" versions "${dump}")
  foreach(version IN LISTS versions)
    string(REPLACE "GLIBC_" "" version ${version})
    if(version VERSION_GREATER newest_glibc)
      set(newest_glibc ${version})
    endif()
  endforeach()
endforeach()
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libc6 (>= ${newest_glibc})")
