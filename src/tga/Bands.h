#pragma once

#include "core/Workers.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>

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
// Three sets of slots: while the calling thread reads a round into one, the
// walk of a packet stream finds the packets of the round before in another
// and the workers decode the round before that in the third. The other jobs
// use the sets by turns too, two rounds at a time.
constexpr size_t kBandSets = 3;

// A slot of kBandSlotBytes bytes, by its set and its index in the set. The
// sets' slots of one index lie side by side, on two huge pages: a picture
// that uses few slots touches few pages, and one of a single slot, as on one
// core, two.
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
// in a job of that many slots, each of at least leastBytes (a row's bytes, or a
// largest packet's). kBandsPerSlot when there are workers, fewer while a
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

// The walk of a job whose rounds' tasks are known once read, or before
// made: there is none.
struct NoWalk {
    bool operator()(size_t) const { return true; }
};

// The pipeline of every banded job: rounds 0, 1, ... in up to three stages,
// each round in the next stage a batch later, so that while the calling
// thread reads or writes one round the workers run the stages of the rounds
// beside it, each in a set of its own.
//   file(round)     the calling thread's part of a round: a read before the
//                   other stages, or a write after them;
//   walk(round)     a reading job's serial stage, one task, between the read
//                   and the tasks: it runs on any thread, the rounds one
//                   after another in order, and returns whether the job
//                   needs another round; rounds are read until it says no;
//   tasks(round)    the count of tasks of a round, asked once it is read and
//                   walked or before it is made, maybe more than once; 0 for
//                   a round past the job's last, where the job ends;
//   work(round, k)  task k of a round, on any thread.
// A read round is walked in the batch after its read and worked on in the
// batch after its walk; a job without a walk works on it in the batch after
// its read. A round made is written in the batch after. Each batch ends
// before the next starts, also when the calling thread's part fails and
// unwinds (CTaskBatch).
template <typename File, typename Walk, typename Tasks, typename Work>
void RunRounds(RoundOrder order, File&& file, Walk&& walk, Tasks&& tasks, Work&& work)
{
    constexpr bool kWalks = !std::is_same_v<std::decay_t<Walk>, NoWalk>;
    const bool reading = order == RoundOrder::ReadThenWork;
    // The rounds read or written, walked and worked on so far.
    size_t filed = 0;
    size_t walked = 0;
    size_t worked = 0;
    // Whether the walk asks for more rounds.
    bool wanted = true;
    if (reading)
        file(filed++);
    while (true) {
        const bool walkNow = kWalks && reading && wanted && walked < filed;
        const size_t ready = !reading ? SIZE_MAX : kWalks ? walked : filed;
        const size_t count = worked < ready ? tasks(worked) : 0;
        const bool writeNow = !reading && filed < worked;
        if (!walkNow && count == 0 && !writeNow)
            return;
        const size_t walking = walked;
        const size_t working = worked;
        bool walkWants = true;
        auto task = [&](size_t k) {
            if (walkNow && k == 0)
                walkWants = walk(walking);
            else
                work(working, k - walkNow);
        };
        {
            const CTaskBatch batch(count + walkNow, task);
            if (reading ? wanted : writeNow) {
                // Never more rounds in flight than sets.
                assert(!reading || filed - worked < kBandSets);
                file(filed++);
            }
        }
        if (walkNow) {
            wanted = walkWants;
            ++walked;
        }
        if (count > 0 || (reading && worked < ready))
            ++worked;
    }
}

// The same for a job without a walk.
template <typename File, typename Tasks, typename Work>
void RunRounds(RoundOrder order, File&& file, Tasks&& tasks, Work&& work)
{
    RunRounds(order, file, NoWalk(), tasks, work);
}
