# What every toolchain file here shares: libraries and headers are looked
# for only among the target's, in CMAKE_FIND_ROOT_PATH and in
# TGA_DEPS_PREFIX, which, when given, holds libraries built for the target
# too (tools/cross/deps.sh); programs are the build machine's.
if(TGA_DEPS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${TGA_DEPS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# These must reach try_compile's own projects too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TGA_CROSS_TRIPLE TGA_DEPS_PREFIX)
