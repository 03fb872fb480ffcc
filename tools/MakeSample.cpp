// Writes the sample picture that `make run` shows: tga-sample PATH.

#include "Pictures.h"
#include "tga/TGA.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::printf("usage: tga-sample PATH\n");
        return 1;
    }
    constexpr int32_t kWidth = 480;
    constexpr int32_t kHeight = 320;
    const CColorArray pixels = DrawPicture(PictureKind::Flat, kWidth, kHeight);
    gTGA.Save(argv[1], kWidth, kHeight, pixels.Get(), false);
    return 0;
}
