#include "tga/PacketWalk.h"

#include "file/FileIO.h"
#include "tga/TGAHeader.h"

#include <algorithm>
#include <cassert>
#include <cstring>

CPacketWalk::CPacketWalk(FileHandle* handle, int valueBytes, uint64_t pixels, size_t slots)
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
        WithValueBytes(valueBytes, [&](auto size) { walked = Walk<size.value>(bands, bytes, held, bandBytes); });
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
// headers stores only a band's end, once a band's bytes are walked, and its
// one choice, a run or raw values, is made without a branch.
template <size_t bpp>
bool CPacketWalk::Walk(Round& round, const uint8_t* bytes, size_t held, size_t bandBytes)
{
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
    while (pixel < total && at < held) {
        const TGAPacket packet = ParsePacket(bytes[at], bpp);
        if (packet.pixels > total - pixel)
            return false;
        if (packet.bytes > held - at)
            break;
        at += packet.bytes;
        pixel += packet.pixels;
        if (at - bandFirst >= bandBytes)
            endBand();
    }
    if (pixel != bandPixel)
        endBand();
    position = pixel;
    // NOTE: the file ends before a header or inside a packet: it lacks at
    // least a byte, reported only after that packet's header has been
    // checked, as on one thread.
    if (position < total && left == 0)
        gFileIO.Require(handle, 1);
    carried = bytes + at;
    carriedBytes = held - at;
    return true;
}
