#include "tga/TGA.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr uint8_t kRawTrueColor = 2;
constexpr uint8_t kRunLengthTrueColor = kRawTrueColor | kTGARunLengthFlag;
constexpr uint8_t kOutputDepth = 32;
// 8 attribute bits; bits 4 and 5 clear: pixels left to right, rows bottom to top.
constexpr uint8_t kOutputDescriptor = 8;
// Three equal pixels are the shortest stretch worth a run packet.
constexpr int32_t kShortestRun = 3;

// Four pixels as one vector of the compiler's vector extension.
using PixelLanes = uint32_t __attribute__((vector_size(16)));

PixelLanes LoadLanes(const CColor* first)
{
    PixelLanes lanes;
    std::memcpy(&lanes, first, sizeof lanes);
    return lanes;
}

// Whether any two neighbours among the 129 pixels from first are equal,
// 16 pairs at a time; a flat stretch usually stops it after the first 16.
bool HasEqualNeighbours129(const CColor* first)
{
    constexpr int32_t kLanes = 4;
    for (int32_t group = 0; group < kTGAMaxPacketPixels; group += 4 * kLanes) {
        PixelLanes equal = {0, 0, 0, 0};
        for (int32_t j = group; j < group + 4 * kLanes; j += kLanes)
            equal |= LoadLanes(first + j) == LoadLanes(first + j + 1);
        uint64_t halves[2];
        std::memcpy(halves, &equal, sizeof halves);
        if ((halves[0] | halves[1]) != 0)
            return true;
    }
    return false;
}

}  // namespace

void CTGA::Save(const char* path, int32_t width, int32_t height, const CColor* pixels, bool rle)
{
    FileHandle* handle = gFileIO.Open(path, "wb");
    WriteHeader(handle, width, height, rle);
    WritePixels(handle, width, height, pixels, rle);
    gFileIO.Close(handle);
}

// The header holds only the low 16 bits of each dimension, so neither may
// exceed 65535.
void CTGA::WriteHeader(FileHandle* handle, int32_t width, int32_t height, bool rle)
{
    gFileIO.WriteU8(handle, 0);  // idLength
    gFileIO.WriteU8(handle, 0);  // colorMapType
    gFileIO.WriteU8(handle, rle ? kRunLengthTrueColor : kRawTrueColor);
    gFileIO.WriteU16(handle, 0);  // colorMapFirst
    gFileIO.WriteU16(handle, 0);  // colorMapLength
    gFileIO.WriteU8(handle, 0);   // colorMapEntrySize
    gFileIO.WriteU16(handle, 0);  // xOrigin
    gFileIO.WriteU16(handle, 0);  // yOrigin
    gFileIO.WriteU16(handle, static_cast<uint16_t>(width));
    gFileIO.WriteU16(handle, static_cast<uint16_t>(height));
    gFileIO.WriteU8(handle, kOutputDepth);
    gFileIO.WriteU8(handle, kOutputDescriptor);
}

void CTGA::WritePixel(FileHandle* handle, CColor colour)
{
    // A CColor's memory order is the file's: blue, green, red, alpha.
    gFileIO.Write(handle, &colour, sizeof colour);
}

void CTGA::WritePixels(FileHandle* handle, int32_t width, int32_t height, const CColor* pixels, bool rle)
{
    if (width <= 0)
        return;
    // width is at most 65535, so a row of colours fits one write.
    const int32_t rowBytes = width * static_cast<int32_t>(sizeof(CColor));
    for (int32_t y = height - 1; y >= 0; --y) {
        const CColor* row = pixels + static_cast<size_t>(width) * static_cast<size_t>(y);
        if (rle)
            WriteRLERow(handle, row, width);
        else
            gFileIO.Write(handle, row, rowBytes);
    }
}

void CTGA::WriteRawPacket(FileHandle* handle, const CColor* first, int32_t count)
{
    gFileIO.WriteU8(handle, static_cast<uint8_t>(count - 1));
    gFileIO.Write(handle, first, count * static_cast<int32_t>(sizeof(CColor)));
}

void CTGA::WriteRunPacket(FileHandle* handle, CColor colour, int32_t count)
{
    gFileIO.WriteU8(handle, static_cast<uint8_t>(kTGARunPacket | (count - 1)));
    WritePixel(handle, colour);
}

// Pixels literalStart onwards are not written yet; seqStart begins the current
// stretch of equal pixels. Three equal pixels start a run; raw stretches and
// runs are cut at 128 pixels. No pixel beyond the row is read.
void CTGA::WriteRLERow(FileHandle* handle, const CColor* row, int32_t width)
{
    if (width <= 0)
        return;
    int32_t literalStart = 0;
    int32_t seqStart = 0;
    for (int32_t i = 1; i < width; ++i) {
        // NOTE: from the start of a stretch, 129 pixels without two equal
        // neighbours step by step become a raw packet of the first 128 and
        // leave a fresh stretch at the 129th, so that case is taken at once.
        if (i == literalStart + 1 && seqStart == literalStart && literalStart + kTGAMaxPacketPixels < width &&
            !HasEqualNeighbours129(row + literalStart)) {
            WriteRawPacket(handle, row + literalStart, kTGAMaxPacketPixels);
            literalStart += kTGAMaxPacketPixels;
            seqStart = i = literalStart;
            continue;
        }
        if (row[i] != row[seqStart])
            seqStart = i;
        if (i - seqStart == kShortestRun - 1) {
            if (seqStart > literalStart)
                WriteRawPacket(handle, row + literalStart, seqStart - literalStart);
            // The run grows while pixels equal its first and it is shorter
            // than 128; the pixel that stops it starts a new stretch.
            const uint32_t colour = row[seqStart].Packed();
            const int32_t limit = std::min(width, seqStart + kTGAMaxPacketPixels);
            int32_t end = i + 1;
            while (end < limit && row[end].Packed() == colour)
                ++end;
            WriteRunPacket(handle, row[seqStart], end - seqStart);
            if (end == width)
                return;
            literalStart = seqStart = i = end;
        } else if (seqStart - literalStart >= kTGAMaxPacketPixels) {
            WriteRawPacket(handle, row + literalStart, kTGAMaxPacketPixels);
            literalStart += kTGAMaxPacketPixels;
        }
    }
    // At most 129 pixels can be pending here.
    if (width - literalStart > kTGAMaxPacketPixels) {
        WriteRawPacket(handle, row + literalStart, kTGAMaxPacketPixels);
        literalStart += kTGAMaxPacketPixels;
    }
    WriteRawPacket(handle, row + literalStart, width - literalStart);
}
