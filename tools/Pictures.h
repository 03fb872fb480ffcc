#pragma once

#include "core/ColorArrays.h"

#include <cstdint>

// Generated pictures for the sample file, the tests and the benchmarks.
enum class PictureKind {
    // Smooth gradients with fine noise: neighbours are rarely equal.
    Photo,
    // A few large areas of one colour: long runs.
    Flat,
    // Grey concentric rings whose period shrinks from the centre out, to 2
    // pixels at the edge (a zone plate): detail finer than any smaller
    // window's pixels, which a sampling downscale shows as false rings.
    Rings,
};

// Returns a new width x height colour array. The same arguments always draw
// the same picture.
CColorArray DrawPicture(PictureKind kind, int32_t width, int32_t height);
