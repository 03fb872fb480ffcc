#include "tga/TGA.h"

#include "file/FileIO.h"
#include "platform/Files.h"
#include "tga/Bands.h"
#include "tga/RowScan.h"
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
// Short raw packets are copied as this many colours, the surplus
// overwritten by the next packet.
constexpr int32_t kShortCopy = 8;

// The packets of the longest row. Packets take 4 bytes a pixel plus a header
// byte each, except that a run packet stores its 3 or more pixels in 4 bytes:
// it saves at least 7, enough for its own header and that of the raw packet
// after it. So a row needs at most 4 bytes a pixel, a header for every 128
// raw pixels, and one more header; and room for a short copy's surplus.
constexpr size_t MaxRowPacketBytes(size_t width)
{
    return width * sizeof(CColor) + width / kTGAMaxPacketPixels + 2 + kShortCopy * sizeof(CColor);
}

static_assert(MaxRowPacketBytes(kTGAMaxSide) <= kBandSlotBytes, "the longest row's packets must fit a slot");

// Stores count colours from first as one raw packet at out; returns its end.
// readable colours may be read from first.
uint8_t* PutRawPacket(uint8_t* out, const CColor* first, int32_t count, int32_t readable)
{
    *out++ = static_cast<uint8_t>(count - 1);
    const size_t bytes = static_cast<size_t>(count) * sizeof(CColor);
    if (count <= kShortCopy && readable >= kShortCopy)
        std::memcpy(out, first, kShortCopy * sizeof(CColor));
    else
        std::memcpy(out, first, bytes);
    return out + bytes;
}

// Stores count equal colours as one run packet at out; returns its end.
uint8_t* PutRunPacket(uint8_t* out, CColor colour, int32_t count)
{
    *out++ = static_cast<uint8_t>(kTGARunPacket | (count - 1));
    std::memcpy(out, &colour, sizeof colour);
    return out + sizeof colour;
}

}  // namespace

void CTGA::Save(const char* path, int32_t width, int32_t height, const CColor* pixels, bool rle)
{
    // NOTE: refused before the file is opened, so that an existing file keeps
    // its bytes: the header would keep only the low 16 bits of each side
    // while the pixel data held every pixel, and a wider row would not fit
    // a band slot.
    if (width < 0 || width > kTGAMaxSide || height < 0 || height > kTGAMaxSide)
        Error(kTGAWrongSize, path);
    // The new file replaces the old one only once it is whole, where it can
    // take its place.
    FileHandle* handle = gFileIO.OpenReplacing(path);
    WriteHeader(handle, width, height, rle);
    if (rle)
        WriteRLE(handle, width, height, pixels);
    else
        WriteRaw(handle, width, height, pixels);
    gFileIO.Close(handle);
}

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

void CTGA::WriteRaw(FileHandle* handle, int32_t width, int32_t height, const CColor* pixels)
{
    if (width <= 0)
        return;
    // Save lets through at most 65535 pixels a row, so a row of colours fits
    // one write. A CColor's memory order is the file's: blue, green, red,
    // alpha.
    const int32_t rowBytes = width * static_cast<int32_t>(sizeof(CColor));
    const size_t rows = static_cast<size_t>(height);
    for (size_t fileRow = 0; fileRow < rows; ++fileRow) {
        const CColor* row = pixels + static_cast<size_t>(width) * static_cast<size_t>(PictureRow(fileRow, rows, true));
        gFileIO.Write(handle, row, rowBytes);
    }
}

namespace {

// Follows the packet rules of TGAHeader.h: a run packet for every three or
// more equal pixels, at most 128 of them; raw packets for the pixels between
// runs, cut every 128 pixels from the end of the last run; nothing that
// leaves the row. Stores the row's packets from out; returns their end.
uint8_t* EncodeRLERow(const CColor* row, int32_t width, uint8_t* out)
{
    CRowScan scan(row, width);
    for (int32_t start = 0; start < width;) {
        const int32_t runStart = scan.FirstRunStart(start);
        while (start < runStart) {
            const int32_t count = std::min(runStart - start, kTGAMaxPacketPixels);
            out = PutRawPacket(out, row + start, count, width - start);
            start += count;
        }
        if (runStart == width)
            break;
        const int32_t runEnd = scan.RunEnd(runStart, std::min(width, runStart + kTGAMaxPacketPixels));
        out = PutRunPacket(out, row[runStart], runEnd - runStart);
        start = runEnd;
    }
    return out;
}

}  // namespace

// A round encodes bands of rows into the slots of a set on the workers
// while the calling thread writes the round before it from the other set, in
// one gathered write: the bands' packets lie apart in their slots, and the
// write takes them with no copy, in one call.
void CTGA::WriteRLE(FileHandle* handle, int32_t width, int32_t height, const CColor* pixels)
{
    const size_t rows = static_cast<size_t>(height);
    if (width <= 0 || rows == 0)
        return;
    // Each band's part of a slot holds its rows' packets however they come.
    const RowBands bands(MaxRowPacketBytes(width), rows,
                         SlotsFor(static_cast<uint32_t>(width), static_cast<uint32_t>(height)));
    // Each band's packets, as the round's write takes them.
    BytePiece pieces[kBandSets][kBandSlots * kBandsPerSlot] = {};
    auto encode = [&](size_t round, size_t band) {
        uint8_t* const start = bands.BandBytes(round, band);
        uint8_t* out = start;
        for (size_t fileRow = bands.BandFirst(round, band); fileRow < bands.BandEnd(round, band); ++fileRow) {
            const size_t row = static_cast<size_t>(PictureRow(fileRow, rows, true));
            out = EncodeRLERow(pixels + static_cast<size_t>(width) * row, width, out);
        }
        pieces[SetOf(round)][band] = BytePiece{start, static_cast<size_t>(out - start)};
    };
    auto write = [&](size_t round) { gFileIO.WritePieces(handle, pieces[SetOf(round)], bands.BandsIn(round)); };
    RunRounds(RoundOrder::WorkThenWrite, write, [&](size_t round) { return bands.BandsIn(round); }, encode);
}
