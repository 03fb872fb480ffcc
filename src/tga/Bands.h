#pragma once

#include "core/Workers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

// Bands of rows: how the codec shares the work on a large picture among the
// worker threads. A round fills a slot for each thread, each with up to
// kBandsPerSlot bands (below), and the bands of a round are worked on at
// once: rows read from the file and converted by the decoder, packets made
// and written by the encoder. The file is read and written by the calling
// thread alone, slot by slot in the file's order.
//
// NOTE: static, as the codec is not reentrant: storage that is never
// allocated cannot fail to be, and only the slots a picture uses are
// touched. They lie on huge pages where the system has them, as pictures
// do: in pages of 4 KiB, faulting the slots in falls mostly inside the main
// thread's reads (docs/DESIGN.md has the figures). The longest
// row, 65535 pixels of 4 bytes and its packets' headers, fits one slot.
constexpr size_t kBandSlotBytes = size_t(1) << 20;
constexpr size_t kBandSlots = kMaxWorkers + 1;
// Two sets of slots: the calling thread reads the next round into one while
// the workers are at work on the other.
constexpr size_t kBandSets = 2;

// A slot of kBandSlotBytes bytes, by its set and its index in the set. The
// sets' slots of one index lie side by side, on one huge page: a picture
// that uses few slots touches few pages, and one of a single slot, as on one
// core, one page.
uint8_t* BandSlot(size_t set, size_t slot);

// The slots a picture of width x height uses: one a thread, or one alone
// for a small picture (core/Workers.h).
inline size_t SlotsFor(uint32_t width, uint32_t height)
{
    return std::min<size_t>(TasksFor(uint64_t(width) * height * 4), kBandSlots);
}

// The set of slots a round of a job lies in: the sets by turns.
inline size_t SetOf(size_t round)
{
    return round % kBandSets;
}

// NOTE: with workers a slot holds several bands, a few for each thread, so
// that the workers take a round between them while the calling thread reads
// or writes, and it takes only what is left when it is done. With one band
// a slot it worked a whole band itself after every read or write, and on
// pictures of short packets that share was its longest wait.
constexpr size_t kBandsPerSlot = 4;

// The bands of every job are sized here: how many a slot of slotBytes holds
// in a job of that many slots, each of at least leastBytes (a row's bytes,
// or a largest packet's). kBandsPerSlot when there are workers, fewer while a
// band would be smaller than leastBytes; one alone.
inline size_t BandsPerSlot(size_t slots, size_t slotBytes, size_t leastBytes)
{
    size_t bands = slots > 1 ? kBandsPerSlot : 1;
    while (bands > 1 && leastBytes > slotBytes / bands)
        bands /= 2;
    return bands;
}

// The rows of a picture, counted in the file's order, in bands of as many
// rows of rowBytes as fill a band's part of a slot, and in rounds of every
// band of a set; for 1 or more rows of 1 to kBandSlotBytes bytes.
struct RowBands {
    RowBands(size_t rowBytes, size_t rows, size_t slots)
        : rows(rows),
          perSlot(BandsPerSlot(slots, kBandSlotBytes, rowBytes)),
          bandBytes(kBandSlotBytes / perSlot),
          perBand(std::min(bandBytes / rowBytes, rows)),
          perRound(slots * perSlot * perBand)
    {
    }

    // The bands of a round; none past the last.
    size_t BandsIn(size_t round) const
    {
        const size_t first = round * perRound;
        return first < rows ? (std::min(perRound, rows - first) + perBand - 1) / perBand : 0;
    }
    // The first row of a band of a round, and the row after its last.
    size_t BandFirst(size_t round, size_t band) const { return round * perRound + band * perBand; }
    size_t BandEnd(size_t round, size_t band) const
    {
        return std::min({BandFirst(round, band) + perBand, (round + 1) * perRound, rows});
    }
    // Where the band's bytes lie: bandBytes of a slot of its round's set.
    uint8_t* BandBytes(size_t round, size_t band) const
    {
        return BandSlot(SetOf(round), band / perSlot) + band % perSlot * bandBytes;
    }

    size_t rows;
    size_t perSlot;
    size_t bandBytes;
    size_t perBand;
    size_t perRound;
};

// What one band's task finds besides its pixels. Each task writes only its
// own band's result; the calling thread reads them all once every round is
// done.
struct BandResult {
    // A value selected no entry of the colour map.
    bool badIndex = false;
};

// The results of the bands of a job, kBands a set. A band's entry is written
// by the task of that band in each round of its set in turn, and the rounds
// of a set never overlap, so entries need no lock; a finding, once made,
// stays.
template <size_t kBands>
class CBandResults {
public:
    BandResult& Of(size_t round, size_t band) { return results[SetOf(round)][band]; }

    bool AnyBadIndex() const
    {
        for (const auto& set : results) {
            for (const BandResult& result : set) {
                if (result.badIndex)
                    return true;
            }
        }
        return false;
    }

private:
    BandResult results[kBandSets][kBands];
};

// Which way a job's bytes go: the calling thread alone touches the file.
enum class RoundOrder {
    // Each round is read into its set, then converted on the workers.
    ReadThenWork,
    // Each round is made in its set on the workers, then written.
    WorkThenWrite,
};

// The pipeline of every banded job: rounds 0, 1, ... while the calling
// thread reads or writes one round, the workers run the tasks of the round
// beside it, in the other set: the round before a read, the round after a
// write.
//   file(round)     the calling thread's part of a round;
//   tasks(round)    the count of tasks of a round, asked once it is read or
//                   before it is made, maybe more than once; 0 for a round
//                   past the job's last, where the job ends;
//   work(round, k)  task k of a round, on any thread.
// A round's batch ends before the next starts, also when the calling
// thread's part fails and unwinds (CTaskBatch).
template <typename File, typename Tasks, typename Work>
void RunRounds(RoundOrder order, File&& file, Tasks&& tasks, Work&& work)
{
    const bool reading = order == RoundOrder::ReadThenWork;
    if (reading)
        file(0);
    else
        RunTasks(tasks(0), [&work](size_t k) { work(0, k); });
    for (size_t round = 0; tasks(round) > 0; ++round) {
        const size_t worked = reading ? round : round + 1;
        auto task = [&work, worked](size_t k) { work(worked, k); };
        const CTaskBatch batch(tasks(worked), task);
        file(reading ? round + 1 : round);
    }
}
