// Writes the sample picture that `make run` shows: tga-sample PATH.

#include "Pictures.h"
#include "tga/TGA.h"

#include <cstdio>

int main(int argc, char** argv)
{
    // An argument that starts with "-" is an option the tool does not have
    // (--help), never a file to write.
    if (argc != 2 || argv[1][0] == '-') {
        std::printf("usage: tga-sample PATH\n");
        return 1;
    }
    constexpr int32_t kWidth = 480;
    constexpr int32_t kHeight = 320;
    const CColorArray pixels = DrawPicture(PictureKind::Flat, kWidth, kHeight);
    gTGA.Save(argv[1], kWidth, kHeight, pixels.Get(), false);
    return 0;
}
