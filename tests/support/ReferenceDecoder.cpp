#include "support/ReferenceDecoder.h"

namespace {

using Outcome = ReferenceDecode::Outcome;

// Reads a file's bytes in order. A read past the end fails; a skip past the
// end does not, as a seek does not, but leaves nothing to read.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data(data), size(size) {}

    bool U8(uint32_t& value)
    {
        if (position >= size)
            return false;
        value = data[position++];
        return true;
    }

    bool U16(uint32_t& value)
    {
        if (size < 2 || position > size - 2)
            return false;
        value = data[position] | uint32_t(data[position + 1]) << 8;
        position += 2;
        return true;
    }

    // A read of count bytes, all or nothing.
    bool Bytes(uint64_t count, std::vector<uint8_t>& out)
    {
        if (Left() < count)
            return false;
        out.assign(data + position, data + position + count);
        position += count;
        return true;
    }

    void Skip(uint64_t count) { position += count; }
    uint64_t Left() const { return position < size ? size - position : 0; }

private:
    const uint8_t* data;
    size_t size;
    uint64_t position = 0;
};

// A pixel value of bpp bytes as a little-endian integer.
uint32_t Value(const std::vector<uint8_t>& bytes, size_t at, int bpp)
{
    uint32_t v = 0;
    for (int k = 0; k < bpp; ++k)
        v |= uint32_t(bytes[at + k]) << (8 * k);
    return v;
}

CColor From555(uint32_t v)
{
    return CColor(uint8_t(((v >> 10) & 0x1F) << 3), uint8_t(((v >> 5) & 0x1F) << 3), uint8_t((v & 0x1F) << 3));
}

// A true-colour value of bpp bytes.
CColor TrueColour(uint32_t v, int bpp)
{
    switch (bpp) {
    case 2:
        return From555(v);
    case 3:
        return CColor(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
    case 4:
        return CColor(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(v >> 24));
    default:
        return CColor();
    }
}

CColor Grey(uint32_t v, int bpp)
{
    if (bpp == 2)  // grey, then alpha
        return CColor(uint8_t(v), uint8_t(v), uint8_t(v), uint8_t(v >> 8));
    const uint8_t g = uint8_t(v >> (8 * (bpp - 1)));
    return CColor(g, g, g);
}

ReferenceDecode Ended(Outcome outcome)
{
    ReferenceDecode result;
    result.outcome = outcome;
    return result;
}

}  // namespace

ReferenceDecode DecodeByTheRules(const uint8_t* file, size_t size)
{
    Reader in(file, size);
    uint32_t idLength, mapType, imageType, mapFirst, mapLength, entryBits, origin, width, height, depth, descriptor;

    // The header, field by field, each group tested as soon as it is read.
    if (!in.U8(idLength) || !in.U8(mapType))
        return Ended(Outcome::ReadError);
    if (mapType > 1)
        return Ended(Outcome::WrongFormat);
    if (!in.U8(imageType))
        return Ended(Outcome::ReadError);
    const uint32_t kind = imageType & ~8u;
    if (kind != 1 && kind != 2 && kind != 3)
        return Ended(Outcome::WrongFormat);
    if (!in.U16(mapFirst) || !in.U16(mapLength) || !in.U8(entryBits))
        return Ended(Outcome::ReadError);
    const bool entryAccepted = entryBits == 15 || entryBits == 16 || entryBits == 24 || entryBits == 32;
    if (mapType == 1 && mapLength != 0 && !entryAccepted)
        return Ended(Outcome::WrongFormat);
    if (!in.U16(origin) || !in.U16(origin) || !in.U16(width) || !in.U16(height) || !in.U8(depth))
        return Ended(Outcome::ReadError);
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32)
        return Ended(Outcome::WrongFormat);
    if (!in.U8(descriptor))
        return Ended(Outcome::ReadError);
    const uint32_t alphaBits = descriptor & 0x0F;
    if ((descriptor & 0xC0) != 0 || (alphaBits != 0 && alphaBits != 1 && alphaBits != 8))
        return Ended(Outcome::WrongFormat);
    if (kind == 1 && mapLength == 0)
        return Ended(Outcome::WrongFormat);
    const bool rightToLeft = (descriptor & 0x10) != 0;
    const bool bottomUp = (descriptor & 0x20) == 0;

    // The image ID, then the colour map: read for colour-mapped images,
    // skipped by its size for the others.
    in.Skip(idLength);
    const int entryBytes = int(entryBits + 7) / 8;
    std::vector<CColor> map;
    if (kind != 1) {
        in.Skip(uint64_t(mapLength) * entryBytes);
    } else {
        map.assign(mapLength, CColor());
        std::vector<uint8_t> entries;
        if (entryAccepted) {
            if (!in.Bytes(uint64_t(mapLength) * entryBytes, entries))
                return Ended(Outcome::ReadError);
            for (uint32_t i = 0; i < mapLength; ++i)
                map[i] = TrueColour(Value(entries, size_t(i) * entryBytes, entryBytes), entryBytes);
        }
    }

    // A file too short for its pixels is refused before they are read: raw
    // pixels take bpp bytes each, packets at least 1 + bpp for 128 pixels.
    const int bpp = int(depth + 7) / 8;
    const uint64_t count = uint64_t(width) * height;
    const bool packed = (imageType & 8) != 0;
    if (in.Left() < (packed ? (count + 127) / 128 * (1 + bpp) : count * bpp))
        return Ended(Outcome::ReadError);

    // The pixel values in file order.
    std::vector<uint8_t> values;
    if (!packed) {
        in.Bytes(count * bpp, values);
    } else {
        while (values.size() < count * bpp) {
            uint32_t h;
            if (!in.U8(h))
                return Ended(Outcome::ReadError);
            const uint64_t n = (h & 0x7F) + 1;
            if (values.size() / bpp + n > count)
                return Ended(Outcome::WrongFormat);
            std::vector<uint8_t> data;
            if (!in.Bytes((h & 0x80) ? bpp : n * bpp, data))
                return Ended(Outcome::ReadError);
            for (uint64_t k = 0; k < n; ++k) {
                const size_t from = (h & 0x80) ? 0 : k * bpp;
                values.insert(values.end(), data.begin() + from, data.begin() + from + bpp);
            }
        }
    }

    // Each value's colour, placed by the row and column order.
    ReferenceDecode result;
    result.outcome = Outcome::Decoded;
    result.width = int32_t(width);
    result.height = int32_t(height);
    result.pixels.assign(count, CColor());
    bool badIndex = false;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t v = Value(values, (size_t(y) * width + x) * bpp, bpp);
            CColor colour;
            if (kind == 1) {
                if (v < mapFirst || v - mapFirst >= mapLength)
                    badIndex = true;
                else
                    colour = map[v - mapFirst];
            } else if (kind == 3) {
                colour = Grey(v, bpp);
            } else {
                colour = TrueColour(v, bpp);
            }
            const uint32_t column = rightToLeft ? width - 1 - x : x;
            const uint32_t row = bottomUp ? height - 1 - y : y;
            result.pixels[size_t(row) * width + column] = colour;
        }
    }
    if (badIndex)
        return Ended(Outcome::WrongFormat);
    return result;
}
