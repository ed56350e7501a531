# What a build installs, laid out for its package. Linux (the Debian package): the programs,
# mlp-map and the report tool in bin, the report tool's Python package under share/<package>,
# a gzipped manual page each, the README, the machine-readable copyright and the Debian
# changelog under share/doc/<package>. Windows (the zip): the three .exe files beside a README
# and the licence, both with Windows line ends.
include(GNUInstallDirs)

set(MLP_PACKAGE_NAME memory-level-parallelism)
set(MLP_MAINTAINER "The mlp256 and mlp8 authors <maintainers@users.noreply.c-seed-239125db.example>")
set(MLP_DEB_RELEASE 1)
set(MLP_DEB_VERSION ${PROJECT_VERSION}-${MLP_DEB_RELEASE})

if(WIN32)
  install(TARGETS mlp8 mlp256 mlp-map RUNTIME DESTINATION .)
  configure_file(packaging/windows/README.txt.in README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .)
  return()
endif()

install(TARGETS mlp8 mlp256 mlp-map RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS tools/mlp-report DESTINATION ${CMAKE_INSTALL_BINDIR})
# The report tool's package, private to it (so not on Python's path): its launcher looks in
# ../share/<package> beside its bin folder. Sources only, and the launcher keeps Python from
# writing compiled files beside them, which the package would not list.
install(DIRECTORY tools/mlp_report DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/${MLP_PACKAGE_NAME}
        FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)

# The licence in the Debian copyright format: the copyright line, then the permission text
# indented by one blank, with " ." for an empty line.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
file(READ LICENSE license)
string(REGEX MATCH "Copyright ([^\n]+)" _ "${license}")
set(MLP_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${license}" "Permission" permission_start)
string(SUBSTRING "${license}" ${permission_start} -1 permission)
string(STRIP "${permission}" permission)
string(REPLACE "\n\n" "\n.\n" permission "${permission}")
string(REPLACE "\n" "\n " MLP_LICENSE_TEXT " ${permission}")
configure_file(packaging/deb/copyright.in copyright @ONLY)
configure_file(packaging/deb/changelog.in changelog.Debian @ONLY)

# Compressed with gzip -9n (no name, no time stamp), as Debian wants manual pages and
# changelogs, so that the same sources give the same package. Sets out_var to the result.
function(mlp_gzip source out_var)
  cmake_path(GET source FILENAME name)
  set(compressed ${PROJECT_BINARY_DIR}/compressed/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND gzip -9n -c ${source} > ${compressed}
    DEPENDS ${source} VERBATIM)
  set(${out_var} ${compressed} PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/compressed)
set(man_pages "")
foreach(program IN ITEMS mlp8 mlp256 mlp-map mlp-report)
  mlp_gzip(${PROJECT_SOURCE_DIR}/man/${program}.1 man_page)
  list(APPEND man_pages ${man_page})
endforeach()
mlp_gzip(${PROJECT_BINARY_DIR}/changelog.Debian changelog)
add_custom_target(compressed_documents ALL DEPENDS ${man_pages} ${changelog})

install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${MLP_PACKAGE_NAME})
install(FILES README.md docs/figures.md ${PROJECT_BINARY_DIR}/copyright ${changelog}
        DESTINATION ${doc_dir})
install(FILES packaging/deb/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${MLP_PACKAGE_NAME})
