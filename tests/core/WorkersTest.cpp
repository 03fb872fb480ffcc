#include "core/Workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

TEST(WorkersTest, ThreadsAreAFewAtMost)
{
    EXPECT_GE(TaskThreads(), 1u);
    EXPECT_LE(TaskThreads(), kMaxWorkers + 1);
}

// Batches of every size from none to many, back to back, as the codec runs
// them: each task of each batch runs exactly once, and a batch is over, every
// task done, when RunTasks returns.
TEST(WorkersTest, EveryTaskOfEveryBatchRunsOnceBeforeTheBatchEnds)
{
    std::vector<std::atomic<int>> runs(64);  // tasks 0 to 63
    for (int batch = 0; batch < 3000; ++batch) {
        const size_t count = static_cast<size_t>(batch % 65);  // 0 to 64 tasks
        for (std::atomic<int>& r : runs)
            r = 0;
        RunTasks(count, [&](size_t task) { ++runs[task]; });
        for (size_t task = 0; task < runs.size(); ++task)
            ASSERT_EQ(runs[task], task < count ? 1 : 0) << "batch " << batch << ", task " << task;
    }
}

}  // namespace
