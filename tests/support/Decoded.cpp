#include "support/Decoded.h"

#include "tga/TGA.h"

Picture LoadPicture(const std::string& path)
{
    Picture picture;
    CColor* pixels = gTGA.Load(path.c_str(), picture.width, picture.height);
    picture.pixels.assign(pixels, pixels + static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
    ReleaseColorArray(pixels, static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
    return picture;
}

RunResult LoadCatching(const std::string& path)
{
    return RunCatching([&] {
        int32_t width = 0;
        int32_t height = 0;
        CColor* pixels = gTGA.Load(path.c_str(), width, height);
        ReleaseColorArray(pixels, static_cast<size_t>(width) * static_cast<size_t>(height));
    });
}
