#include "platform/LargeBlocks.h"
#include "support/Pages.h"
#include "tga/Bands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// The slots lie one after another from a huge page boundary, each writable
// in full (the sanitized build sees a slot reach past its storage), and are
// advised for huge pages where the system tells.
TEST(BandsTest, SlotsAreWholeOnesOnAdvisedHugePages)
{
    uint8_t* const first = BandSlot(0, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % kLargeBlockAlign, 0u);
    for (size_t set = 0; set < kBandSets; ++set) {
        for (size_t slot = 0; slot < kBandSlots; ++slot) {
            uint8_t* const bytes = BandSlot(set, slot);
            // The two sets' slots of one index share a huge page.
            EXPECT_EQ(bytes, first + (slot * kBandSets + set) * kBandSlotBytes) << set << " " << slot;
            std::memset(bytes, 0x5A, kBandSlotBytes);
        }
    }
    const std::optional<bool> advised = AdvisedForHugePages(first);
    if (!advised)
        GTEST_SKIP() << "this system does not tell which memory is advised for huge pages";
    EXPECT_TRUE(*advised);
}

// A job of kRounds rounds of a few tasks each, run by the pipeline, that
// checks what it must never see: a round worked on before it is read (or
// written before it is made), and a set taken for a new round while the
// round before in it is still read, worked on or written.
struct PipelineJob {
    static constexpr size_t kRounds = 7;
    static size_t TasksOf(size_t round) { return round < kRounds ? 1 + round % 3 : 0; }

    explicit PipelineJob(RoundOrder order) : order(order) {}

    // The file's part: checks that the other rounds of its set are over.
    void File(size_t round)
    {
        files.push_back(round);
        if (round >= kBandSets) {
            EXPECT_EQ(worked[round - kBandSets], TasksOf(round - kBandSets)) << round;
        }
        if (order == RoundOrder::WorkThenWrite) {
            EXPECT_EQ(worked[round], TasksOf(round)) << round;
        }
        if (round == failAt)
            throw std::runtime_error("file part failed");
        fileDone[round] = true;
    }

    void Work(size_t round, size_t)
    {
        ++busy;
        if (order == RoundOrder::ReadThenWork) {
            EXPECT_TRUE(fileDone[round]) << round;
        }
        if (round >= kBandSets) {
            EXPECT_TRUE(fileDone[round - kBandSets]) << round;
        }
        ++worked[round];
        --busy;
    }

    void Run()
    {
        RunRounds(
            order, [&](size_t round) { File(round); }, [](size_t round) { return TasksOf(round); },
            [&](size_t round, size_t k) { Work(round, k); });
    }

    RoundOrder order;
    size_t failAt = SIZE_MAX;
    std::vector<size_t> files;
    std::atomic<bool> fileDone[kRounds + 1] = {};
    std::atomic<size_t> worked[kRounds + 1] = {};
    std::atomic<int> busy{0};
};

// Reading takes rounds 0 to 7 from the file, the last past the job's end;
// writing writes 0 to 6. Every task of every round runs once.
TEST(BandsTest, RoundsRunAsAPipelineEitherWay)
{
    for (const RoundOrder order : {RoundOrder::ReadThenWork, RoundOrder::WorkThenWrite}) {
        PipelineJob job(order);
        job.Run();
        const size_t fileRounds = order == RoundOrder::ReadThenWork ? PipelineJob::kRounds + 1 : PipelineJob::kRounds;
        ASSERT_EQ(job.files.size(), fileRounds);
        for (size_t round = 0; round < fileRounds; ++round)
            EXPECT_EQ(job.files[round], round);
        for (size_t round = 0; round <= PipelineJob::kRounds; ++round)
            EXPECT_EQ(job.worked[round], PipelineJob::TasksOf(round)) << round;
    }
}

// A file part that fails unwinds only once the batch beside it is done.
TEST(BandsTest, AFailedFilePartEndsTheBatchFirst)
{
    for (const RoundOrder order : {RoundOrder::ReadThenWork, RoundOrder::WorkThenWrite}) {
        PipelineJob job(order);
        job.failAt = 3;
        EXPECT_THROW(job.Run(), std::runtime_error);
        EXPECT_EQ(job.busy, 0);
        const size_t besideRound = order == RoundOrder::ReadThenWork ? 2 : 4;
        EXPECT_EQ(job.worked[besideRound], PipelineJob::TasksOf(besideRound));
    }
}

}  // namespace
