# Read by cpack when it packages a cross build for Debian. dpkg-shlibdeps cannot find the
# target's libraries on the build machine, so the dependencies are worked out here: the
# programs need the C library, and mlp-map the C++ library and GCC's runtime too. Each symbol
# version that a program uses names the release that brought it, so the newest one used of
# each library gives the oldest package that runs them: for the C library and GCC's runtime
# the version's own number (GLIBC_2.34, GCC_3.0); for the C++ library the release that the
# build machine's symbols file of libstdc++6 gives it (GLIBCXX_3.4.29 came with GCC 11),
# symbol versions being the same on every architecture.
set(newest_GLIBC 0)
set(newest_GCC 0)
set(newest_libstdcxx 0)
set(all_needed "")
execute_process(COMMAND dpkg-query --control-path libstdc++6 symbols
                OUTPUT_VARIABLE libstdcxx_symbols OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
file(READ ${libstdcxx_symbols} libstdcxx_releases)
foreach(program IN LISTS CPACK_MLP_PROGRAMS)
  execute_process(COMMAND ${CPACK_MLP_OBJDUMP} -p -T ${program}
                  OUTPUT_VARIABLE dump COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "NEEDED +[^ \n]+" needed "${dump}")
  list(TRANSFORM needed REPLACE "NEEDED +" "")
  list(APPEND all_needed ${needed})
  # libm is the C library's own package's (libc6), as libc is.
  list(REMOVE_ITEM needed libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1)
  if(needed)
    message(FATAL_ERROR "${program} needs more than the C and C++ libraries: ${needed}")
  endif()
  string(REGEX MATCHALL "\\((GLIBC|GCC|GLIBCXX|CXXABI)_[0-9.]+\\)" versions "${dump}")
  list(REMOVE_DUPLICATES versions)
  foreach(version IN LISTS versions)
    string(REGEX MATCH "([A-Z]+)_([0-9.]+)" name "${version}")
    set(library ${CMAKE_MATCH_1})
    set(number ${CMAKE_MATCH_2})
    if(library MATCHES "^(GLIBCXX|CXXABI)$")
      string(REGEX MATCH "\n ${name}@${name} ([0-9.]+)" found "${libstdcxx_releases}")
      if(NOT found)
        message(FATAL_ERROR "${program}: ${name} is not in ${libstdcxx_symbols}")
      endif()
      set(library libstdcxx)
      set(number ${CMAKE_MATCH_1})
    endif()
    if(number VERSION_GREATER newest_${library})
      set(newest_${library} ${number})
    endif()
  endforeach()
endforeach()
# In the order that dpkg-shlibdeps writes them. (CPack reads this file without the policies
# of a project, so no IN_LIST.)
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libc6 (>= ${newest_GLIBC})")
list(FIND all_needed libgcc_s.so.1 gcc_runtime)
if(gcc_runtime GREATER -1)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libgcc-s1 (>= ${newest_GCC})")
endif()
list(FIND all_needed libstdc++.so.6 cxx_library)
if(cxx_library GREATER -1)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libstdc++6 (>= ${newest_libstdcxx})")
endif()
