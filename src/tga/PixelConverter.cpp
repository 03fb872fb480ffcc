#include "tga/PixelConverter.h"

#include <cstring>

namespace {

constexpr CColor kOpaqueBlack{};

constexpr uint32_t LittleEndian(const uint8_t* bytes, int count)
{
    uint32_t value = 0;
    for (int k = 0; k < count; ++k)
        value |= static_cast<uint32_t>(bytes[k]) << (8 * k);
    return value;
}

// A 5-bit channel widened to 8 bits by a plain shift: 31 becomes 248.
constexpr uint8_t Widen5(uint32_t value, int shift)
{
    return static_cast<uint8_t>(((value >> shift) & 0x1F) << 3);
}

}  // namespace

CPixelConverter::CPixelConverter(TGAImageKind kind, int bytesPerPixel, const CColor* colorMap,
                                 uint16_t colorMapFirst, uint16_t colorMapLength)
    : kind(kind),
      bytesPerPixel(bytesPerPixel),
      colorMap(colorMap),
      colorMapFirst(colorMapFirst),
      colorMapLength(colorMapLength)
{
}

// NOTE: each value is read in full before its colour is stored, which is what
// makes the in-place expansion of a row safe.
template <typename Decode>
void CPixelConverter::Each(const uint8_t* source, CColor* target, size_t count, Decode decode)
{
    for (size_t i = 0; i < count; ++i) {
        const CColor colour = decode(source);
        target[i] = colour;
        source += bytesPerPixel;
    }
}

void CPixelConverter::ConvertMapped(const uint8_t* source, CColor* target, size_t count)
{
    const int bytes = bytesPerPixel;
    Each(source, target, count, [this, bytes](const uint8_t* p) {
        const uint32_t value = LittleEndian(p, bytes);
        const uint32_t index = value - colorMapFirst;
        if (value < colorMapFirst || index >= colorMapLength) {
            badIndex = true;
            return kOpaqueBlack;
        }
        return colorMap[index];
    });
}

void CPixelConverter::Convert(const uint8_t* source, CColor* target, size_t count)
{
    switch (kind) {
    case TGAImageKind::ColorMapped:
        ConvertMapped(source, target, count);
        return;
    case TGAImageKind::Greyscale:
        switch (bytesPerPixel) {
        case 1:
            Each(source, target, count, [](const uint8_t* p) { return CColor(p[0], p[0], p[0]); });
            return;
        case 2:
            // 16-bit grey is 8 bits of grey followed by 8 attribute bits.
            Each(source, target, count, [](const uint8_t* p) { return CColor(p[0], p[0], p[0], p[1]); });
            return;
        default: {
            const int top = bytesPerPixel - 1;
            Each(source, target, count, [top](const uint8_t* p) { return CColor(p[top], p[top], p[top]); });
            return;
        }
        }
    case TGAImageKind::TrueColor:
        switch (bytesPerPixel) {
        case 1:
            for (size_t i = 0; i < count; ++i)
                target[i] = kOpaqueBlack;
            return;
        case 2:
            Each(source, target, count, [](const uint8_t* p) {
                const uint32_t v = LittleEndian(p, 2);
                return CColor(Widen5(v, 10), Widen5(v, 5), Widen5(v, 0));
            });
            return;
        case 3:
            Each(source, target, count, [](const uint8_t* p) { return CColor(p[2], p[1], p[0]); });
            return;
        default:
            // The file's bytes already are blue, green, red, alpha.
            if (source != reinterpret_cast<const uint8_t*>(target))
                std::memmove(target, source, count * sizeof(CColor));
            return;
        }
    }
}
