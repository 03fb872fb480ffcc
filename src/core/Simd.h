#pragma once

// Whether the SSE2 paths are compiled: on every x86-64 compiler that offers
// them, unless the build turns them off (TGA_SIMD=OFF) so that the plain
// loops beside them are compiled and tested too. The SSE2 paths work on
// colours as little-endian 32-bit lanes, which every SSE2 machine is.
#if defined(__SSE2__) && !defined(TGA_NO_SIMD)
#define TGA_SSE2 1
#include <emmintrin.h>
#else
#define TGA_SSE2 0
#endif
