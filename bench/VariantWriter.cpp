/*
 * Writes a picture as one TGA file, so that decoders can be run on each pixel format, packing and
 * row order. The header comes first, then the colour map if the variant is mapped, then the rows,
 * each encoded into a row buffer and written raw or cut into packets. Mapped pixels depend on two
 * formulas agreeing: the one that turns a colour into an index and the one that fills the map. A
 * file that cannot be opened ends the process with status 2.
 */
#include "VariantWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t PaletteIndex(CColor c)
{
    // Keeps the top 3, 3 and 2 bits: r 200, g 100, b 255 give 0xC0 | 0x0C | 0x03 = 0xCF.
    return static_cast<uint8_t>((c.r & 0xE0) | ((c.g & 0xE0) >> 3) | (c.b >> 6));
}

// The bytes of one pixel value of the variant.
void Encode(const Variant& v, CColor c, uint8_t* out)
{
    // Masking with 7 drops the run-length bit, so types 9, 10 and 11 encode pixels as 1, 2 and 3
    // do.
    switch (v.imageType & 7) {
    case 1:
        out[0] = PaletteIndex(c);
        return;
    case 3:
        out[0] = static_cast<uint8_t>((c.r + c.g + c.b) / 3);
        return;
    default:
        break;
    }
    if (v.depth == 16) {
        const uint16_t value = static_cast<uint16_t>((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3));
        out[0] = static_cast<uint8_t>(value);
        out[1] = static_cast<uint8_t>(value >> 8);
        return;
    }
    out[0] = c.b;
    out[1] = c.g;
    out[2] = c.r;
    if (v.depth == 32)
        out[3] = c.a;
}

}  // namespace

void WriteVariant(const std::string& path, const Variant& v, const CColor* pixels, int32_t width, int32_t height)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::exit(2);
    }
    const bool mapped = (v.imageType & 7) == 1;
    // A mapped file carries 256 entries of 24 bits, the first selected by 0.
    const uint8_t mapType = mapped ? 1 : 0;
    // The length is little-endian: low byte 0 and high byte 1 make 256.
    const uint8_t mapLengthHigh = mapped ? 1 : 0;
    const uint8_t mapEntryBits = mapped ? 24 : 0;
    const uint8_t descriptor = static_cast<uint8_t>((v.topDown ? 0x20 : 0) | (v.depth == 32 ? 8 : 0));
    const uint8_t header[18] = {0, mapType, v.imageType, 0, 0, 0, mapLengthHigh, mapEntryBits, 0, 0, 0, 0,
                                static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                                static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), v.depth,
                                descriptor};
    std::fwrite(header, 1, sizeof header, file);
    if (mapped) {
        // 256 entries: index bits rrrgggbb.
        for (int i = 0; i < 256; ++i) {
            // Stored blue, green, red, and must stay the inverse of PaletteIndex: entry 0xCF holds
            // 192, 96, 192.
            const uint8_t entry[3] = {static_cast<uint8_t>((i & 3) << 6), static_cast<uint8_t>((i >> 2 & 7) << 5),
                                      static_cast<uint8_t>((i >> 5) << 5)};
            std::fwrite(entry, 1, 3, file);
        }
    }

    const int bpp = (v.depth + 7) / 8;
    std::vector<uint8_t> row(static_cast<size_t>(width) * bpp);
    std::vector<uint8_t> packed;
    for (int32_t fileRow = 0; fileRow < height; ++fileRow) {
        // Without topDown the file starts with the picture's bottom row.
        const int32_t y = v.topDown ? fileRow : height - 1 - fileRow;
        for (int32_t x = 0; x < width; ++x)
            Encode(v, pixels[static_cast<size_t>(y) * width + x], &row[static_cast<size_t>(x) * bpp]);
        if (!(v.imageType & 8)) {
            std::fwrite(row.data(), 1, row.size(), file);
            continue;
        }
        packed.clear();
        auto same = [&](int32_t a, int32_t b) { return std::memcmp(&row[size_t(a) * bpp], &row[size_t(b) * bpp], bpp) == 0; };
        for (int32_t x = 0; x < width;) {
            int32_t run = 1;
            while (x + run < width && run < 128 && same(x, x + run))
                ++run;
            if (run >= 2) {
                // The count is stored less one, so 128 pixels give 0xFF.
                packed.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
                packed.insert(packed.end(), &row[size_t(x) * bpp], &row[size_t(x) * bpp] + bpp);
                x += run;
                continue;
            }
            int32_t raw = 1;
            // Stops before a pixel equal to its successor, leaving that pair to open the next run:
            // A B B becomes one raw pixel and a run of two.
            while (x + raw < width && raw < 128 && !(x + raw + 1 < width && same(x + raw, x + raw + 1)))
                ++raw;
            packed.push_back(static_cast<uint8_t>(raw - 1));
            packed.insert(packed.end(), &row[size_t(x) * bpp], &row[size_t(x + raw) * bpp]);
            x += raw;
        }
        std::fwrite(packed.data(), 1, packed.size(), file);
    }
    std::fclose(file);
}
