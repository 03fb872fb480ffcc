// What the program does when a thread cannot be started for want of
// memory: scalar new is replaced in this test program so that the calling
// thread's allocations can be refused for a while, and starting a thread
// then throws std::bad_alloc.
// - a batch of tasks runs on the calling thread alone;
// - the close of a replacement closes the replaced file itself.

#include "TgaFiles.h"
#include "core/Workers.h"
#include "file/FileIO.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

// Set while the allocations of this thread are refused.
thread_local bool tRefusing = false;

void* Allocate(size_t bytes)
{
    return tRefusing ? nullptr : std::malloc(bytes > 0 ? bytes : 1);
}

// Refuses the calling thread's scalar allocations while it lives.
class CRefusedAllocations {
public:
    CRefusedAllocations() { tRefusing = true; }
    CRefusedAllocations(const CRefusedAllocations&) = delete;
    CRefusedAllocations& operator=(const CRefusedAllocations&) = delete;
    ~CRefusedAllocations() { tRefusing = false; }
};

}  // namespace

// NOTE: every form of scalar new and delete is replaced together, so that
// the sanitizers see one allocator for all of them.
void* operator new(size_t bytes)
{
    void* block = Allocate(bytes);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace {

// The first batch of many tasks starts the workers; none can start, and
// every task still runs once.
TEST(RefusedThreadsTest, ABatchWhoseWorkersCannotStartRunsOnTheCallingThread)
{
    SetTaskThreads(4);
    std::vector<std::atomic<int>> runs(64);
    {
        const CRefusedAllocations refused;
        RunTasks(runs.size(), [&](size_t k) { ++runs[k]; });
    }
    for (size_t k = 0; k < runs.size(); ++k)
        EXPECT_EQ(runs[k].load(), 1) << "task " << k;
}

// The replaced file is closed by the closing thread when no other can be
// started for it, and the new file is in place.
TEST(RefusedThreadsTest, AReplacementClosesWithoutTheReleasingThread)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows keeps no replaced file open across the move, so no thread releases one";
#endif
    TempDir dir;
    const std::string path = dir.Path("test.tga");
    WriteBytes(path, Bytes{7, 7, 7});
    FileHandle* out = gFileIO.OpenReplacing(path.c_str());
    gFileIO.WriteU16(out, 0x0201);
    {
        const CRefusedAllocations refused;
        gFileIO.Close(out);
    }
    EXPECT_EQ(ReadBytes(path), (Bytes{1, 2}));
}

}  // namespace
