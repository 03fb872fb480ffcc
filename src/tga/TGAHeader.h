#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

// Truevision TGA, as this codec reads and writes it. All multi-byte fields are
// little-endian.
//
//   offset size field
//        0    1 idLength           bytes of image ID after the header
//        1    1 colorMapType       0 none, 1 the file declares a colour map
//        2    1 imageType          1 mapped, 2 true colour, 3 grey; +8 run-length
//        3    2 colorMapFirst      pixel value that selects entry 0
//        5    2 colorMapLength     number of entries
//        7    1 colorMapEntrySize  bits per entry
//        8    2 xOrigin            read, never used
//       10    2 yOrigin            read, never used
//       12    2 width
//       14    2 height
//       16    1 pixelDepth         bits per pixel
//       17    1 descriptor         bits 0-3 alpha bits, bit 4 right to left,
//                                  bit 5 top to bottom, bits 6-7 must be 0
//
// Then idLength bytes of image ID, colorMapLength entries of
// (colorMapEntrySize + 7) / 8 bytes, and width x height pixels of
// (pixelDepth + 7) / 8 bytes each, a little-endian integer per pixel. Types
// 9 to 11 pack the pixels in packets: a header byte h covers (h & 0x7F) + 1
// pixels, followed by one pixel value when h & 0x80 is set (a run) or by
// that many pixel values (raw). Anything after the pixel data is ignored.
//
// Packets written by this codec follow these rules, row by row:
//   - three or more equal pixels (all four bytes) make a run packet of at
//     most 128 pixels; a longer stretch goes on from pixel 129 afresh;
//   - the pixels between runs make raw packets, cut every 128 pixels from the
//     end of the last run (or the start of the row), the last one shorter;
//   - no packet leaves its row.

constexpr int kTGAHeaderBytes = 18;

// The codec's own failure messages, printed as "TGA <path> : <message>".
constexpr const char* kTGAWrongFormat = "Wrong format";
constexpr const char* kTGAOutOfMemory = "Out of memory";
constexpr const char* kTGAWrongSize = "Wrong size";

// Width and height are 16-bit fields: the largest picture a file can hold is
// 65535 x 65535.
constexpr int32_t kTGAMaxSide = 65535;

// Image type without its run-length flag.
enum class TGAImageKind : uint8_t {
    ColorMapped = 1,
    TrueColor = 2,
    Greyscale = 3,
};

// Bit 3 of imageType marks run-length encoded pixel data.
constexpr uint8_t kTGARunLengthFlag = 0x08;

// A run-length packet header: the top bit tells a run from raw pixels, the
// low seven bits give the pixel count less one.
constexpr uint8_t kTGARunPacket = 0x80;
constexpr int kTGAMaxPacketPixels = 128;

// What a packet's header byte tells, for values of bpp bytes: the pixels it
// covers, whether it is a run, and its bytes, the header's own included (one
// value follows a run, one a pixel follows raw pixels).
struct TGAPacket {
    size_t pixels;
    bool run;
    size_t bytes;
};

constexpr TGAPacket ParsePacket(uint8_t header, size_t bpp)
{
    const size_t pixels = (header & ~kTGARunPacket) + 1u;
    const bool run = (header & kTGARunPacket) != 0;
    // NOTE: a raw packet's header is its count less one, and its bytes are
    // reckoned from the header itself: the walk over the headers then waits
    // on one addition a packet, not on the count's.
    return TGAPacket{pixels, run, run ? 1 + bpp : 1 + (header + 1u) * bpp};
}

// The bytes of the largest packet: a header and 128 values of 4 bytes.
constexpr size_t kTGAMaxPacketBytes = 1 + kTGAMaxPacketPixels * 4;

constexpr TGAImageKind KindOf(uint8_t imageType)
{
    return static_cast<TGAImageKind>(imageType & ~kTGARunLengthFlag);
}

constexpr bool IsRunLength(uint8_t imageType)
{
    return (imageType & kTGARunLengthFlag) != 0;
}

// The picture's row, counted from the top, that row fileRow of a file of
// height rows holds: a bottom-up file, as every file the encoder writes,
// stores its last row first.
constexpr uint64_t PictureRow(uint64_t fileRow, uint64_t height, bool bottomUp)
{
    return bottomUp ? height - 1 - fileRow : fileRow;
}

// Colour-map entry sizes the codec reads.
constexpr bool IsAcceptedEntrySize(uint8_t bits)
{
    return bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// Bytes of one pixel value or colour-map entry of the given bit depth.
constexpr int BytesPerValue(int bits)
{
    return (bits + 7) >> 3;
}

// Calls visit with a pixel value's size, 1 to 4 bytes, as a constant
// (std::integral_constant<int, bytes>), so that a loop over values is
// compiled once for each size. The header test lets no other size through;
// any other is the caller's fault and ends the process at once, where taking
// it for some size it is not would read the wrong bytes.
template <typename Visit>
void WithValueBytes(int bytes, Visit&& visit)
{
    switch (bytes) {
    case 1:
        return visit(std::integral_constant<int, 1>{});
    case 2:
        return visit(std::integral_constant<int, 2>{});
    case 3:
        return visit(std::integral_constant<int, 3>{});
    case 4:
        return visit(std::integral_constant<int, 4>{});
    default:
        std::abort();
    }
}

// The decoded header of one file. The descriptor byte itself is not kept.
struct TGAHeader {
    uint8_t idLength;
    uint8_t colorMapType;
    uint8_t imageType;
    uint16_t colorMapFirst;
    uint16_t colorMapLength;
    uint8_t colorMapEntrySize;
    uint16_t xOrigin;
    uint16_t yOrigin;
    uint16_t width;
    uint16_t height;
    uint8_t pixelDepth;
    uint8_t alphaBits;
    bool rightToLeft;
    bool bottomUp;
};
