#pragma once

#include "core/Color.h"
#include "tga/TGAHeader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// How the pixel values of one image (1 to 4 bytes each, little-endian) become
// colours, by image kind and value size:
//   colour-mapped  the map entry the value selects, alpha included
//   greyscale      1 byte grey; 2 bytes grey then alpha; 3 or 4 bytes the
//                  most significant byte as grey
//   true colour    2 bytes x555 (5-bit channels << 3, bit 15 ignored);
//                  3 bytes blue, green, red; 4 bytes blue, green, red,
//                  alpha; 1 byte opaque black
// Every colour without alpha of its own is opaque. Each rule is a small
// value type: kBytes is the size of a value and the call gives its colour.

namespace PixelRules {

// A 5-bit channel widened to 8 bits by a plain shift: 31 becomes 248.
constexpr uint8_t Widen5(uint32_t value, int shift)
{
    return static_cast<uint8_t>(((value >> shift) & 0x1F) << 3);
}

template <int Bytes>
constexpr uint32_t LittleEndian(const uint8_t* p)
{
    uint32_t value = 0;
    for (int k = 0; k < Bytes; ++k)
        value |= static_cast<uint32_t>(p[k]) << (8 * k);
    return value;
}

template <int Bytes>
struct Mapped {
    static constexpr int kBytes = Bytes;
    const CColor* map;
    uint32_t first;
    uint32_t length;
    // Set when a value selects no entry; that pixel becomes opaque black.
    // Each band converts with a flag of its own.
    bool* badIndex;

    CColor operator()(const uint8_t* p) const
    {
        // A value below first wraps to an index far above any map length.
        const uint32_t index = LittleEndian<Bytes>(p) - first;
        if (index >= length) {
            *badIndex = true;
            return CColor();
        }
        return map[index];
    }
};

// One-byte values into a map of at least 256 entries whose first is selected
// by value 0: every value selects an entry, so none is tested.
struct WholeByteMap {
    static constexpr int kBytes = 1;
    static constexpr uint32_t kValues = 256;
    const CColor* map;

    CColor operator()(const uint8_t* p) const { return map[p[0]]; }
};

template <int Bytes>
struct Grey {
    static constexpr int kBytes = Bytes;
    CColor operator()(const uint8_t* p) const
    {
        if constexpr (Bytes == 2)
            // 16-bit grey is 8 bits of grey followed by 8 attribute bits.
            return CColor(p[0], p[0], p[0], p[1]);
        else
            return CColor(p[Bytes - 1], p[Bytes - 1], p[Bytes - 1]);
    }
};

struct Black {
    static constexpr int kBytes = 1;
    CColor operator()(const uint8_t*) const { return CColor(); }
};

struct X555 {
    static constexpr int kBytes = 2;
    CColor operator()(const uint8_t* p) const
    {
        const uint32_t v = LittleEndian<2>(p);
        return CColor(Widen5(v, 10), Widen5(v, 5), Widen5(v, 0));
    }
};

struct Bgr {
    static constexpr int kBytes = 3;
    CColor operator()(const uint8_t* p) const { return CColor(p[2], p[1], p[0]); }
};

struct Bgra {
    static constexpr int kBytes = 4;
    CColor operator()(const uint8_t* p) const { return CColor(p[2], p[1], p[0], p[3]); }
};

// Converts count values at source into count colours at target. source may
// lie inside target's own storage, (4 - kBytes) x count bytes from its start:
// a row read into the tail of its row of colours is widened in place.
//
// NOTE: each value is read in full before its colour is stored, which is what
// makes the in-place widening safe.
template <typename Rule>
void ConvertRange(const Rule& rule, const uint8_t* source, CColor* target, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const CColor colour = rule(source + i * Rule::kBytes);
        target[i] = colour;
    }
}

// NOTE: every value but the last is read as 4 bytes, the fourth being the
// first byte of the next value, and that byte replaced by opaque alpha: one
// load and one store a pixel, in the colour's byte order on any machine. The next value's bytes are still unread
// when a colour is stored, in place as elsewhere.
inline void ConvertRange(const Bgr& rule, const uint8_t* source, CColor* target, size_t count)
{
    if (count == 0)
        return;
    for (size_t i = 0; i + 1 < count; ++i) {
        uint8_t colour[sizeof(CColor)];
        std::memcpy(colour, source + 3 * i, sizeof colour);
        colour[3] = 0xFF;
        std::memcpy(static_cast<void*>(target + i), colour, sizeof colour);
    }
    target[count - 1] = rule(source + 3 * (count - 1));
}

// The file's bytes already are blue, green, red, alpha.
inline void ConvertRange(const Bgra&, const uint8_t* source, CColor* target, size_t count)
{
    if (source != reinterpret_cast<const uint8_t*>(target))
        std::memmove(static_cast<void*>(target), source, count * sizeof(CColor));
}

}  // namespace PixelRules

// The conversion rule of one image, chosen once from its header.
class CPixelConverter {
public:
    // colorMap (colorMapLength entries, entry 0 selected by colorMapFirst) is
    // used by colour-mapped images only and stays owned by the caller.
    CPixelConverter(TGAImageKind kind, int bytesPerPixel, const CColor* colorMap = nullptr,
                    uint16_t colorMapFirst = 0, uint16_t colorMapLength = 0)
        : kind(kind),
          bytesPerPixel(bytesPerPixel),
          colorMap(colorMap),
          colorMapFirst(colorMapFirst),
          colorMapLength(colorMapLength)
    {
    }

    // Calls visit with the image's rule from PixelRules, so that a loop
    // over many pixels is compiled once for each rule. A value the rule
    // meets that selects no entry of the colour map sets badIndex; such a
    // pixel is converted to opaque black, and the caller refuses the file.
    template <typename Visit>
    void WithRule(bool& badIndex, Visit&& visit) const;

    // Converts count values at source into count colours at target, in place
    // as PixelRules::ConvertRange allows; badIndex as above.
    void Convert(const uint8_t* source, CColor* target, size_t count, bool& badIndex) const
    {
        WithRule(badIndex, [&](const auto& rule) { PixelRules::ConvertRange(rule, source, target, count); });
    }

private:
    template <int Bytes, typename Visit>
    void WithBytes(bool& badIndex, Visit&& visit) const;

    TGAImageKind kind;
    int bytesPerPixel;
    const CColor* colorMap;
    uint16_t colorMapFirst;
    uint16_t colorMapLength;
};

template <int Bytes, typename Visit>
void CPixelConverter::WithBytes(bool& badIndex, Visit&& visit) const
{
    using namespace PixelRules;
    switch (kind) {
    case TGAImageKind::ColorMapped:
        if constexpr (Bytes == 1) {
            if (colorMapFirst == 0 && colorMapLength >= WholeByteMap::kValues) {
                visit(WholeByteMap{colorMap});
                return;
            }
        }
        visit(Mapped<Bytes>{colorMap, colorMapFirst, colorMapLength, &badIndex});
        return;
    case TGAImageKind::Greyscale:
        visit(Grey<Bytes>{});
        return;
    case TGAImageKind::TrueColor:
        if constexpr (Bytes == 1)
            visit(Black{});
        else if constexpr (Bytes == 2)
            visit(X555{});
        else if constexpr (Bytes == 3)
            visit(Bgr{});
        else
            visit(Bgra{});
        return;
    }
}

template <typename Visit>
void CPixelConverter::WithRule(bool& badIndex, Visit&& visit) const
{
    WithValueBytes(bytesPerPixel, [&](auto bytes) { WithBytes<bytes.value>(badIndex, visit); });
}
