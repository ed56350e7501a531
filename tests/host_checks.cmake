# Checks of a cross-built platform's programs that run on this machine: the test programs of
# the Linux build in MLP_HOST_BUILD_DIR run the whole small program and mlp-map through the
# toolchain's emulator (Wine, qemu-aarch64) and read the machine code of the shipped programs,
# mlp-map, the line reads, the mixes of lines read and written and the dependent adds with the toolchain's objdump, told which compiler
# built them. A first test brings those test programs up to date, so that a stale or missing
# one is rebuilt, or, when the Linux build is not configured, the checks fail with a message
# that names it.
set(MLP_HOST_BUILD_DIR "" CACHE PATH
    "The Linux build on this machine, whose test programs check whole programs")

# mlp_add_host_checks(platform [LINE_END crlf])
function(mlp_add_host_checks platform)
  cmake_parse_arguments(ARG "" "LINE_END" "" ${ARGN})
  if(NOT MLP_HOST_BUILD_DIR)
    return()
  endif()
  add_test(NAME host_test_programs_${platform}
    COMMAND ${CMAKE_COMMAND} --build ${MLP_HOST_BUILD_DIR}
            --target program_test map_program_test map_machine_program_test kernel_code_test)
  set_tests_properties(host_test_programs_${platform} PROPERTIES
    FIXTURES_SETUP host_test_programs)

  add_test(NAME program_test_${platform} COMMAND ${MLP_HOST_BUILD_DIR}/tests/program_test)
  set(environment MLP_PROGRAM=$<TARGET_FILE:mlp_small> MLP_RUNNER=${CMAKE_CROSSCOMPILING_EMULATOR}
                  MLP_LINE_END=${ARG_LINE_END})
  set_tests_properties(program_test_${platform} PROPERTIES ENVIRONMENT "${environment}"
    FIXTURES_REQUIRED host_test_programs)
  add_test(NAME map_program_test_${platform}
    COMMAND ${MLP_HOST_BUILD_DIR}/tests/map_program_test)
  set_tests_properties(map_program_test_${platform} PROPERTIES ENVIRONMENT
    "MLP_MAP_PROGRAM=$<TARGET_FILE:mlp-map>;MLP_RUNNER=${CMAKE_CROSSCOMPILING_EMULATOR}"
    FIXTURES_REQUIRED host_test_programs)
  add_test(NAME map_machine_program_test_${platform}
    COMMAND ${MLP_HOST_BUILD_DIR}/tests/map_machine_program_test)
  set_tests_properties(map_machine_program_test_${platform} PROPERTIES ENVIRONMENT
    "MLP_MAP_PROGRAM=$<TARGET_FILE:mlp-map>;MLP_RUNNER=${CMAKE_CROSSCOMPILING_EMULATOR}"
    FIXTURES_REQUIRED host_test_programs)
  add_test(NAME kernel_code_test_${platform}
    COMMAND ${MLP_HOST_BUILD_DIR}/tests/kernel_code_test)
  set(programs MLP_PROGRAMS=$<TARGET_FILE:mlp8>:$<TARGET_FILE:mlp256>
               MLP_MAP_PROGRAM=$<TARGET_FILE:mlp-map>
               MLP_MAP_COMPILER=${CMAKE_CXX_COMPILER_ID})
  set_tests_properties(kernel_code_test_${platform} PROPERTIES LABELS machine-code ENVIRONMENT
    "${programs};MLP_OBJDUMP=${guard_objdump}" FIXTURES_REQUIRED host_test_programs)
endfunction()
