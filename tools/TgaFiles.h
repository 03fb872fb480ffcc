#pragma once

#include "core/Color.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// TGA files built byte by byte, independently of the codec, for the tests,
// the fuzzer's seeds and the benchmarks.

using Bytes = std::vector<uint8_t>;

void WriteBytes(const std::string& path, const Bytes& bytes);
Bytes ReadBytes(const std::string& path);
bool FileExists(const std::string& path);

// The colours' bytes in memory order (blue, green, red, alpha).
Bytes ColorBytes(const CColor* colours, size_t count);

// The header fields of a TGA file to build; the defaults give a 24-bit raw
// true-colour image of 0 x 0 pixels stored bottom up.
struct TgaHeaderFields {
    uint8_t idLength = 0;
    uint8_t colorMapType = 0;
    uint8_t imageType = 2;
    uint16_t colorMapFirst = 0;
    uint16_t colorMapLength = 0;
    uint8_t colorMapEntrySize = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t pixelDepth = 24;
    uint8_t descriptor = 0;
};

// The fields of an image of that type, depth, size and descriptor, with no
// image ID and no colour map.
TgaHeaderFields ImageFields(uint8_t type, uint8_t depth, uint16_t width, uint16_t height, uint8_t descriptor = 0);

// The 18 header bytes for fields.
Bytes HeaderBytes(const TgaHeaderFields& fields);
// Header bytes followed by body (image ID, colour map and pixel data).
Bytes TgaFile(const TgaHeaderFields& fields, const Bytes& body);

// A variant to write a picture as.
struct TgaVariant {
    const char* name;
    uint8_t imageType;  // 1, 2, 3 or the same + 8
    uint8_t depth;      // 8, 16, 24 or 32
    bool topDown;
};

// Every variant the decoder reads, bottom up unless named _top.
extern const std::vector<TgaVariant> kTgaVariants;

// Pixels (width x height, top row first) as a file of the variant: 8-bit
// mapped files index a 3-3-2 colour map of 256 24-bit entries; greyscale
// takes the mean of the channels (16-bit: grey, then alpha; 24 and 32 bits:
// grey in every byte); 16-bit true colour keeps 5 bits a channel and 8-bit
// true colour writes the palette index. Packed variants use runs for two or
// more equal values, cut at 128, and never leave a row.
Bytes VariantFile(const TgaVariant& variant, const CColor* pixels, int32_t width, int32_t height);

// values (bpp bytes each) packed as alternating raw packets and runs of 1 to
// 3 values, which run from one row into the next.
Bytes PackAcrossRows(const Bytes& values, size_t bpp);

// count values of bpp bytes, varied from seed.
Bytes ValueBytes(size_t count, size_t bpp, uint8_t seed);

// A small valid file made piece by piece, so that it can be cut and changed
// by piece.
struct TgaSeed {
    std::string name;
    TgaHeaderFields fields;
    Bytes id;
    Bytes map;
    Bytes pixels;

    Bytes File() const;
    // Bytes before the pixel data.
    size_t HeadBytes() const;
};

// Five seeds with the features that go wrong most: an image ID, packets that
// cross rows, a top-down and a right-to-left picture, 16-bit colour-map
// entries, 16-bit grey.
std::vector<TgaSeed> HandMadeSeeds();

struct NamedFile {
    std::string name;
    Bytes bytes;
};

// Small valid files for the fuzzer's seeds and the comparison of builds:
// every variant of two small pictures at three sizes (at 7 x 3 in every row
// and column order), the hand-made seeds, and a few files with foreign
// colour maps and 16-bit indices.
std::vector<NamedFile> SeedFiles();
