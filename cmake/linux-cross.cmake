# Linux programs for another processor, from Debian's cross compilers, run
# by qemu-user. TGA_CROSS_TRIPLE names the target, as s390x-linux-gnu or
# aarch64-linux-gnu; its libraries are in /usr/<triple>.
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${TGA_CROSS_TRIPLE}")
set(CMAKE_C_COMPILER ${TGA_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TGA_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${TGA_CROSS_TRIPLE})
# TGA_DEPS_PREFIX, when given, holds libraries built for the target too.
if(TGA_DEPS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${TGA_DEPS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR};-L;/usr/${TGA_CROSS_TRIPLE})
# The triple must reach try_compile's own projects too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TGA_CROSS_TRIPLE TGA_DEPS_PREFIX)
