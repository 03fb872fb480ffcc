// The program's conversion run without its window: converts "image2.tga" in
// the current folder into a run-length encoded 32-bit "test.tga" and reads
// that back, with the program's lines and status. With a path, it also
// writes the colours read back there, 4 bytes each (blue, green, red, alpha),
// top row first, so that two builds can be compared byte for byte; with a
// second, the same colours averaged down as a window smaller than the
// picture shows them, to two fifths of each side (at least 1 pixel).
//
//   tga-convert [DECODED [SCALED]]
//
// Any other argument, and any that starts with "-", is refused with the
// usage line and status 2, before a file is touched.

#include "core/ColorArrays.h"
#include "core/Downscale.h"
#include "tga/Conversion.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

bool WriteColours(const char* path, const CColor* colours, size_t count)
{
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr || std::fwrite(colours, sizeof(CColor), count, file) != count || std::fclose(file) != 0) {
        std::printf("%s : cannot be written\n", path);
        return false;
    }
    return true;
}

// NOTE: an argument that starts with "-" is taken for an option the tool
// does not have (--help), never for a file to write.
bool TakesOnlyFileNames(int argc, char** argv)
{
    if (argc > 3)
        return false;
    for (int k = 1; k < argc; ++k) {
        if (argv[k][0] == '-')
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!TakesOnlyFileNames(argc, argv)) {
        std::printf("usage: tga-convert [DECODED [SCALED]]\n");
        return 2;
    }
    int32_t width = 0;
    int32_t height = 0;
    CColor* output = ConvertRun(width, height);
    const size_t count = ColorCount(width, height);
    if (argc >= 2 && !WriteColours(argv[1], output, count))
        return 1;
    if (argc == 3 && count > 0) {
        const int32_t outWidth = std::max(1, width * 2 / 5), outHeight = std::max(1, height * 2 / 5);
        std::vector<CColor> scaled(ColorCount(outWidth, outHeight));
        if (!Downscale(output, width, height, scaled.data(), outWidth, outHeight) ||
            !WriteColours(argv[2], scaled.data(), scaled.size()))
            return 1;
    }
    ReleaseColorArray(output, count);
    return 0;
}
