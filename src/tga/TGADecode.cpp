#include "tga/TGA.h"

#include "file/FileIO.h"
#include "tga/Bands.h"
#include "tga/PacketStores.h"
#include "tga/PacketWalk.h"
#include "tga/PixelConverter.h"
#include "tga/TGAHeader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// The array row that holds a given row of the file.
CColor* RowOf(const TGAHeader& header, CColor* pixels, uint64_t fileRow)
{
    return pixels + static_cast<size_t>(PictureRow(fileRow, header.height, header.bottomUp)) * header.width;
}

// The pixels of one row a band's packets may be stored into next: from at,
// the next pixel to store, to end, in the same row.
struct RowSpan {
    CColor* at;
    CColor* end;
};

// The rows a band's packets are stored into, a span at a time: from the
// band's first pixel to the end of its row, then whole rows, the last up to
// the band's last pixel.
class CBandRows {
public:
    CBandRows(const TGAHeader& header, CColor* pixels, const PacketBand& band)
        : header(header), pixels(pixels), next(band.firstPixel), stop(band.endPixel)
    {
    }

    // The span after the one given last.
    RowSpan NextSpan()
    {
        const size_t width = header.width;
        const size_t column = static_cast<size_t>(next % width);
        CColor* const at = RowOf(header, pixels, next / width) + column;
        const size_t length = static_cast<size_t>(std::min<uint64_t>(width - column, stop - next));
        next += length;
        return RowSpan{at, at + length};
    }

private:
    const TGAHeader& header;
    CColor* pixels;
    // The file pixels of the next span and of the band's end.
    uint64_t next;
    uint64_t stop;
};

// Stores the packet whose values start at value exactly, into span and the
// spans after it as far as the packet reaches; returns what is left of the
// span it ends in.
template <typename Rule>
RowSpan StoreAcrossRows(const Rule& rule, CBandRows& rows, const uint8_t* value, TGAPacket packet, RowSpan span)
{
    for (size_t left = packet.pixels; left > 0;) {
        if (span.at == span.end)
            span = rows.NextSpan();
        const size_t piece = std::min<size_t>(left, static_cast<size_t>(span.end - span.at));
        StorePacketExactly(rule, value, packet.run, piece, span.at);
        span.at += piece;
        value += packet.run ? 0 : piece * Rule::kBytes;
        left -= piece;
    }
    return span;
}

// Decodes the packets of a band into their places in the picture, rows left
// to right. A packet that lies in its row, with a largest packet's bytes
// from its header on in the band, is stored with the spare stores and reads
// of StorePacket; the others, those that cross into the next row and the
// last few, exactly. A span ends at the band's last pixel too, so nothing is
// stored past it, where another thread may be storing.
//
// NOTE: the loop keeps its state, the rule too, in locals: a store into the
// row may alias any object, so state kept elsewhere would be reloaded after
// every packet.
template <typename Rule>
void DecodeBand(const Rule& given, const TGAHeader& header, CColor* pixels, const PacketBand& band)
{
    const Rule rule = given;
    const uint8_t* in = band.first;
    const uint8_t* const end = band.end;
    const uint8_t* const spareEnd = end - std::min<size_t>(static_cast<size_t>(end - in), kTGAMaxPacketBytes - 1);
    CBandRows rows(header, pixels, band);
    RowSpan span = rows.NextSpan();
    while (in < end) {
        const TGAPacket packet = ParsePacket(in[0], Rule::kBytes);
        const size_t writable = static_cast<size_t>(span.end - span.at);
        if (packet.pixels <= writable && in < spareEnd) {
            StorePacket(rule, in + 1, packet.run, packet.pixels, span.at, writable);
            span.at += packet.pixels;
        } else {
            span = StoreAcrossRows(rule, rows, in + 1, packet, span);
        }
        in += packet.bytes;
    }
}

}  // namespace

CColor* CTGA::Load(const char* path, int32_t& width, int32_t& height)
{
    FileHandle* handle = gFileIO.Open(path, "rb");
    // NOTE: the decoder seeks past the ID and the colour map, so a file it
    // cannot seek in (a FIFO) is refused before anything is read from it.
    gFileIO.Seek(handle, 0, SEEK_CUR);
    TGAHeader header;
    ReadHeader(handle, header);
    if (header.idLength != 0)
        gFileIO.Seek(handle, header.idLength, SEEK_CUR);
    const CColorArray colorMap = ReadColorMap(handle, header);
    CColorArray pixels = ReadPixels(handle, header, colorMap.Get());
    width = header.width;
    height = header.height;
    gFileIO.Close(handle);
    return pixels.Release();
}

CColorArray CTGA::ReadColorMap(FileHandle* handle, const TGAHeader& header)
{
    const int entryBytes = BytesPerValue(header.colorMapEntrySize);
    // At most 65535 entries of 32 bytes: the size fits 32 bits.
    const int32_t mapBytes = header.colorMapLength * entryBytes;
    // NOTE: the map is skipped by its size fields even when colorMapType
    // says there is none: writers disagree on that flag, but the bytes before
    // the pixels are always colorMapLength entries, and reading them as
    // pixels would shift the whole picture.
    if (KindOf(header.imageType) != TGAImageKind::ColorMapped) {
        gFileIO.Seek(handle, mapBytes, SEEK_CUR);
        return CColorArray();
    }

    CColorArray colorMap(header.colorMapLength);
    CColor* entries = colorMap.Get();
    if (entries == nullptr)
        Error(kTGAOutOfMemory, handle);
    // NOTE: an entry size the header test let through (only possible without
    // a declared map) occupies no bytes and leaves every entry opaque black.
    if (!IsAcceptedEntrySize(header.colorMapEntrySize)) {
        std::fill(entries, entries + header.colorMapLength, CColor());
        return colorMap;
    }
    // Entries are true-colour values: read them into the tail of the map and
    // expand them in place.
    uint8_t* tail = reinterpret_cast<uint8_t*>(entries) +
                    static_cast<size_t>(sizeof(CColor) - entryBytes) * header.colorMapLength;
    gFileIO.Read(handle, tail, mapBytes);
    // True-colour values select no entry of a map: nothing sets this.
    bool badIndex = false;
    CPixelConverter(TGAImageKind::TrueColor, entryBytes).Convert(tail, entries, header.colorMapLength, badIndex);
    return colorMap;
}

CColorArray CTGA::ReadPixels(FileHandle* handle, const TGAHeader& header, const CColor* colorMap)
{
    const int bpp = BytesPerValue(header.pixelDepth);
    // At most 65535 x 65535 pixels: the count and the byte sizes below need
    // 64 bits but no more.
    const uint64_t count = static_cast<uint64_t>(header.width) * header.height;

    // Refuse a file too short for what its header promises before making
    // room for the picture: raw data is count x bpp bytes, and a packet
    // stream needs at least 1 + bpp bytes for every 128 pixels.
    const uint64_t leastBytes = IsRunLength(header.imageType)
                                    ? (count + kTGAMaxPacketPixels - 1) / kTGAMaxPacketPixels * (1 + bpp)
                                    : count * bpp;
    gFileIO.Require(handle, leastBytes);

    // Every pixel is written below before anything reads it.
    CColorArray picture(count <= SIZE_MAX ? static_cast<size_t>(count) : SIZE_MAX);
    CColor* pixels = picture.Get();
    if (pixels == nullptr)
        Error(kTGAOutOfMemory, handle);

    const CPixelConverter converter(KindOf(header.imageType), bpp, colorMap, header.colorMapFirst,
                                    header.colorMapLength);
    const bool badIndex = IsRunLength(header.imageType) ? ReadRLE(handle, header, pixels, converter)
                                                         : ReadRaw(handle, header, pixels, converter);
    // NOTE: rows are stored in the file's order of pixels and mirrored here,
    // once every one is whole: a row may be split between two bands of
    // packets, which could not mirror it.
    if (header.rightToLeft) {
        const size_t width = header.width;
        RunInParts(header.height, count * sizeof(CColor), [&](size_t first, size_t end) {
            for (size_t row = first; row < end; ++row)
                std::reverse(pixels + row * width, pixels + (row + 1) * width);
        });
    }
    // Only now, with every pixel read, so that a file that is also truncated
    // is reported as truncated.
    if (badIndex)
        Error(kTGAWrongFormat, handle);
    return picture;
}

// Rows are read a band at a time, the bands of a round into the slots of a
// set, and converted into their places on the workers while the next round
// is read into the other set.
bool CTGA::ReadRaw(FileHandle* handle, const TGAHeader& header, CColor* pixels, const CPixelConverter& converter)
{
    const size_t rowBytes = static_cast<size_t>(header.width) * BytesPerValue(header.pixelDepth);
    if (rowBytes == 0 || header.height == 0)
        return false;
    const RowBands bands(rowBytes, header.height, SlotsFor(header.width, header.height));
    auto read = [&](size_t round) {
        for (size_t band = 0; band < bands.BandsIn(round); ++band) {
            const size_t bandRows = bands.BandEnd(round, band) - bands.BandFirst(round, band);
            gFileIO.Read(handle, bands.BandBytes(round, band), static_cast<int32_t>(bandRows * rowBytes));
        }
    };
    CBandResults<kBandSlots * kBandsPerSlot> results;
    auto convert = [&](size_t round, size_t band) {
        const uint8_t* source = bands.BandBytes(round, band);
        bool& badIndex = results.Of(round, band).badIndex;
        for (size_t fileRow = bands.BandFirst(round, band); fileRow < bands.BandEnd(round, band);
             ++fileRow, source += rowBytes)
            converter.Convert(source, RowOf(header, pixels, fileRow), header.width, badIndex);
    };
    RunRounds(RoundOrder::ReadThenWork, read, [&](size_t round) { return bands.BandsIn(round); }, convert);
    return results.AnyBadIndex();
}

// The walk reads each round and finds its packets on the calling thread;
// the bands of packets it finds are decoded on the workers meanwhile. A small
// picture, or one on one core, takes one slot, whose bands are decoded on
// the calling thread, or by a worker that an earlier, larger job started.
bool CTGA::ReadRLE(FileHandle* handle, const TGAHeader& header, CColor* pixels, const CPixelConverter& converter)
{
    const uint64_t total = static_cast<uint64_t>(header.width) * header.height;
    CPacketWalk walk(handle, BytesPerValue(header.pixelDepth), total,
                     SlotsFor(header.width, header.height));
    auto read = [&](size_t round) {
        if (!walk.Read(round))
            Error(kTGAWrongFormat, handle);
    };
    CBandResults<CPacketWalk::kMostBands> results;
    auto decode = [&](size_t round, size_t band) {
        converter.WithRule(results.Of(round, band).badIndex, [&](const auto& rule) {
            DecodeBand(rule, header, pixels, walk.Band(round, band));
        });
    };
    RunRounds(RoundOrder::ReadThenWork, read, [&](size_t round) { return walk.BandsIn(round); }, decode);
    return results.AnyBadIndex();
}
