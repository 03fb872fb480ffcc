#include "tga/TGA.h"

#include "core/Simd.h"
#include "file/FileIO.h"
#include "tga/Bands.h"
#include "tga/PixelConverter.h"
#include "tga/ShortPackets.h"
#include "tga/TGAHeader.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>

namespace {

// The largest packet: a header and 128 values of 4 bytes.
constexpr size_t kMaxPacketBytes = 1 + kTGAMaxPacketPixels * 4;

// The array row that holds a given row of the file.
CColor* RowOf(const TGAHeader& header, CColor* pixels, uint32_t fileRow)
{
    const uint32_t row = header.bottomUp ? header.height - 1u - fileRow : fileRow;
    return pixels + static_cast<size_t>(row) * header.width;
}

// Stores count copies of colour from first, where room colours from first
// may be written. A short run with room to spare is stored as a fixed number
// of stores (vector stores where there are vectors); the colours written
// past count are left for the packets that follow in the same row to
// overwrite.
void FillRun(CColor* first, size_t count, CColor colour, size_t room)
{
    if (count <= kShortPacket && room >= kShortPacket) {
#if TGA_SSE2
        int32_t lane;
        std::memcpy(&lane, &colour, sizeof lane);
        const __m128i lanes = _mm_set1_epi32(lane);
        for (size_t k = 0; k < kShortPacket; k += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(first + k), lanes);
#else
        for (size_t k = 0; k < kShortPacket; ++k)
            first[k] = colour;
#endif
        return;
    }
    std::fill(first, first + count, colour);
}

// Stores the count colours of one packet (the run's value, or the raw values
// at bytes) at out, where room colours may be written.
template <typename Values>
void StorePacket(const Values& values, const uint8_t* bytes, bool run, size_t count, CColor* out, size_t room)
{
    if constexpr (kHasShortPackets<Values>) {
        if (count <= kShortPacket && room >= kShortPacket)
            return ExpandShortPacket(values, bytes, run, out);
        if constexpr (Values::kBytes <= 2) {
            if (!run)
                return ExpandRawPacket(values, bytes, out, count, room);
        }
    }
    if (!run)
        return PixelRules::ConvertRange(values, bytes, out, count);
    FillRun(out, count, values(bytes), room);
}

// Decodes packets from in straight into the row from out, until the row is
// full, a packet would leave it, or in reaches inLimit (there must be a
// largest packet's bytes from any in before inLimit); in and out are left
// where decoding stopped.
//
// NOTE: the loop keeps its state in locals. A store into the row may alias
// any object, so state kept in members would be reloaded after every packet.
template <typename Values>
void DecodeInRow(const Values& rule, const uint8_t*& inOut, const uint8_t* inLimit, CColor*& outOut, CColor* rowEnd)
{
    constexpr size_t bpp = Values::kBytes;
    static_assert(!kHasShortPackets<Values> || 1 + kShortPacket * bpp <= kMaxPacketBytes,
                  "a short packet's expander reads past its packet, within the bytes guaranteed");
    static_assert(!kHasShortPackets<Values> || bpp > 2 ||
                      1 + (kTGAMaxPacketPixels + kShortPacket) * bpp <= kMaxPacketBytes,
                  "a raw packet's expander reads past its packet, within the bytes guaranteed");
    const Values values = rule;
    const uint8_t* in = inOut;
    CColor* out = outOut;
    // A full row leaves no room for any packet, which ends the loop too.
    while (in < inLimit) {
        const size_t count = PacketPixels(in[0]);
        const size_t room = static_cast<size_t>(rowEnd - out);
        if (count > room)
            break;
        StorePacket(values, in + 1, IsRunPacket(in[0]), count, out, room);
        in += 1 + PacketValueBytes(in[0], bpp);
        out += count;
    }
    inOut = in;
    outOut = out;
}

// Decodes the packets from in to end, every one of them whole, into the
// picture from file pixel position to stop, where they end. Rows are stored
// left to right. Nothing is stored at or past stop, which another thread
// may be filling: the last packets, within a largest packet's bytes of end,
// take the exact path, and the room of the packets before them ends at stop
// too, so that no short packet's spare stores leave the band.
template <typename Values>
void DecodeBand(const Values& values, const TGAHeader& header, CColor* pixels, const uint8_t* in,
                const uint8_t* end, uint64_t position, uint64_t stop)
{
    constexpr size_t bpp = Values::kBytes;
    const size_t width = header.width;
    // The place of file pixel position, and how many pixels of its row the
    // band holds from there.
    auto place = [&](size_t& room) {
        const size_t column = static_cast<size_t>(position % width);
        room = static_cast<size_t>(std::min<uint64_t>(width - column, stop - position));
        return RowOf(header, pixels, static_cast<uint32_t>(position / width)) + column;
    };
    while (position < stop) {
        if (static_cast<size_t>(end - in) >= kMaxPacketBytes) {
            size_t room = 0;
            CColor* const first = place(room);
            CColor* out = first;
            DecodeInRow(values, in, end - kMaxPacketBytes + 1, out, first + room);
            position += static_cast<size_t>(out - first);
            if (out != first)
                continue;
        }
        // A packet that crosses into the next row, or one of the last few,
        // stored a row's piece at a time.
        const uint8_t packet = in[0];
        const bool run = IsRunPacket(packet);
        const uint8_t* value = in + 1;
        in += 1 + PacketValueBytes(packet, bpp);
        for (size_t left = PacketPixels(packet); left > 0;) {
            size_t room = 0;
            CColor* const first = place(room);
            const size_t piece = std::min(left, room);
            if (run) {
                std::fill(first, first + piece, values(value));
            } else {
                PixelRules::ConvertRange(values, value, first, piece);
                value += piece * bpp;
            }
            left -= piece;
            position += piece;
        }
    }
}

// Passes over the packets from bytes + at, at most up to stop, while even
// the largest packet from position would end by the last pixel, total,
// adding up their bytes into at and their pixels into position; every
// packet it may start must lie whole within the bytes. Returns whether it
// passed any.
//
// NOTE: finding where the packets start is the one part of a band's work
// that runs in the stream's order, on one thread: the bytes a value takes
// are constants here, so that each packet costs a load and a few additions.
template <size_t bpp>
bool PassPackets(const uint8_t* bytes, size_t stop, size_t& at, uint64_t& position, uint64_t total)
{
    const size_t from = at;
    size_t here = at;
    uint64_t pixels = position;
    while (here < stop && pixels + kTGAMaxPacketPixels <= total) {
        const uint8_t header = bytes[here];
        here += 1 + PacketValueBytes(header, bpp);
        pixels += PacketPixels(header);
    }
    at = here;
    position = pixels;
    return here != from;
}

// One band of a run-length stream: whole packets in a slot, and the file
// pixels they cover.
struct PacketBand {
    size_t slot;
    size_t firstByte;
    size_t endByte;
    uint64_t firstPixel;
    uint64_t endPixel;
};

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
    CPixelConverter(TGAImageKind::TrueColor, entryBytes).Convert(tail, entries, header.colorMapLength);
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

    CPixelConverter converter(KindOf(header.imageType), bpp, colorMap, header.colorMapFirst, header.colorMapLength);
    if (IsRunLength(header.imageType)) {
        ReadRLE(handle, header, pixels, converter);
    } else {
        ReadRaw(handle, header, pixels, converter);
    }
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
    if (converter.SawBadIndex())
        Error(kTGAWrongFormat, handle);
    return picture;
}

// Rows are read a band at a time, a band into each slot of a round, and the
// round's bands are converted into their places on the workers while the
// next round is read into the other set of slots.
void CTGA::ReadRaw(FileHandle* handle, const TGAHeader& header, CColor* pixels, CPixelConverter& converter)
{
    const size_t rowBytes = static_cast<size_t>(header.width) * BytesPerValue(header.pixelDepth);
    if (rowBytes == 0 || header.height == 0)
        return;
    const RowBands bands(rowBytes, header.height, SlotsFor(header.width, header.height));
    auto read = [&](size_t round) {
        for (size_t band = 0; band < bands.BandsIn(round); ++band) {
            const size_t bandRows = bands.BandEnd(round, band) - bands.BandFirst(round, band);
            gFileIO.Read(handle, BandSlot(SetOf(round), band), static_cast<int32_t>(bandRows * rowBytes));
        }
    };
    // Each band converts with a copy of the converter; any that sees a bad
    // index says so here.
    std::atomic<bool> sawBadIndex{false};
    auto convert = [&](size_t round, size_t band) {
        const uint8_t* source = BandSlot(SetOf(round), band);
        CPixelConverter rule = converter;
        for (size_t fileRow = bands.BandFirst(round, band); fileRow < bands.BandEnd(round, band);
             ++fileRow, source += rowBytes)
            rule.Convert(source, RowOf(header, pixels, static_cast<uint32_t>(fileRow)), header.width);
        if (rule.SawBadIndex())
            sawBadIndex = true;
    };
    RunRounds(RoundOrder::ReadThenWork, read, [&](size_t round) { return bands.BandsIn(round); }, convert);
    if (sawBadIndex)
        converter.NoteBadIndex();
}

// A round reads the stream into the slots of a set and finds its packets,
// checking each as the one-thread decoder does, in the stream's order: a
// packet that passes the last pixel is the wrong format, one the file ends
// inside is a failed read. The packets found are decoded into their places
// on the workers, a few bands of them in each slot, while the next round is
// read into the other set. A packet the slot ends inside moves to the start
// of the next slot. A small picture, or one on one core, takes one slot, and
// its bands are decoded on the calling thread.
void CTGA::ReadRLE(FileHandle* handle, const TGAHeader& header, CColor* pixels, CPixelConverter& converter)
{
    constexpr size_t kBandsPerSlot = 4;
    // NOTE: the first round is walked before any worker has a band, so
    // rounds start small and grow to whole slots.
    constexpr size_t kFirstSlotBytes = kBandSlotBytes / 16;
    size_t slotBytes = kFirstSlotBytes;
    const size_t bpp = static_cast<size_t>(BytesPerValue(header.pixelDepth));
    const uint64_t total = static_cast<uint64_t>(header.width) * header.height;
    const size_t slots = SlotsFor(header.width, header.height);
    uint64_t left = gFileIO.Remaining(handle);
    uint64_t position = 0;
    // The bytes of a cut packet, at the end of the slot read last.
    const uint8_t* carried = nullptr;
    size_t carriedBytes = 0;
    // NOTE: a band ends once it holds slotBytes / kBandsPerSlot bytes, and
    // the last of a slot at the slot's end, so a slot makes at most
    // kBandsPerSlot + 1; more would overrun the table, which ends the process.
    struct Round {
        size_t bandCount = 0;
        PacketBand bands[kBandSlots * (kBandsPerSlot + 1)];
    };
    Round rounds[kBandSets];
    auto read = [&](size_t roundIndex) {
        const size_t set = SetOf(roundIndex);
        Round& round = rounds[set];
        round.bandCount = 0;
        for (size_t slot = 0; slot < slots && position < total; ++slot) {
            uint8_t* const bytes = BandSlot(set, slot);
            if (carriedBytes > 0)
                std::memmove(bytes, carried, carriedBytes);
            const size_t wanted = static_cast<size_t>(std::min<uint64_t>(slotBytes - carriedBytes, left));
            gFileIO.Read(handle, bytes + carriedBytes, static_cast<int32_t>(wanted));
            left -= wanted;
            const size_t held = carriedBytes + wanted;
            size_t at = 0;
            PacketBand band{slot, 0, 0, position, position};
            // NOTE: the file ends before a packet's header, or inside the
            // packet: a read of its missing bytes into here reports it, after
            // its header has been checked, as on one thread.
            uint8_t missing[kMaxPacketBytes];
            // Packets that start before wholeEnd lie in the slot whole.
            const size_t wholeEnd = held > kMaxPacketBytes ? held - kMaxPacketBytes : 0;
            // Ends the band at the packets passed so far; the next begins there.
            auto endBand = [&] {
                band.endByte = at;
                band.endPixel = position;
                if (round.bandCount == std::size(round.bands))
                    std::abort();
                round.bands[round.bandCount++] = band;
                band = PacketBand{slot, at, at, position, position};
            };
            while (position < total) {
                const size_t bandEnd = band.firstByte + slotBytes / kBandsPerSlot;
                bool passed = false;
                converter.WithValues([&](const auto& values) {
                    constexpr size_t kBytes = std::decay_t<decltype(values)>::kBytes;
                    passed = PassPackets<kBytes>(bytes, std::min(bandEnd, wholeEnd), at, position, total);
                });
                if (!passed) {
                    // A packet near the slot's end or the last pixel.
                    if (at == held) {
                        if (left == 0)
                            gFileIO.Read(handle, missing, 1);
                        break;
                    }
                    const size_t count = PacketPixels(bytes[at]);
                    if (position + count > total)
                        Error(kTGAWrongFormat, handle);
                    const size_t length = 1 + PacketValueBytes(bytes[at], bpp);
                    if (at + length > held) {
                        if (left == 0)
                            gFileIO.Read(handle, missing, static_cast<int32_t>(at + length - held));
                        break;
                    }
                    at += length;
                    position += count;
                }
                if (at >= bandEnd)
                    endBand();
            }
            if (band.endPixel != position)
                endBand();
            carried = bytes + at;
            carriedBytes = held - at;
        }
        slotBytes = std::min(2 * slotBytes, kBandSlotBytes);
    };
    // Each band decodes with a copy of the converter; any that sees a bad
    // index says so here.
    std::atomic<bool> sawBadIndex{false};
    auto decode = [&](size_t round, size_t k) {
        const PacketBand& band = rounds[SetOf(round)].bands[k];
        const uint8_t* bytes = BandSlot(SetOf(round), band.slot);
        CPixelConverter rule = converter;
        rule.WithValues([&](const auto& values) {
            DecodeBand(values, header, pixels, bytes + band.firstByte, bytes + band.endByte, band.firstPixel,
                       band.endPixel);
        });
        if (rule.SawBadIndex())
            sawBadIndex = true;
    };
    RunRounds(RoundOrder::ReadThenWork, read, [&](size_t round) { return rounds[SetOf(round)].bandCount; }, decode);
    if (sawBadIndex)
        converter.NoteBadIndex();
}
