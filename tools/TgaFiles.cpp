/*
 * Builds TGA files in memory, byte by byte, and moves whole files to and from disk. A file takes
 * one of two paths: a picture is encoded value by value and row by row for a chosen variant, or
 * patterned bytes are packed without regard to colours or rows. Both end in TgaFile, which puts
 * the 18 header bytes in front of a body laid out as image ID, colour map, pixel data. Nothing
 * checks the header fields against the body, so whoever fills them must keep lengths, depths and
 * sizes in step. SeedFiles gathers the results of both paths, with a few files written out by
 * hand.
 */
#include "TgaFiles.h"

#include "Pictures.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

// Replaces whatever the file held. The folder must exist already, since the stream creates only
// the file.
void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened gives an empty result, just as an empty file does; FileExists tells
// the two apart.
Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True for a folder as well, since stat succeeds on anything the path names.
bool FileExists(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

Bytes ColorBytes(const CColor* colours, size_t count)
{
    const auto* first = reinterpret_cast<const uint8_t*>(colours);
    return Bytes(first, first + count * sizeof(CColor));
}

TgaHeaderFields ImageFields(uint8_t type, uint8_t depth, uint16_t width, uint16_t height, uint8_t descriptor)
{
    TgaHeaderFields f;
    f.imageType = type;
    f.pixelDepth = depth;
    f.width = width;
    f.height = height;
    f.descriptor = descriptor;
    return f;
}

// Fields are written one byte at a time, low byte first, so neither struct padding nor the
// machine's byte order reaches the file: a width of 480 (0x01E0) becomes E0 01. The four zeros are
// the image origin.
Bytes HeaderBytes(const TgaHeaderFields& f)
{
    auto lo = [](uint16_t v) { return static_cast<uint8_t>(v); };
    auto hi = [](uint16_t v) { return static_cast<uint8_t>(v >> 8); };
    return {f.idLength,           f.colorMapType,       f.imageType,         lo(f.colorMapFirst), hi(f.colorMapFirst),
            lo(f.colorMapLength), hi(f.colorMapLength), f.colorMapEntrySize, 0, 0, 0, 0,
            lo(f.width),          hi(f.width),          lo(f.height),        hi(f.height),        f.pixelDepth,
            f.descriptor};
}

Bytes TgaFile(const TgaHeaderFields& fields, const Bytes& body)
{
    const Bytes header = HeaderBytes(fields);
    Bytes file(header.size() + body.size());
    std::copy(header.begin(), header.end(), file.begin());
    std::copy(body.begin(), body.end(), file.begin() + static_cast<std::ptrdiff_t>(header.size()));
    return file;
}

// The names become part of the file names in SeedFiles, so they must stay unique or one seed would
// overwrite another on disk.
const std::vector<TgaVariant> kTgaVariants = {
    {"grey8", 3, 8, false},         {"grey8_rle", 11, 8, false},   {"grey16", 3, 16, false},
    {"grey32_rle", 11, 32, false},  {"mapped8", 1, 8, false},      {"mapped8_rle", 9, 8, false},
    {"rgb8", 2, 8, false},          {"rgb16", 2, 16, false},       {"rgb16_rle", 10, 16, false},
    {"rgb24", 2, 24, false},        {"rgb24_rle", 10, 24, false},  {"rgb32", 2, 32, false},
    {"rgb32_rle", 10, 32, false},   {"rgb24_top", 2, 24, true},    {"rgb24_rle_top", 10, 24, true},
    {"rgb32_top", 2, 32, true},     {"rgb32_rle_top", 10, 32, true},
};

namespace {

// Packs the top 3 bits of red, 3 of green and 2 of blue as rrrgggbb: (250, 200, 40) gives 0xE0 |
// 0x18 | 0 = 0xF8. The colour map in VariantFile must use the same bit layout, or indices would
// select other colours.
constexpr uint8_t PaletteIndex(CColor c)
{
    return static_cast<uint8_t>((c.r & 0xE0) | ((c.g & 0xE0) >> 3) | (c.b >> 6));
}

// The bytes of one pixel value of the variant, at out (depth / 8 bytes).
void PixelValue(const TgaVariant& v, CColor c, uint8_t* out)
{
    const int bpp = (v.depth + 7) / 8;
    // Dropping the run-length bit (8) lets packed and raw variants share the same value encoding.
    const int kind = v.imageType & 7;
    if (kind == 1 || (kind == 2 && bpp == 1)) {
        out[0] = PaletteIndex(c);
    } else if (kind == 3) {
        const uint8_t grey = static_cast<uint8_t>((c.r + c.g + c.b) / 3);
        std::memset(out, grey, static_cast<size_t>(bpp));
        if (bpp == 2)
            out[1] = c.a;
    } else if (bpp == 2) {
        // Five bits a channel with red highest and the top bit left 0: (250, 200, 40) becomes 31,
        // 25, 5, so 0x7F25, stored as 25 7F.
        const uint16_t value = static_cast<uint16_t>((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3));
        out[0] = static_cast<uint8_t>(value);
        out[1] = static_cast<uint8_t>(value >> 8);
    } else {
        const uint8_t bgra[4] = {c.b, c.g, c.r, c.a};
        // Alpha comes last, so copying only 3 bytes for 24-bit pixels leaves it out.
        std::memcpy(out, bgra, static_cast<size_t>(bpp));
    }
}

// One row of values as packets: runs for two or more equal values, raw
// packets for the rest, each at most 128.
void PackRow(const uint8_t* row, int32_t width, int bpp, Bytes& out)
{
    auto same = [&](int32_t a, int32_t b) { return std::memcmp(row + a * bpp, row + b * bpp, size_t(bpp)) == 0; };
    for (int32_t x = 0; x < width;) {
        int32_t run = 1;
        while (x + run < width && run < 128 && same(x, x + run))
            ++run;
        if (run >= 2) {
            // The low 7 bits hold the count less one, which is why a packet ends at 128 values:
            // 130 equal values become FF and 81, each followed by the value once.
            out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
            out.insert(out.end(), row + x * bpp, row + (x + 1) * bpp);
            x += run;
            continue;
        }
        int32_t raw = 1;
        // Stops before a value that equals its successor, so that the pair starts a run of its
        // own. A A A B C C packs as 82 A, 00 B, 81 C.
        while (x + raw < width && raw < 128 && !(x + raw + 1 < width && same(x + raw, x + raw + 1)))
            ++raw;
        out.push_back(static_cast<uint8_t>(raw - 1));
        out.insert(out.end(), row + x * bpp, row + (x + raw) * bpp);
        x += raw;
    }
}

}  // namespace

// Width and height must fit in 16 bits, as the header stores them so. The pixels are only read.
Bytes VariantFile(const TgaVariant& v, const CColor* pixels, int32_t width, int32_t height)
{
    const bool mapped = (v.imageType & 7) == 1;
    TgaHeaderFields f;
    f.imageType = v.imageType;
    f.pixelDepth = v.depth;
    f.width = static_cast<uint16_t>(width);
    f.height = static_cast<uint16_t>(height);
    // Bit 0x20 marks the top row as first; the low bits give the number of alpha bits, 8 at 32
    // bits a pixel. A top-down 32-bit file gets 0x28.
    f.descriptor = static_cast<uint8_t>((v.topDown ? 0x20 : 0) | (v.depth == 32 ? 8 : 0));
    Bytes body;
    if (mapped) {
        // 256 entries selected by index bits rrrgggbb, the first by 0.
        f.colorMapType = 1;
        f.colorMapLength = 256;
        f.colorMapEntrySize = 24;
        // Undoes PaletteIndex, with entries stored blue, green, red: index 0xF8 gives 0, 192, 224,
        // so (250, 200, 40) reads back as (224, 192, 0).
        for (int i = 0; i < 256; ++i)
            body.insert(body.end(), {static_cast<uint8_t>((i & 3) << 6), static_cast<uint8_t>((i >> 2 & 7) << 5),
                                     static_cast<uint8_t>((i >> 5) << 5)});
    }
    const int bpp = (v.depth + 7) / 8;
    Bytes row(static_cast<size_t>(width) * bpp);
    for (int32_t fileRow = 0; fileRow < height; ++fileRow) {
        // The picture has its top row first, so a bottom-up file takes its rows from the last one
        // back.
        const int32_t y = v.topDown ? fileRow : height - 1 - fileRow;
        for (int32_t x = 0; x < width; ++x)
            PixelValue(v, pixels[static_cast<size_t>(y) * width + x], &row[static_cast<size_t>(x) * bpp]);
        // Packing one row per call is what keeps packets from crossing into the next row.
        if (v.imageType & 8)
            PackRow(row.data(), width, bpp, body);
        else
            body.insert(body.end(), row.begin(), row.end());
    }
    return TgaFile(f, body);
}

Bytes PackAcrossRows(const Bytes& values, size_t bpp)
{
    Bytes out;
    const size_t count = values.size() / bpp;
    for (size_t i = 0; i < count;) {
        // Starting from 0, the lengths go 1, 2, 1, 2, and the kind changes every 3 values, so the
        // headers go 00, 01, 80, 81 and repeat. Rows play no part: at width 4, the packet starting
        // at value 7 also holds value 8, the first of the third row.
        const size_t n = std::min<size_t>(count - i, 1 + i % 3);
        const bool run = (i / 3) % 2 == 1;
        out.push_back(static_cast<uint8_t>((run ? 0x80 : 0) | (n - 1)));
        // A run stores only its first value, and i still moves on by n, so the values it skips
        // never reach the output and the decoded picture differs from the input there.
        const size_t taken = run ? 1 : n;
        out.insert(out.end(), values.begin() + long(i * bpp), values.begin() + long((i + taken) * bpp));
        i += n;
    }
    return out;
}

Bytes ValueBytes(size_t count, size_t bpp, uint8_t seed)
{
    Bytes values(count * bpp);
    // Sums wrap at 256. Multiplying by 37 alone would repeat every 256 bytes; adding i >> 3 shifts
    // the pattern.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<uint8_t>(seed + i * 37 + (i >> 3));
    return values;
}

Bytes TgaSeed::File() const
{
    Bytes body = id;
    body.insert(body.end(), map.begin(), map.end());
    body.insert(body.end(), pixels.begin(), pixels.end());
    return TgaFile(fields, body);
}

// The offset of the first pixel byte in File(): 18 + 3 = 21 for a seed with a 3-byte ID and no
// map. It counts the bytes held, not the lengths the fields declare.
size_t TgaSeed::HeadBytes() const
{
    return HeaderBytes(fields).size() + id.size() + map.size();
}

namespace {

TgaSeed MakeSeed(const std::string& name, uint8_t type, uint8_t depth, uint16_t width, uint16_t height,
                 uint8_t descriptor)
{
    TgaSeed s;
    s.name = name;
    s.fields = ImageFields(type, depth, width, height, descriptor);
    const size_t bpp = (depth + 7) / 8;
    // The type doubles as the seed, so images of different types start from different bytes.
    const Bytes values = ValueBytes(size_t(width) * height, bpp, type);
    s.pixels = (type & 8) ? PackAcrossRows(values, bpp) : values;
    return s;
}

}  // namespace

std::vector<TgaSeed> HandMadeSeeds()
{
    std::vector<TgaSeed> seeds;
    TgaSeed rgb24 = MakeSeed("raw 24 with an ID", 2, 24, 5, 4, 0x00);
    rgb24.fields.idLength = 3;
    rgb24.id = {'i', 'd', '!'};
    seeds.push_back(rgb24);
    seeds.push_back(MakeSeed("rle 32 top down", 10, 32, 6, 3, 0x28));
    TgaSeed mapped = MakeSeed("rle mapped, 16-bit entries, right to left", 9, 8, 4, 3, 0x10);
    mapped.fields.colorMapType = 1;
    mapped.fields.colorMapLength = 4;
    mapped.fields.colorMapEntrySize = 16;
    // Four entries of 2 bytes, matching the length and entry size set above.
    mapped.map = ValueBytes(4, 2, 9);
    for (uint8_t& v : mapped.pixels)
        v &= 0x83;  // packet headers of 1 to 4 pixels, indices 0 to 3
    seeds.push_back(mapped);
    seeds.push_back(MakeSeed("grey 16 top down", 3, 16, 4, 4, 0x20));
    seeds.push_back(MakeSeed("rle 16 crossing rows", 10, 16, 7, 2, 0x30));
    return seeds;
}

std::vector<NamedFile> SeedFiles()
{
    std::vector<NamedFile> files;
    const int sizes[][2] = {{1, 1}, {7, 3}, {19, 11}};
    for (const auto& size : sizes) {
        for (const PictureKind kind : {PictureKind::Photo, PictureKind::Flat}) {
            const CColorArray pixels = DrawPicture(kind, size[0], size[1]);
            for (const TgaVariant& v : kTgaVariants) {
                const std::string name = std::string(v.name) + "_" + std::to_string(size[0]) + "x" +
                                         std::to_string(size[1]) + (kind == PictureKind::Photo ? "_photo" : "_flat");
                const Bytes file = VariantFile(v, pixels.Get(), size[0], size[1]);
                files.push_back({name, file});
                // The same bytes read in each other row and column order (the
                // descriptor's bits 4 and 5), at the one size where every
                // order gives another picture and costs little.
                if (size[0] != 7)
                    continue;
                for (const uint8_t order : {0x10, 0x20, 0x30}) {
                    Bytes reordered = file;
                    // Byte 17 is the descriptor. XOR flips the order bits from whatever the
                    // variant has, so a top-down file (0x20) becomes 0x30, 0x00 and 0x10, and each
                    // variant ends up in all four orders.
                    reordered[17] ^= order;
                    files.push_back({name + "_order" + std::to_string(order >> 4), reordered});
                }
            }
        }
    }
    int k = 0;
    // Files are numbered by position, so reordering the seeds renames them.
    for (const TgaSeed& seed : HandMadeSeeds())
        files.push_back({"hand_made_" + std::to_string(k++), seed.File()});

    TgaHeaderFields foreignMap;  // a true-colour file with a map, an ID and right-to-left rows
    foreignMap.idLength = 3;
    foreignMap.colorMapType = 1;
    foreignMap.colorMapLength = 2;
    foreignMap.colorMapEntrySize = 24;
    foreignMap.width = 2;
    foreignMap.height = 1;
    foreignMap.descriptor = 0x10;
    // The body is 3 ID bytes, two 3-byte map entries and two 3-byte pixels. The pixels hold their
    // own colours, so a reader has to step over the map to find them.
    files.push_back({"id_foreign_map_rtl", TgaFile(foreignMap, {'a', 'b', 'c', 1, 2, 3, 4, 5, 6, 9, 8, 7, 6, 5, 4})});

    TgaHeaderFields mapped16;  // 16-bit entries, the first selected by 2
    mapped16.colorMapType = 1;
    mapped16.imageType = 1;
    mapped16.colorMapFirst = 2;
    mapped16.colorMapLength = 2;
    mapped16.colorMapEntrySize = 16;
    mapped16.width = 2;
    mapped16.height = 2;
    mapped16.pixelDepth = 8;
    mapped16.descriptor = 0x20;
    // The entries are 0x001F, full blue, and 0x83E0, full green with the top bit set. Index 2
    // selects the first, so the rows are blue, green and then green, blue.
    files.push_back({"mapped16_entries", TgaFile(mapped16, {0x1F, 0x00, 0xE0, 0x83, 2, 3, 3, 2})});

    TgaHeaderFields index16;  // 16-bit indices, run-length encoded
    index16.colorMapType = 1;
    index16.imageType = 9;
    index16.colorMapFirst = 256;
    index16.colorMapLength = 2;
    index16.colorMapEntrySize = 32;
    index16.width = 3;
    index16.height = 1;
    index16.pixelDepth = 16;
    index16.descriptor = 0x08;
    // 0x82 is a run of 3, the whole row, of index 0x0101 = 257. Less the first index, 256, that
    // selects the second entry: 5, 6, 7, 8.
    files.push_back({"mapped_index16_rle", TgaFile(index16, {1, 2, 3, 4, 5, 6, 7, 8, 0x82, 1, 1})});
    return files;
}
