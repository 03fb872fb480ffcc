#pragma once

#include "tga/Bands.h"

#include <cstddef>
#include <cstdint>

struct FileHandle;

// One band of a run-length stream: whole packets, from first to end in a
// slot, and the file pixels they cover, from firstPixel to endPixel.
struct PacketBand {
    const uint8_t* first;
    const uint8_t* end;
    uint64_t firstPixel;
    uint64_t endPixel;
};

// The calling thread's part of decoding a packet stream. Each round reads
// the stream on into the slots of a set and finds where its packets start,
// checking each in the stream's order as a one-thread decoder would: a
// packet that passes the last pixel is the wrong format, one the file ends
// inside is a failed read. The packets found are cut into bands for the
// workers. A packet a slot ends inside moves to the start of the next slot.
//
// NOTE: finding where the packets start is the one part of a band's work
// that runs in the stream's order, on one thread, so it reads the headers
// alone: a load and a few additions a packet, the size of a value a constant,
// in a few parts of a slot at once (PacketWalk.cpp).
class CPacketWalk {
public:
    // For the stream from handle's position on, of values of valueBytes
    // each and covering the picture's pixels, read into that many slots a
    // round.
    CPacketWalk(FileHandle* handle, int valueBytes, uint64_t pixels, size_t slots);

    // Reads a round into its set and cuts it into bands; once every
    // pixel is covered, a round has none. Returns false for a packet that
    // passes the last pixel; a file that ends inside the stream fails as a
    // read of its missing bytes would.
    bool Read(size_t round);

    size_t BandsIn(size_t round) const { return rounds[SetOf(round)].count; }
    const PacketBand& Band(size_t round, size_t band) const { return rounds[SetOf(round)].bands[band]; }

    // A band ends where the walk's parts of a slot are joined, a band's share
    // of them each, or once it holds a band's bytes where the slot is walked
    // packet by packet, and the last of a slot at the slot's end, so a slot
    // makes at most kBandsPerSlot + 1.
    static constexpr size_t kMostBands = kBandSlots * (kBandsPerSlot + 1);

private:
    struct Round {
        size_t count = 0;
        PacketBand bands[kMostBands];
    };

    // Moves the carried bytes to the start of the slot at bytes and reads the
    // stream on after them; returns the bytes it then holds.
    size_t Fill(uint8_t* bytes);
    // Walks the packets of a slot that holds held bytes into bands of round,
    // bands to a whole slot's bytes and at most one more, carrying a cut
    // packet on.
    template <size_t bpp>
    bool Walk(Round& round, const uint8_t* bytes, size_t held, size_t bands);

    FileHandle* handle;
    int valueBytes;
    uint64_t total;
    size_t slots;
    // The stream's bytes not read yet.
    uint64_t left;
    // The file pixel the next packet starts at.
    uint64_t position = 0;
    // NOTE: the first round is walked before any worker has a band, so
    // rounds start small and grow to whole slots.
    size_t slotBytes = kBandSlotBytes / 16;
    // The bytes of a cut packet, at the end of the slot read last.
    const uint8_t* carried = nullptr;
    size_t carriedBytes = 0;
    Round rounds[kBandSets];
};
