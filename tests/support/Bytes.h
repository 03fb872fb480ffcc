#pragma once

#include "core/Color.h"

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

void WriteBytes(const std::string& path, const Bytes& bytes);
Bytes ReadBytes(const std::string& path);
bool FileExists(const std::string& path);

// The header fields of a TGA file to build; defaults give a 24-bit raw
// true-colour image of 0 x 0 pixels stored bottom up.
struct TgaFields {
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

// The 18 header bytes for fields.
Bytes HeaderBytes(const TgaFields& fields);
// Header bytes followed by body.
Bytes TgaFile(const TgaFields& fields, const Bytes& body);

// The colours' bytes in memory order (blue, green, red, alpha).
Bytes ColorBytes(const CColor* colours, size_t count);
