/*
 * Stores one image's conversion parameters; the colour map is kept by pointer, so it must outlive
 * the converter.
 */
#include "tga/PixelConverter.h"

CPixelConverter::CPixelConverter(TGAImageKind kind, int bytesPerPixel, const CColor* colorMap,
                                 uint16_t colorMapFirst, uint16_t colorMapLength)
    : kind(kind),
      bytesPerPixel(bytesPerPixel),
      colorMap(colorMap),
      colorMapFirst(colorMapFirst),
      colorMapLength(colorMapLength)
{
}
