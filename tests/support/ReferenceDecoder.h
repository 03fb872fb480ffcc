#pragma once

#include "core/Color.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The decoding rules applied as plainly as they read, one byte at a time,
// with no buffering and no shortcut: the reference the real decoder is
// compared with. It is meant to be checked by eye, not to be fast.
struct ReferenceDecode {
    enum class Outcome {
        Decoded,
        WrongFormat,  // "TGA <path> : Wrong format"
        ReadError,    // "<path> : Error while reading file"
    };

    Outcome outcome = Outcome::ReadError;
    int32_t width = 0;
    int32_t height = 0;
    // Top row first, left column first; empty unless decoded.
    std::vector<CColor> pixels;
};

// Decodes the bytes of a whole file.
ReferenceDecode DecodeByTheRules(const uint8_t* file, size_t size);
