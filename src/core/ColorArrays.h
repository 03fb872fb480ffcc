#pragma once

#include "core/Color.h"

#include <cstddef>
#include <cstdint>

// Colour arrays, made and released by name so that their memory policy is
// in one place (ColorArrays.cpp):
// - an array under a huge page is plain memory;
// - a larger one, a whole picture, is a large block of the platform layer,
//   first measured against the memory the process can still fill, so that a
//   picture the machine cannot hold is refused instead of killing the process
//   later;
// - the large block released last is kept, for the next array of its size.

// The count of colours of a width x height picture, sides 0 or more.
constexpr size_t ColorCount(int32_t width, int32_t height)
{
    return static_cast<size_t>(width) * static_cast<size_t>(height);
}

// Room for count colours that are not set yet, for an owner that fills it in
// full before anything reads it. Null when the memory cannot be had.
//
// NOTE: the colours are not set, not even to opaque black: that would be a
// pass over the whole picture that a decoder overwriting every pixel never
// needs. CColor is trivially copyable and destructible, so the bytes of the
// allocation are its colours as they are written.
CColor* NewColorArray(size_t count) noexcept;

// Room for count colours, every byte 0 (transparent black); null when the
// memory cannot be had. Made as NewColorArray's are, and released the same
// way.
CColor* NewZeroedColorArray(size_t count) noexcept;

// Releases an array from NewColorArray, told the count it was made for;
// null is let be.
void ReleaseColorArray(CColor* array, size_t count) noexcept;

// Owns one colour array from NewColorArray and releases it when it goes, so
// that an array is not lost when a failure unwinds past it.
class CColorArray {
public:
    // No array.
    CColorArray() = default;
    // Room for count colours, not set; Get() is null when it cannot be had.
    explicit CColorArray(size_t count) noexcept : colors(NewColorArray(count)), count(count) {}
    CColorArray(CColorArray&& other) noexcept : colors(other.colors), count(other.count) { other.colors = nullptr; }
    CColorArray(const CColorArray&) = delete;
    CColorArray& operator=(const CColorArray&) = delete;
    CColorArray& operator=(CColorArray&&) = delete;
    ~CColorArray() { ReleaseColorArray(colors, count); }

    CColor* Get() const { return colors; }
    // Hands the array to the caller, who releases it with ReleaseColorArray.
    CColor* Release()
    {
        CColor* handed = colors;
        colors = nullptr;
        return handed;
    }

private:
    CColor* colors = nullptr;
    size_t count = 0;
};
