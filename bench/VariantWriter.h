#pragma once

#include "core/Color.h"

#include <cstdint>
#include <string>

// A TGA variant to write a picture as, for the decoder benchmarks and the
// peer comparison.
struct Variant {
    const char* name;
    uint8_t imageType;  // 1, 2, 3 or the same + 8
    uint8_t depth;      // 8, 16, 24 or 32
    bool topDown;
};

// Writes pixels (width x height, top row first) as variant: 8-bit mapped
// files index a 3-3-2 colour map, greyscale takes the mean of the channels,
// 16-bit true colour keeps 5 bits a channel. Packed variants cut runs and
// raw stretches at 128 pixels and never leave a row.
void WriteVariant(const std::string& path, const Variant& variant, const CColor* pixels, int32_t width,
                  int32_t height);
