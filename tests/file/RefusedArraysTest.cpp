// The file layer's answers when a record it asks for cannot be had. Array
// and single-object new are replaced in this test program so that one size
// can be refused: an open keeps a copy of the path and a record of the
// handle, and where either cannot be made the open has failed, reading and
// replacing alike, and a replacement leaves the old file as it was and
// nothing beside it.

#include "TgaFiles.h"
#include "file/FileIO.h"
#include "support/Failure.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

namespace {

// The size of the nothrow allocation to refuse, array or single object; 0
// for none.
size_t gRefusedBytes = 0;

void* Allocate(size_t bytes)
{
    return std::malloc(bytes > 0 ? bytes : 1);
}

void* AllocateOrThrow(size_t bytes)
{
    void* block = Allocate(bytes);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

}  // namespace

// NOTE: every form of new and delete is replaced together, so that the
// sanitizers see one allocator for all of them.
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept
{
    return bytes == gRefusedBytes ? nullptr : Allocate(bytes);
}

void* operator new(size_t bytes, const std::nothrow_t&) noexcept
{
    return bytes == gRefusedBytes ? nullptr : Allocate(bytes);
}

void* operator new[](size_t bytes) { return AllocateOrThrow(bytes); }
void* operator new(size_t bytes) { return AllocateOrThrow(bytes); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace {

TEST(RefusedArraysTest, AnOpenWithoutRoomForItsPathOrRecordFailsAsAnOpen)
{
    TempDir dir;
    // A path longer than a record, so that each size names one allocation.
    const std::string path = dir.Path(std::string(80, 'p') + ".tga");
    static_assert(sizeof(FileHandle) < 80, "the record must be smaller than the path");
    const Bytes old = {1, 2, 3, 4};
    WriteBytes(path, old);
    struct Case {
        const char* what;
        size_t refused;
    };
    for (const Case& c : {Case{"the path's copy", path.size() + 1}, Case{"the handle's record", sizeof(FileHandle)}}) {
        for (const bool replacing : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (replacing ? ", replacing" : ", reading"));
            const RunResult result = RunCatching([&] {
                gRefusedBytes = c.refused;
                if (replacing)
                    gFileIO.OpenReplacing(path.c_str());
                else
                    gFileIO.Open(path.c_str(), "rb");
            });
            gRefusedBytes = 0;
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, path + " : Error while opening file\n");
            EXPECT_TRUE(ReadBytes(path) == old);
            size_t entries = 0;
            for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
                entries += entry.is_regular_file() ? 1 : 0;
            EXPECT_EQ(entries, 1u) << "a file was left beside the old one";
        }
    }
}

}  // namespace
