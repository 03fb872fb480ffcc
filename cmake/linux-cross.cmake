# Linux programs for another processor, from Debian's cross compilers, run
# by qemu-user. TGA_CROSS_TRIPLE names the target, as s390x-linux-gnu or
# aarch64-linux-gnu; its libraries are in /usr/<triple>.
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${TGA_CROSS_TRIPLE}")
set(CMAKE_C_COMPILER ${TGA_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TGA_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${TGA_CROSS_TRIPLE})
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR};-L;/usr/${TGA_CROSS_TRIPLE})
include(${CMAKE_CURRENT_LIST_DIR}/cross-common.cmake)
