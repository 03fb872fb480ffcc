#pragma once

#include "core/Color.h"

#include <cstdint>

// The program's conversion run: decodes "image2.tga" in the current folder,
// saves it as a run-length encoded 32-bit "test.tga" (which replaces the old
// one only once it is whole), and decodes that back. Returns the colours
// read back, which the caller owns and releases with ReleaseColorArray
// (core/ColorArrays.h), told width x height; stores their size into width
// and height. Every failure ends the process with its one line.
CColor* ConvertRun(int32_t& width, int32_t& height);
