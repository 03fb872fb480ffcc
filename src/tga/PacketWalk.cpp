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
    Round& found = rounds[SetOf(round)];
    found.count = 0;
    const size_t bands = BandsPerSlot(slots, slotBytes, kTGAMaxPacketBytes);
    for (size_t slot = 0; slot < slots && position < total; ++slot) {
        uint8_t* const bytes = BandSlot(SetOf(round), slot);
        const size_t held = Fill(bytes);
        bool walked = false;
        WithValueBytes(valueBytes, [&](auto size) { walked = Walk<size.value>(found, bytes, held, bands); });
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

namespace {

// A packet's bytes and pixels, as ParsePacket reckons them, with no choice
// between a run and raw values at all.
//
// NOTE: left to itself, the compiler makes that choice a branch where a loop
// walks several chains, and a wrong guess then stalls them all.
template <size_t bpp>
void Step(const uint8_t* bytes, size_t& at, uint64_t& pixels)
{
    const size_t header = bytes[at];
    const size_t rawMask = (header >> 7) - 1;
    at += 1 + bpp * (1 + (header & rawMask));
    pixels += (header & ~size_t(kTGARunPacket)) + 1;
}

// A slot is walked in kChains parts at once, a chain of headers each.
constexpr size_t kChains = 4;
static_assert(kChains % kBandsPerSlot == 0, "a slot's bands share its parts evenly");

// The packets of a part's chain the true walk chases before it walks the
// part alone.
//
// NOTE: a chain falls in step soon or not at all (bench/README.md has how
// soon). The chase costs a step of the chain beside each of the true walk's,
// so it is given up, and a part whose chain never falls in step is walked at
// about the plain walk's cost.
constexpr size_t kMostChased = 1024;

// The headers of a part of a slot, walked from its first byte as if a packet
// started there: the first header at or past the part's end, and the pixels
// of the packets before it.
struct Chain {
    size_t at;
    size_t end;
    uint64_t pixels;
};

// NOTE: a header's place is known only once the header before it is read, so
// a walk waits on a load and a few additions a packet. The chains of a slot's
// parts are walked in one loop, so that their loads overlap. None of their
// packets is checked here, and a chain that starts inside a packet finds
// packets that are not there; the chains are joined afterwards, in the
// stream's order.
template <size_t bpp>
void WalkChains(const uint8_t* bytes, Chain (&chains)[kChains])
{
    auto open = [&] {
        for (const Chain& chain : chains) {
            if (chain.at >= chain.end)
                return false;
        }
        return true;
    };
    while (open()) {
        for (Chain& chain : chains)
            Step<bpp>(bytes, chain.at, chain.pixels);
    }
    for (Chain& chain : chains) {
        while (chain.at < chain.end)
            Step<bpp>(bytes, chain.at, chain.pixels);
    }
}

}  // namespace

// The chains are joined part by part: the walk from the slot's true start
// goes on, packet by packet, until it lands on a header of the part's chain,
// which from that header on is the true walk. Where it passes the part's end
// unmet, or gives up the chase and walks the rest of the part alone, the
// chain goes unused. The rest of the slot (its last largest packet's bytes,
// all of a slot too small for chains), and a part that the walk or a met
// chain brings within reach of the last pixel, are walked packet by packet,
// checked as on one thread.
//
// NOTE: the walk keeps its place in locals, so that the loop over the
// headers stores only a band's end, once a band's bytes are walked, and its
// one choice, a run or raw values, is made without a branch.
template <size_t bpp>
bool CPacketWalk::Walk(Round& round, const uint8_t* bytes, size_t held, size_t bands)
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
    // A packet whose header lies before the last part's end lies whole in
    // the slot, so the chains need no check of the slot's end.
    const size_t chained = held > kTGAMaxPacketBytes ? held - kTGAMaxPacketBytes : 0;
    // The parts split the slot's room, which is at least what it holds, so
    // the first byte past the last part is the chains' end.
    const size_t partBytes = slotBytes / kChains;
    auto partFirst = [&](size_t part) { return std::min(part * partBytes, chained); };
    Chain chains[kChains];
    for (size_t part = 0; part < kChains; ++part)
        chains[part] = Chain{partFirst(part), partFirst(part + 1), 0};
    // The true walk up to the first header at or past limit; false at a
    // packet that reaches the last pixel.
    auto walkTo = [&](size_t limit) {
        while (at < limit) {
            const TGAPacket packet = ParsePacket(bytes[at], bpp);
            if (packet.pixels >= total - pixel)
                return false;
            at += packet.bytes;
            pixel += packet.pixels;
        }
        return true;
    };
    WalkChains<bpp>(bytes, chains);
    for (size_t part = 0; part < kChains && at < chained; ++part) {
        const Chain& chain = chains[part];
        size_t met = partFirst(part);
        uint64_t passed = 0;
        for (size_t chased = 0; at != met && at < chain.end && chased < kMostChased;) {
            if (met < at) {
                Step<bpp>(bytes, met, passed);
                ++chased;
            } else if (!walkTo(std::min(met, chain.end))) {
                break;
            }
        }
        if (at == met) {
            if (chain.pixels - passed >= total - pixel)
                break;
            at = chain.at;
            pixel += chain.pixels - passed;
        } else if (!walkTo(chain.end)) {
            break;
        }
        if ((part + 1) % (kChains / bands) == 0)
            endBand();
    }
    const size_t bandBytes = slotBytes / bands;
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
