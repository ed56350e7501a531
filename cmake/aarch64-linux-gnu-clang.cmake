# The 64-bit ARM Linux cross build with Clang, which is a cross compiler by nature: it takes
# the headers and libraries of Debian's aarch64-linux-gnu cross packages and their linker.
include(${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-gnu.cmake)

set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
