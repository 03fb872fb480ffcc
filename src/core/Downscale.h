#pragma once

#include "core/Color.h"

#include <cstdint>

// A picture shown smaller than it is: each output pixel is the average of the
// picture's pixels it covers, a pixel it covers in part weighted by that part
// (a box filter the size of the output pixel). The stored values are
// averaged, as viewers show them, not light, each channel alone: alpha
// weighs nothing, as the window shows stored colours whatever their alpha.
//
// Exact but for the last rounding: every sum is an integer, in units of
// 1 / (outWidth x outHeight) of a picture pixel, and only the quotient is a
// double, rounded to the nearest level, an exact half up. The same inputs
// give the same bytes on every machine.
//
// The output rows are shared among the worker threads (core/Workers.h) in
// bands; each task has a row of sums of its own, from one block made on the
// calling thread before the tasks start.

// Averages the width x height picture into out, outWidth x outHeight, every
// side at least 1 and no output side larger than the picture's. False, with
// nothing written, when the sums' rows cannot be allocated.
bool Downscale(const CColor* picture, int32_t width, int32_t height, CColor* out, int32_t outWidth,
               int32_t outHeight);
