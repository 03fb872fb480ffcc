#include "tga/TGA.h"

#include "file/FileIO.h"
#include "tga/TGAHeader.h"

namespace {

constexpr uint8_t kDescriptorAlphaBits = 0x0F;
constexpr uint8_t kDescriptorRightToLeft = 0x10;
constexpr uint8_t kDescriptorTopDown = 0x20;
constexpr uint8_t kDescriptorInterleave = 0xC0;

constexpr bool IsAcceptedKind(uint8_t imageType)
{
    const TGAImageKind kind = KindOf(imageType);
    return kind == TGAImageKind::ColorMapped || kind == TGAImageKind::TrueColor ||
           kind == TGAImageKind::Greyscale;
}

// NOTE: a pixel depth of 15 is refused, as it always has been: three of the
// sample files are refused for it, and whoever relies on that answer would
// see it change. Colour-map entries of 15 bits are accepted: they are stored
// and read exactly as 16-bit entries whose bit 15 is ignored.
constexpr bool IsAcceptedPixelDepth(uint8_t bits)
{
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

constexpr bool IsAcceptedAlphaBits(uint8_t bits)
{
    return bits == 0 || bits == 1 || bits == 8;
}

}  // namespace

// Fields are read one at a time in file order and each group is tested as
// soon as it is complete, so a file is refused at its first bad field even
// when it ends right after it.
void CTGA::ReadHeader(FileHandle* handle, TGAHeader& header)
{
    header.idLength = gFileIO.ReadU8(handle);
    header.colorMapType = gFileIO.ReadU8(handle);
    if (header.colorMapType > 1)
        Error(kTGAWrongFormat, handle);

    header.imageType = gFileIO.ReadU8(handle);
    if (!IsAcceptedKind(header.imageType))
        Error(kTGAWrongFormat, handle);

    header.colorMapFirst = gFileIO.ReadU16(handle);
    header.colorMapLength = gFileIO.ReadU16(handle);
    header.colorMapEntrySize = gFileIO.ReadU8(handle);
    if (header.colorMapType == 1 && header.colorMapLength != 0 && !IsAcceptedEntrySize(header.colorMapEntrySize))
        Error(kTGAWrongFormat, handle);

    header.xOrigin = gFileIO.ReadU16(handle);
    header.yOrigin = gFileIO.ReadU16(handle);
    header.width = gFileIO.ReadU16(handle);
    header.height = gFileIO.ReadU16(handle);
    header.pixelDepth = gFileIO.ReadU8(handle);
    if (!IsAcceptedPixelDepth(header.pixelDepth))
        Error(kTGAWrongFormat, handle);

    const uint8_t descriptor = gFileIO.ReadU8(handle);
    if ((descriptor & kDescriptorInterleave) != 0)
        Error(kTGAWrongFormat, handle);
    header.alphaBits = descriptor & kDescriptorAlphaBits;
    if (!IsAcceptedAlphaBits(header.alphaBits))
        Error(kTGAWrongFormat, handle);
    header.rightToLeft = (descriptor & kDescriptorRightToLeft) != 0;
    header.bottomUp = (descriptor & kDescriptorTopDown) == 0;

    if (KindOf(header.imageType) == TGAImageKind::ColorMapped && header.colorMapLength == 0)
        Error(kTGAWrongFormat, handle);
}
