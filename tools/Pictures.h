#pragma once

#include "core/ColorArrays.h"

#include <cstdint>

// Generated pictures for the sample file, the tests and the benchmarks.
enum class PictureKind {
    // Smooth gradients with fine noise: neighbours are rarely equal.
    Photo,
    // A few large areas of one colour: long runs.
    Flat,
};

// Returns a new width x height colour array. The same arguments always draw
// the same picture.
CColorArray DrawPicture(PictureKind kind, int32_t width, int32_t height);
