#pragma once

#include "core/Color.h"

#include <cstdint>

// Generated pictures for the sample file, the tests and the benchmarks.
enum class PictureKind {
    // Smooth gradients with fine noise: neighbours are rarely equal.
    Photo,
    // A few large areas of one colour: long runs.
    Flat,
};

// Returns a new width x height colour array, owned by the caller (delete[]).
// The same arguments always draw the same picture.
CColor* DrawPicture(PictureKind kind, int32_t width, int32_t height);
