#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

// One pixel colour. The bytes lie in memory as blue, green, red, alpha on
// every machine: the byte order of a 32-bit TGA pixel and of
// SDL_PIXELFORMAT_BGRA32, so colours are moved between files, arrays and
// textures as bytes, without conversion. Read as a little-endian 32-bit
// integer a CColor is 0xAARRGGBB, which Packed() gives on any machine.
//
// A colour array is width x height CColor values, row 0 at the top and column
// 0 at the left; the pixel at (x, y) is element x + y * width. It is allocated
// with array new and released with array delete by whoever owns it.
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

    // Colour arrays are whole pictures, so array new backs the large ones
    // with the platform layer's large blocks, after a check that the memory
    // can be had (see ColorArrays.cpp); they are released with array delete
    // as any other array.
    static void* operator new[](size_t bytes);
    static void* operator new[](size_t bytes, const std::nothrow_t&) noexcept;
    static void operator delete[](void* array) noexcept;
};

// Room for count colours that are not set yet, for an array its caller fills
// in full before anything reads it; released with delete[] as any colour
// array. Null when the memory cannot be had.
//
// NOTE: array new would first set every colour to opaque black, a pass over
// the whole picture that a decoder overwriting every pixel never needs.
// CColor is trivially copyable and destructible, so the bytes of the
// allocation are its colours as they are written.
inline CColor* NewColorArray(size_t count) noexcept
{
    if (count > SIZE_MAX / sizeof(CColor))
        return nullptr;
    return static_cast<CColor*>(CColor::operator new[](count * sizeof(CColor), std::nothrow));
}

// Arrays of CColor are written to files and uploaded to textures as raw bytes.
static_assert(sizeof(CColor) == 4, "CColor must be exactly the 4 bytes of one BGRA32 pixel");
static_assert(alignof(CColor) == 1, "CColor must not need padding or alignment");
