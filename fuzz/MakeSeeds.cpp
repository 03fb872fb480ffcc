// Writes small valid TGA files of every variant into a folder: the fuzzer's
// seed corpus. tga-fuzz-seeds FOLDER

#include "Pictures.h"
#include "VariantWriter.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The bytes go out verbatim, so the caller supplies a complete file, header included.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // Binary mode, since text mode on Windows would turn each 0x0A byte into two.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::printf("usage: tga-fuzz-seeds FOLDER\n");
        return 1;
    }
    const std::string folder = argv[1];
    // The second value is the TGA image type: 1 mapped, 2 true-colour, 3 grey, plus 8 when
    // run-length encoded, so grey8_rle is 3 + 8 = 11.
    const Variant variants[] = {
        {"grey8", 3, 8, false},       {"grey8_rle", 11, 8, true},   {"grey16", 3, 16, true},
        {"mapped8", 1, 8, false},     {"mapped8_rle", 9, 8, true},  {"rgb8", 2, 8, false},
        {"rgb16", 2, 16, false},      {"rgb16_rle", 10, 16, true},  {"rgb24", 2, 24, false},
        {"rgb24_rle", 10, 24, true},  {"rgb32", 2, 32, true},       {"rgb32_rle", 10, 32, false},
        {"grey32_rle", 11, 32, false},
    };
    const int sizes[][2] = {{1, 1}, {7, 3}, {19, 11}};
    // File names carry variant, size and kind, as in grey8_7x3_flat.tga, so the 13 x 3 x 2 = 78
    // files never overwrite one another.
    for (const auto& size : sizes) {
        for (const PictureKind kind : {PictureKind::Photo, PictureKind::Flat}) {
            CColor* pixels = DrawPicture(kind, size[0], size[1]);
            for (const Variant& v : variants)
                WriteVariant(folder + "/" + v.name + "_" + std::to_string(size[0]) + "x" + std::to_string(size[1]) +
                                 (kind == PictureKind::Photo ? "_photo" : "_flat") + ".tga",
                             v, pixels, size[0], size[1]);
            // Every variant reads the same picture, so it goes only after the inner loop; delete[]
            // requires an array from new[], not from NewColorArray.
            delete[] pixels;
        }
    }
    // An image ID, a foreign colour map, right-to-left rows and 16-bit map
    // entries, which the writer above does not make.
    WriteBytes(folder + "/id_foreign_map_rtl.tga",
               {3, 1, 2, 0, 0, 2, 0, 24, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0x10, 'a', 'b', 'c', 1, 2, 3, 4, 5, 6, 9, 8, 7,
                6, 5, 4});
    // Header and data are both literal here, so a changed size or entry count needs matching data
    // bytes.
    WriteBytes(folder + "/mapped16_entries.tga",
               {0, 1, 1, 2, 0, 2, 0, 16, 0, 0, 0, 0, 2, 0, 2, 0, 8, 0x20, 0x1F, 0x00, 0xE0, 0x83, 2, 3, 3, 2});
    WriteBytes(folder + "/mapped_index16_rle.tga",
               {0, 1, 9, 0, 1, 2, 0, 32, 0, 0, 0, 0, 3, 0, 1, 0, 16, 0x08, 1, 2, 3, 4, 5, 6, 7, 8, 0x82, 1, 1});
    return 0;
}
