#pragma once

#include "tga/Bands.h"
#include "tga/TGAHeader.h"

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

// The reading and the walk of a packet stream, two stages of its rounds
// (RunRounds). Read, on the calling thread, reads each round of the stream on
// into the slots of a set. Walk, on any thread but one round after another,
// finds where the round's packets start, checking each in the stream's order
// as a one-thread decoder would, and cuts the packets found into bands for
// the workers. A packet a slot ends inside moves to the start of the next
// slot. What the walk finds wrong it keeps, for the calling thread to report
// (Found): a packet that passes the last pixel is the wrong format; one the
// file ends before or inside is a failed read.
//
// NOTE: finding where the packets start is the one part of a band's work
// that runs in the stream's order, on one thread, so it reads the headers
// alone: a load and a few additions a packet, the size of a value a constant.
class CPacketWalk {
public:
    // What a walk found wrong, the first in the stream's order.
    enum class Finding { None, PastLastPixel, EndsShort };

    // For the stream from handle's position on, of values of valueBytes
    // each and covering the picture's pixels, read into that many slots a
    // round.
    CPacketWalk(FileHandle* handle, int valueBytes, uint64_t pixels, size_t slots);

    // Reads a round into its set: its slots' share of what is left of the
    // file, none once the file is read to its end.
    void Read(size_t round);
    // Walks a round read, cutting it into bands; returns whether the job
    // needs another round: false once every pixel is covered or something is
    // found wrong.
    bool Walk(size_t round);

    Finding Found() const { return finding; }
    size_t BandsIn(size_t round) const { return rounds[SetOf(round)].count; }
    const PacketBand& Band(size_t round, size_t band) const { return rounds[SetOf(round)].bands[band]; }

    // A band ends once it holds a band's bytes, and the last of a slot at
    // the slot's end, so a slot makes at most kBandsPerSlot + 1.
    static constexpr size_t kMostBands = kBandSlots * (kBandsPerSlot + 1);

private:
    // A read leaves room at each slot's start for the bytes of a cut
    // packet, which the walk moves there from the end of the slot before.
    static constexpr size_t kCarryRoom = kTGAMaxPacketBytes - 1;

    struct Round {
        // What the read put in: bytes after kCarryRoom in each slot read.
        size_t slotsRead = 0;
        size_t readBytes[kBandSlots] = {};
        // Whether the file's last byte is in the round's last slot.
        bool endsFile = false;
        // The bands the walk cut.
        size_t count = 0;
        PacketBand bands[kMostBands];
    };

    // The bytes a round takes in each slot, the carried ones included.
    // NOTE: the first round is read and walked before any worker has a
    // band, so rounds start small and grow to whole slots.
    static size_t SlotBytes(size_t round);

    // Walks the packets of a slot that holds held bytes into the bands of
    // round, carrying a cut packet on; false for a packet past the last pixel.
    template <size_t bpp>
    bool WalkSlot(Round& round, const uint8_t* bytes, size_t held, size_t bandBytes);

    FileHandle* handle;
    int valueBytes;
    uint64_t total;
    size_t slots;
    // The calling thread's: the stream's bytes not read yet.
    uint64_t left;
    // The walk's: the file pixel the next packet starts at, the bytes of a
    // cut packet at the end of the slot walked last, and what it found.
    uint64_t position = 0;
    const uint8_t* carried = nullptr;
    size_t carriedBytes = 0;
    Finding finding = Finding::None;
    Round rounds[kBandSets];
};
