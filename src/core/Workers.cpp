#include "core/Workers.h"

#include "platform/Cores.h"

#include <algorithm>
#include <cstdint>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class CWorkers {
public:
    CWorkers() : threads(std::clamp(UsableCores(), 1u, kMaxWorkers + 1)) {}

    // Workers wait between batches, so none is inside a task when the
    // process ends.
    ~CWorkers()
    {
        {
            const std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread& worker : workers)
            worker.join();
    }

    unsigned Threads() const { return threads; }

    void SetThreads(unsigned count)
    {
        if (open)
            std::abort();
        const std::lock_guard<std::mutex> hold(lock);
        threads = std::clamp(count, 1u, kMaxWorkers + 1);
    }

    void Start(size_t taskCount, void (*taskRun)(void*, size_t), void* taskContext)
    {
        // NOTE: only the calling thread starts and finishes batches, so the
        // flag needs no lock; a second batch would take the first's place.
        if (open)
            std::abort();
        open = true;
        if (taskCount > 1)
            StartWorkers();
        {
            std::unique_lock<std::mutex> hold(lock);
            // NOTE: a worker that woke too late for the last batch may still
            // be leaving it; the counter is not reset under it.
            done.wait(hold, [this] { return busy == 0; });
            run = taskRun;
            context = taskContext;
            count = taskCount;
            next = 0;
            ++batch;
        }
        wake.notify_all();
    }

    // Only the thread that starts batches changes them, so it reads this
    // one's without the lock.
    void Finish()
    {
        TakeTasks(run, context, count);
        std::unique_lock<std::mutex> hold(lock);
        done.wait(hold, [this] { return busy == 0; });
        open = false;
    }

private:
    // NOTE: a machine that cannot start a thread, for want of threads
    // (std::system_error) or of memory (std::bad_alloc), runs the batch on
    // fewer, or on the calling thread alone: the results are the same.
    void StartWorkers()
    {
        while (workers.size() + 1 < threads) {
            try {
                workers.emplace_back([this, index = workers.size()] { Work(index); });
            } catch (const std::exception&) {
                const std::lock_guard<std::mutex> hold(lock);
                threads = static_cast<unsigned>(workers.size() + 1);
            }
        }
    }

    // Runs the batch's tasks not yet taken, one at a time, until none is
    // left.
    void TakeTasks(void (*taskRun)(void*, size_t), void* taskContext, size_t taskCount)
    {
        for (size_t k = next++; k < taskCount; k = next++)
            taskRun(taskContext, k);
    }

    // The loop of one worker, the index-th: it sits out the batches while
    // fewer threads are set than it would make, so that a lowered count
    // leaves the workers beyond it idle.
    void Work(size_t index)
    {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> hold(lock);
        while (true) {
            wake.wait(hold, [&] { return stopping || batch != seen; });
            if (stopping)
                return;
            seen = batch;
            if (index + 1 >= threads)
                continue;
            // NOTE: the batch is copied under the lock, and the worker counts
            // as busy until it has left it: the next batch waits for that.
            const auto taskRun = run;
            void* const taskContext = context;
            const size_t taskCount = count;
            ++busy;
            hold.unlock();
            TakeTasks(taskRun, taskContext, taskCount);
            hold.lock();
            if (--busy == 0)
                done.notify_all();
        }
    }

    // NOTE: read by the workers under the lock, changed only between batches.
    unsigned threads;
    bool open = false;
    std::vector<std::thread> workers;
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable done;
    bool stopping = false;
    uint64_t batch = 0;
    unsigned busy = 0;
    void (*run)(void*, size_t) = nullptr;
    void* context = nullptr;
    size_t count = 0;
    std::atomic<size_t> next{0};
};

// NOTE: made at the first use, not with the other globals: a count set
// before main, as the tests set it, would otherwise be overwritten when the
// workers' own initialisation ran after it.
CWorkers& Workers()
{
    static CWorkers workers;
    return workers;
}

}  // namespace

unsigned TaskThreads()
{
    return Workers().Threads();
}

void SetTaskThreads(unsigned count)
{
    Workers().SetThreads(count);
}

void StartTasks(size_t count, void (*run)(void*, size_t), void* context)
{
    Workers().Start(count, run, context);
}

void FinishTasks()
{
    Workers().Finish();
}
