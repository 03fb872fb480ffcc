/*
 * Takes a picture through the codec and back: load, save, load.
 */
#include "tga/Conversion.h"

#include "core/ColorArrays.h"
#include "tga/TGA.h"

CColor* ConvertRun(int32_t& width, int32_t& height)
{
    CColor* input = gTGA.Load("image2.tga", width, height);
    gTGA.Save("test.tga", width, height, input, true);
    // Must precede the second load, which overwrites the size used here.
    ReleaseColorArray(input, ColorCount(width, height));
    return gTGA.Load("test.tga", width, height);
}
