// The program's conversion run without its window: converts "image2.tga" in
// the current folder into a run-length encoded 32-bit "test.tga" and reads
// that back, with the program's lines and status. With a path, it also
// writes the colours read back there, 4 bytes each (blue, green, red, alpha),
// top row first, so that two builds can be compared byte for byte.
//
//   tga-convert [DECODED]
//
// NOTE: the steps are those of the program's main, on purpose: this is that
// run, less the window.

#include "tga/TGA.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc > 2) {
        std::printf("usage: tga-convert [DECODED]\n");
        return 2;
    }
    int32_t width = 0;
    int32_t height = 0;
    CColor* input = gTGA.Load("image2.tga", width, height);
    gTGA.Save("test.tga", width, height, input, true);
    ReleaseColorArray(input, ColorCount(width, height));
    CColor* output = gTGA.Load("test.tga", width, height);
    if (argc == 2) {
        const size_t count = ColorCount(width, height);
        FILE* file = std::fopen(argv[1], "wb");
        if (file == nullptr || std::fwrite(output, sizeof(CColor), count, file) != count || std::fclose(file) != 0) {
            std::printf("%s : cannot be written\n", argv[1]);
            return 1;
        }
    }
    ReleaseColorArray(output, ColorCount(width, height));
    return 0;
}
