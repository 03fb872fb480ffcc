#include "core/Workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(WorkersTest, ThreadsAreAFewAtMost)
{
    EXPECT_GE(TaskThreads(), 1u);
    EXPECT_LE(TaskThreads(), kMaxWorkers + 1);
}

// The count a test program is started with, before main, is the count its
// batches run on, whatever the cores.
TEST(WorkersTest, TheThreadsSetBeforeMainHold)
{
    const char* const count = std::getenv("TGA_TEST_THREADS");
    if (count == nullptr)
        GTEST_SKIP() << "run without TGA_TEST_THREADS";
    EXPECT_EQ(TaskThreads(), static_cast<unsigned>(std::atoi(count)));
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

// The same on one thread and on four, set whatever the machine's cores, and
// back to what it was.
TEST(WorkersTest, BatchesRunOnTheThreadsSet)
{
    const unsigned before = TaskThreads();
    for (const unsigned threads : {1u, 4u, 2u}) {
        SetTaskThreads(threads);
        EXPECT_EQ(TaskThreads(), threads);
        std::vector<std::atomic<int>> runs(40);
        for (int batch = 0; batch < 200; ++batch) {
            for (std::atomic<int>& r : runs)
                r = 0;
            RunTasks(runs.size(), [&](size_t task) { ++runs[task]; });
            for (size_t task = 0; task < runs.size(); ++task)
                ASSERT_EQ(runs[task], 1) << threads << " threads, batch " << batch << ", task " << task;
        }
    }
    SetTaskThreads(before);
}

// A batch of as many tasks as threads runs on every one of them: each task
// waits until all the threads set have arrived, which only a batch shared
// among them all lets happen. The wait is long only as a guard against a
// hang; a batch kept on fewer threads fails when it runs out.
TEST(WorkersTest, EveryThreadSetTakesPartInABatch)
{
    const unsigned before = TaskThreads();
    for (const unsigned threads : {1u, 2u, 4u}) {
        SetTaskThreads(threads);
        std::mutex lock;
        std::condition_variable arrived;
        std::set<std::thread::id> seen;
        bool allArrived = true;
        RunTasks(threads, [&](size_t) {
            std::unique_lock<std::mutex> hold(lock);
            seen.insert(std::this_thread::get_id());
            arrived.notify_all();
            if (!arrived.wait_for(hold, std::chrono::seconds(30), [&] { return seen.size() == threads; }))
                allArrived = false;
        });
        EXPECT_TRUE(allArrived) << threads << " threads set";
        EXPECT_EQ(seen.size(), threads);
    }
    SetTaskThreads(before);
}

// Work under 4 MiB is one task, which wakes no worker; from 4 MiB on, one
// task a thread, whatever the size.
TEST(WorkersTest, TasksAreOneBelowFourMiBAndOneAThreadFromThere)
{
    const unsigned before = TaskThreads();
    const uint64_t mib = uint64_t(1) << 20;
    for (const unsigned threads : {1u, 4u}) {
        SetTaskThreads(threads);
        struct Case {
            uint64_t bytes;
            unsigned tasks;
        };
        for (const Case& c : {Case{0, 1}, Case{4 * mib - 1, 1}, Case{4 * mib, threads}, Case{64 * mib, threads}})
            EXPECT_EQ(TasksFor(c.bytes), c.tasks) << c.bytes << " bytes on " << threads << " threads";
    }
    SetTaskThreads(before);
}

#if !defined(_WIN32)
// A batch started while another is open would take its place and lose its
// tasks: the process ends instead.
TEST(WorkersDeathTest, ASecondOpenBatchEndsTheProcess)
{
    EXPECT_DEATH(
        {
            auto task = [](size_t) {};
            const CTaskBatch first(4, task);
            const CTaskBatch second(4, task);
        },
        "");
}
#endif

}  // namespace

