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

// NOTE: every value but the last is read as 4 bytes, the fourth being the
// first byte of the next value, and its top byte replaced by opaque alpha:
// one load and one store a pixel. The next value's bytes are still unread
// when a colour is stored, in place as elsewhere.
void CPixelConverter::ConvertBgr(const uint8_t* source, CColor* target, size_t count)
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a CColor is a little-endian 0xAARRGGBB value");
    if (count == 0)
        return;
    for (size_t i = 0; i + 1 < count; ++i) {
        uint32_t value;
        std::memcpy(&value, source + 3 * i, sizeof value);
        value |= 0xFF000000u;
        std::memcpy(reinterpret_cast<uint8_t*>(target + i), &value, sizeof value);
    }
    const uint8_t* last = source + 3 * (count - 1);
    target[count - 1] = CColor(last[2], last[1], last[0]);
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
            ConvertBgr(source, target, count);
            return;
        default:
            // The file's bytes already are blue, green, red, alpha.
            if (source != reinterpret_cast<const uint8_t*>(target))
                std::memmove(target, source, count * sizeof(CColor));
            return;
        }
    }
}
