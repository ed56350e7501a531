# Tests of the Windows build, run under Wine.

# The interval clock on the real kernel32 and ntdll.
mlp_add_test(clock_windows_test SOURCES clock_windows_test.cpp LIBRARIES mlp_clock)

# The whole small program under Wine, and the machine code of the shipped programs.
include(host_checks.cmake)
mlp_add_host_checks(windows LINE_END crlf)

# Only system DLLs in the programs' and mlp-map's import tables: the runtimes are linked in
# statically.
add_test(NAME imports_are_system_dlls
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP}
          "-DPROGRAMS=$<TARGET_FILE:mlp8>;$<TARGET_FILE:mlp256>;$<TARGET_FILE:mlp_small>;$<TARGET_FILE:mlp-map>"
          -P ${CMAKE_CURRENT_SOURCE_DIR}/check_imports.cmake)
