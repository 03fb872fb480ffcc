#include "tga/PacketWalk.h"

#include "file/FileIO.h"
#include "tga/TGAHeader.h"

#include <algorithm>
#include <cassert>
#include <cstring>

CPacketWalk::CPacketWalk(FileHandle* handle, size_t valueBytes, uint64_t pixels, size_t slots)
    : handle(handle), valueBytes(valueBytes), total(pixels), slots(slots), left(gFileIO.Remaining(handle))
{
}

bool CPacketWalk::Read(size_t round)
{
    Round& bands = rounds[SetOf(round)];
    bands.count = 0;
    const size_t bandBytes = slotBytes / BandsPerSlot(slots, slotBytes, kTGAMaxPacketBytes);
    for (size_t slot = 0; slot < slots && position < total; ++slot) {
        uint8_t* const bytes = BandSlot(SetOf(round), slot);
        const size_t held = Fill(bytes);
        bool walked = false;
        switch (valueBytes) {
        case 1:
            walked = Walk<1>(bands, bytes, held, bandBytes);
            break;
        case 2:
            walked = Walk<2>(bands, bytes, held, bandBytes);
            break;
        case 3:
            walked = Walk<3>(bands, bytes, held, bandBytes);
            break;
        default:
            walked = Walk<4>(bands, bytes, held, bandBytes);
            break;
        }
        if (!walked)
            return false;
    }
    slotBytes = std::min(2 * slotBytes, kBandSlotBytes);
    return true;
}

size_t CPacketWalk::Fill(uint8_t* bytes)
{
    if (carriedBytes > 0)
        std::memmove(bytes, carried, carriedBytes);
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(slotBytes - carriedBytes, left));
    gFileIO.Read(handle, bytes + carriedBytes, static_cast<int32_t>(wanted));
    left -= wanted;
    return carriedBytes + wanted;
}

// NOTE: the walk keeps its place in locals, so that the loop over the
// headers stores nothing and its one choice, a run or raw values, is made
// without a branch; and a packet is checked in full only from sure on, the
// first byte where one might break a rule, so that the others cost a
// comparison.
template <size_t bpp>
bool CPacketWalk::Walk(Round& round, const uint8_t* bytes, size_t held, size_t bandBytes)
{
    // Packets that start before whole lie in the slot whole.
    const size_t whole = held > kTGAMaxPacketBytes ? held - kTGAMaxPacketBytes : 0;
    size_t at = 0;
    uint64_t pixel = position;
    size_t bandFirst = 0;
    uint64_t bandPixel = pixel;
    auto endBand = [&] {
        assert(round.count < kMostBands);
        round.bands[round.count++] = PacketBand{bytes + bandFirst, bytes + at, bandPixel, pixel};
        bandFirst = at;
        bandPixel = pixel;
    };
    // What the stream lacks if the file ends with the slot: a header, or the
    // rest of the packet the slot ends inside.
    size_t missing = 1;
    for (size_t sure = 0;;) {
        if (at >= sure) {
            if (at - bandFirst >= bandBytes)
                endBand();
            if (pixel == total || at == held)
                break;
            const TGAPacket packet = ParsePacket(bytes[at], bpp);
            if (packet.pixels > total - pixel)
                return false;
            if (packet.bytes > held - at) {
                missing = packet.bytes - (held - at);
                break;
            }
            // Each packet takes at least 1 + bpp bytes and covers at most
            // 128 pixels: those that start in the next safe bytes end by the
            // last pixel.
            const uint64_t packetsLeft = (total - pixel) / kTGAMaxPacketPixels;
            const uint64_t safe = packetsLeft > 1 ? (packetsLeft - 1) * (1 + bpp) : 0;
            sure = static_cast<size_t>(std::min<uint64_t>({bandFirst + bandBytes, whole, at + safe}));
        }
        const TGAPacket packet = ParsePacket(bytes[at], bpp);
        at += packet.bytes;
        pixel += packet.pixels;
    }
    if (pixel != bandPixel)
        endBand();
    position = pixel;
    // NOTE: reported only after the header of a cut packet has been checked,
    // as on one thread.
    if (position < total && left == 0)
        gFileIO.Require(handle, missing);
    carried = bytes + at;
    carriedBytes = held - at;
    return true;
}
