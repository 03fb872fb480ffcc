/*
 * Loads pictures through gTGA and releases each colour array with the count taken from its loaded
 * size; LoadPicture copies the pixels out before that, LoadCatching keeps only output and status.
 */
#include "support/Decoded.h"

#include "tga/TGA.h"

Picture LoadPicture(const std::string& path)
{
    Picture picture;
    CColor* pixels = gTGA.Load(path.c_str(), picture.width, picture.height);
    picture.pixels.assign(pixels, pixels + ColorCount(picture.width, picture.height));
    ReleaseColorArray(pixels, ColorCount(picture.width, picture.height));
    return picture;
}

RunResult LoadCatching(const std::string& path)
{
    return RunCatching([&] {
        int32_t width = 0;
        int32_t height = 0;
        CColor* pixels = gTGA.Load(path.c_str(), width, height);
        ReleaseColorArray(pixels, ColorCount(width, height));
    });
}
