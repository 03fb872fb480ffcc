#pragma once

#include "core/Color.h"
#include "tga/TGAHeader.h"

#include <cstddef>
#include <cstdint>

// Turns the pixel values of one image (1 to 4 bytes each, little-endian) into
// colours, by image kind and pixel size:
//   colour-mapped  the map entry the value selects, alpha included
//   greyscale      1 byte grey; 2 bytes grey then alpha; 3 or 4 bytes the
//                  most significant byte as grey
//   true colour    2 bytes x555 (5-bit channels << 3, bit 15 ignored);
//                  3 bytes blue, green, red; 4 bytes blue, green, red,
//                  alpha; 1 byte opaque black
// Every colour without alpha of its own is opaque.
class CPixelConverter {
public:
    // colorMap (colorMapLength entries, entry 0 selected by colorMapFirst) is
    // used by colour-mapped images only and stays owned by the caller.
    CPixelConverter(TGAImageKind kind, int bytesPerPixel, const CColor* colorMap = nullptr,
                    uint16_t colorMapFirst = 0, uint16_t colorMapLength = 0);

    int BytesPerPixel() const { return bytesPerPixel; }

    // Converts count values at source into count colours at target. source
    // may lie inside target's own storage, at (4 - bytes per pixel) x count
    // bytes from its start: a row read into the tail of its row of colours is
    // expanded in place.
    void Convert(const uint8_t* source, CColor* target, size_t count);

    // Whether any value so far selected no entry of the colour map. Such a
    // pixel is converted to opaque black; the caller refuses the file.
    bool SawBadIndex() const { return badIndex; }

private:
    template <typename Decode>
    void Each(const uint8_t* source, CColor* target, size_t count, Decode decode);
    void ConvertMapped(const uint8_t* source, CColor* target, size_t count);
    void ConvertBgr(const uint8_t* source, CColor* target, size_t count);

    TGAImageKind kind;
    int bytesPerPixel;
    const CColor* colorMap;
    uint16_t colorMapFirst;
    uint16_t colorMapLength;
    bool badIndex = false;
};
