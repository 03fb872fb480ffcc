#include "tga/TGA.h"

#include "file/FileIO.h"
#include "tga/TGAHeader.h"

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
// Four pixels as one vector of the compiler's vector extension.
using PixelLanes = uint32_t __attribute__((vector_size(16)));

PixelLanes LoadLanes(const CColor* first)
{
    PixelLanes lanes;
    std::memcpy(&lanes, first, sizeof lanes);
    return lanes;
}

bool AnyLane(PixelLanes lanes)
{
    uint64_t halves[2];
    std::memcpy(halves, &lanes, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

bool StartsRun(const CColor* p)
{
    return p[0] == p[1] && p[1] == p[2];
}

// The first position from from on where three equal pixels begin, or width
// when there is none. No pixel at or beyond width is read.
int32_t FirstRunStart(const CColor* row, int32_t from, int32_t width)
{
    int32_t i = from;
    // Sixteen positions at a time, pixels i to i + 17, a vector compare of
    // each pixel with its next two neighbours.
    for (; i + 18 <= width; i += 16) {
        PixelLanes any = {0, 0, 0, 0};
        for (int32_t j = i; j < i + 16; j += 4) {
            const PixelLanes middle = LoadLanes(row + j + 1);
            any |= (LoadLanes(row + j) == middle) & (middle == LoadLanes(row + j + 2));
        }
        if (AnyLane(any))
            break;
    }
    for (; i + 2 < width; ++i)
        if (StartsRun(row + i))
            return i;
    return width;
}

// The end of the stretch of pixels equal to row[start], at most limit.
int32_t RunEnd(const CColor* row, int32_t start, int32_t limit)
{
    const uint32_t colour = row[start].Packed();
    int32_t end = start + 1;
    while (end < limit && row[end].Packed() == colour)
        ++end;
    return end;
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

// Follows the packet rules of TGAHeader.h: a run packet for every three or
// more equal pixels, at most 128 of them; raw packets for the pixels between
// runs, cut every 128 pixels from the end of the last run; nothing that
// leaves the row.
void CTGA::WriteRLERow(FileHandle* handle, const CColor* row, int32_t width)
{
    for (int32_t start = 0; start < width;) {
        const int32_t runStart = FirstRunStart(row, start, width);
        while (start < runStart) {
            const int32_t count = std::min(runStart - start, kTGAMaxPacketPixels);
            WriteRawPacket(handle, row + start, count);
            start += count;
        }
        if (runStart == width)
            return;
        const int32_t runEnd = RunEnd(row, runStart, std::min(width, runStart + kTGAMaxPacketPixels));
        WriteRunPacket(handle, row[runStart], runEnd - runStart);
        start = runEnd;
    }
}
