# Tests of the Windows build, run under Wine.

# The interval clock on the real kernel32 and ntdll.
mlp_add_test(clock_windows_test SOURCES clock_windows_test.cpp LIBRARIES mlp_clock)

# The whole small program, and the machine code of the shipped programs, checked by the
# Linux build's test programs (MLP_HOST_TESTS_DIR), which run the .exe files under Wine.
set(MLP_HOST_TESTS_DIR "" CACHE PATH "The Linux build's tests folder, for the checks of whole programs")
if(MLP_HOST_TESTS_DIR)
  set(wine_run ${PROJECT_SOURCE_DIR}/scripts/wine-run)
  add_test(NAME program_test_under_wine COMMAND ${MLP_HOST_TESTS_DIR}/program_test)
  set_tests_properties(program_test_under_wine PROPERTIES ENVIRONMENT
    "MLP_PROGRAM=$<TARGET_FILE:mlp_small>;MLP_RUNNER=${wine_run};MLP_LINE_END=crlf")
  add_test(NAME kernel_code_test_windows COMMAND ${MLP_HOST_TESTS_DIR}/kernel_code_test)
  set_tests_properties(kernel_code_test_windows PROPERTIES ENVIRONMENT
    "MLP_PROGRAMS=$<TARGET_FILE:mlp8>:$<TARGET_FILE:mlp256>;MLP_OBJDUMP=${CMAKE_OBJDUMP}")
endif()

# Only system DLLs in the programs' import tables: the runtimes are linked in statically.
add_test(NAME imports_are_system_dlls
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP}
          "-DPROGRAMS=$<TARGET_FILE:mlp8>;$<TARGET_FILE:mlp256>;$<TARGET_FILE:mlp_small>"
          -P ${CMAKE_CURRENT_SOURCE_DIR}/check_imports.cmake)
