#pragma once

#include <cstddef>
#include <cstdint>

// A few worker threads for work on large pictures that splits into
// independent tasks, such as bands of rows.
//
// Tasks only compute: they never print, exit or touch a file, so every line
// and status stays the main thread's. A task that meets a fault records it
// where its caller looks once the batch is done.
//
// The workers start with the first batch of more than one task and wait
// between batches; one batch runs at a time. On a machine of one core there
// are none, and every task runs on the calling thread.
//
// NOTE: at most kMaxWorkers: the work they share is bound by memory
// traffic, which a few cores already saturate.
constexpr unsigned kMaxWorkers = 3;

// The count of threads a batch runs on, the calling thread included: 1 to
// kMaxWorkers + 1, no more than the cores the process may run on.
unsigned TaskThreads();

// From now on, runs every batch on count threads (1 to kMaxWorkers + 1),
// whatever the cores: the tests run the one-thread and the many-thread
// paths on any machine with it. Not while a batch runs.
void SetTaskThreads(unsigned count);

// How many tasks to split work over bytes of memory into: one for less than
// 4 MiB, whose work would not pay for waking the workers; else one for each
// thread.
inline unsigned TasksFor(uint64_t bytes)
{
    constexpr uint64_t kLeastThreadedBytes = uint64_t(4) << 20;
    return bytes < kLeastThreadedBytes ? 1 : TaskThreads();
}

// Starts run(context, k) for tasks k from 0 to count - 1 on the workers and
// returns at once, so that the calling thread can read the next batch's
// input meanwhile; FinishTasks ends the batch. What the tasks use must last
// until then. One batch runs at a time: starting one before the last is
// finished ends the process (std::abort), as the tasks of the first could
// otherwise be lost.
void StartTasks(size_t count, void (*run)(void* context, size_t task), void* context);
// Runs what is left of the batch started last on the calling thread too, and
// returns when every task of it is done; at once when it is done already.
void FinishTasks();

// A batch of a callable task(k), started on the workers when made and
// ended, what is left of it run on the calling thread, when it goes: made
// after the task and what it uses, it ends before they do, also when a
// failure unwinds them.
class CTaskBatch {
public:
    template <typename Task>
    CTaskBatch(size_t count, Task& task)
    {
        StartTasks(count, [](void* context, size_t k) { (*static_cast<Task*>(context))(k); }, &task);
    }
    CTaskBatch(const CTaskBatch&) = delete;
    CTaskBatch& operator=(const CTaskBatch&) = delete;
    ~CTaskBatch() { FinishTasks(); }
};

// Runs task(k) for k from 0 to count - 1 and returns when all are done.
template <typename Task>
void RunTasks(size_t count, Task&& task)
{
    const CTaskBatch batch(count, task);
}

// The first of count items that part takes when they are split into parts
// runs as even as can be, in order; part == parts gives count.
inline size_t PartStart(size_t count, size_t part, size_t parts)
{
    return static_cast<size_t>(uint64_t(count) * part / parts);
}

// Runs task(first, end) over items 0 to count - 1, bytes of memory in all,
// in as many runs of items as TasksFor(bytes) gives, and returns when all
// are done.
template <typename Task>
void RunInParts(size_t count, uint64_t bytes, Task&& task)
{
    const size_t parts = TasksFor(bytes);
    RunTasks(parts, [&](size_t part) { task(PartStart(count, part, parts), PartStart(count, part + 1, parts)); });
}
