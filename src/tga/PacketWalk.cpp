#include "tga/PacketWalk.h"

#include "file/FileIO.h"

#include <algorithm>
#include <cassert>
#include <cstring>

CPacketWalk::CPacketWalk(FileHandle* handle, int valueBytes, uint64_t pixels, size_t slots)
    : handle(handle), valueBytes(valueBytes), total(pixels), slots(slots), left(gFileIO.Remaining(handle))
{
}

size_t CPacketWalk::SlotBytes(size_t round)
{
    return std::min(kBandSlotBytes / 16 << std::min<size_t>(round, 4), kBandSlotBytes);
}

void CPacketWalk::Read(size_t round)
{
    Round& read = rounds[SetOf(round)];
    read.slotsRead = 0;
    for (size_t slot = 0; slot < slots && left > 0; ++slot) {
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(SlotBytes(round) - kCarryRoom, left));
        gFileIO.Read(handle, BandSlot(SetOf(round), slot) + kCarryRoom, static_cast<int32_t>(wanted));
        left -= wanted;
        read.readBytes[read.slotsRead++] = wanted;
    }
    read.endsFile = left == 0;
}

bool CPacketWalk::Walk(size_t round)
{
    Round& walked = rounds[SetOf(round)];
    walked.count = 0;
    const size_t slotBytes = SlotBytes(round);
    const size_t bandBytes = slotBytes / BandsPerSlot(slots, slotBytes, kTGAMaxPacketBytes);
    for (size_t slot = 0; slot < walked.slotsRead && position < total; ++slot) {
        uint8_t* const bytes = BandSlot(SetOf(round), slot) + kCarryRoom - carriedBytes;
        if (carriedBytes > 0)
            std::memmove(bytes, carried, carriedBytes);
        const size_t held = carriedBytes + walked.readBytes[slot];
        bool inside = false;
        WithValueBytes(valueBytes, [&](auto size) { inside = WalkSlot<size.value>(walked, bytes, held, bandBytes); });
        if (!inside) {
            finding = Finding::PastLastPixel;
            return false;
        }
    }
    // NOTE: the file ends before a header or inside a packet: it lacks at
    // least a byte, found only once that packet's header has been checked,
    // as on one thread.
    if (position < total && walked.endsFile)
        finding = Finding::EndsShort;
    return position < total && finding == Finding::None;
}

// NOTE: the walk keeps its place in locals, so that the loop over the
// headers stores only a band's end, once a band's bytes are walked, and its
// one choice, a run or raw values, is made without a branch.
template <size_t bpp>
bool CPacketWalk::WalkSlot(Round& round, const uint8_t* bytes, size_t held, size_t bandBytes)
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
    carried = bytes + at;
    carriedBytes = held - at;
    return true;
}
