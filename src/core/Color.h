#pragma once

#include <cstddef>
#include <cstdint>

// One pixel colour. The bytes lie in memory as blue, green, red, alpha on
// every machine: the byte order of a 32-bit TGA pixel and of
// SDL_PIXELFORMAT_BGRA32, so colours are moved between files, arrays and
// textures as bytes, without conversion. Read as a little-endian 32-bit
// integer a CColor is 0xAARRGGBB, which Packed() gives on any machine.
//
// A colour array is width x height CColor values, row 0 at the top and column
// 0 at the left; the pixel at (x, y) is element x + y * width. It is made and
// released by the functions of core/ColorArrays.h.
struct CColor {
    uint8_t b;
    uint8_t g;
    uint8_t r;
    uint8_t a;

    // Opaque black.
    constexpr CColor() : CColor(0, 0, 0) {}
    // NOTE: explicit, so that a number is never taken for a colour.
    explicit constexpr CColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255)
        : b(blue), g(green), r(red), a(alpha) {}

    // Built from a packed 0xAARRGGBB value.
    explicit constexpr CColor(uint32_t argb)
        : b(static_cast<uint8_t>(argb)),
          g(static_cast<uint8_t>(argb >> 8)),
          r(static_cast<uint8_t>(argb >> 16)),
          a(static_cast<uint8_t>(argb >> 24)) {}

    // The packed 0xAARRGGBB value.
    constexpr uint32_t Packed() const
    {
        return static_cast<uint32_t>(b) | static_cast<uint32_t>(g) << 8 |
               static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(a) << 24;
    }

    constexpr bool operator==(const CColor& other) const { return Packed() == other.Packed(); }
    constexpr bool operator!=(const CColor& other) const { return !(*this == other); }
};

// Arrays of CColor are written to files and uploaded to textures as raw bytes.
static_assert(sizeof(CColor) == 4, "CColor must be exactly the 4 bytes of one BGRA32 pixel");
static_assert(alignof(CColor) == 1, "CColor must not need padding or alignment");
