// The file layer's answers when an array it asks for cannot be had. Array
// new is replaced in this test program so that one size can be refused:
// - a FileHandle gathers written bytes in a buffer made on the first write;
//   where that fails, the bytes go to the stream as they come, and the file
//   must have the same bytes;
// - Open keeps a copy of the path; where that fails, the open has failed.

#include "Pictures.h"
#include "TgaFiles.h"
#include "file/FileIO.h"
#include "support/Failure.h"
#include "support/TempDir.h"
#include "tga/TGA.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

namespace {

// The size of a handle's write buffer.
constexpr size_t kWriteBufferBytes = size_t(1) << 20;
// The size of the nothrow array allocation to refuse; 0 for none.
size_t gRefusedBytes = 0;

void* Allocate(size_t bytes)
{
    return std::malloc(bytes > 0 ? bytes : 1);
}

}  // namespace

// NOTE: every form of array new and delete is replaced together, so that
// the sanitizers see one allocator for all arrays.
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept
{
    return bytes == gRefusedBytes ? nullptr : Allocate(bytes);
}

void* operator new[](size_t bytes)
{
    void* block = Allocate(bytes);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace {

TEST(RefusedArraysTest, FilesWrittenWithoutTheWriteBufferHaveTheSameBytes)
{
    TempDir dir;
    // Large enough that both ways hand bytes to the stream many times.
    const int32_t width = 1024, height = 640;
    const CColorArray drawn = DrawPicture(PictureKind::Photo, width, height);
    const CColor* pixels = drawn.Get();
    for (bool rle : {true, false}) {
        SCOPED_TRACE(rle ? "run-length" : "raw");
        gRefusedBytes = 0;
        gTGA.Save(dir.Path("buffered.tga").c_str(), width, height, pixels, rle);
        gRefusedBytes = kWriteBufferBytes;
        gTGA.Save(dir.Path("unbuffered.tga").c_str(), width, height, pixels, rle);
        gRefusedBytes = 0;
        const Bytes buffered = ReadBytes(dir.Path("buffered.tga"));
        EXPECT_GT(buffered.size(), 2 * kWriteBufferBytes);
        EXPECT_TRUE(ReadBytes(dir.Path("unbuffered.tga")) == buffered);
    }
}

TEST(RefusedArraysTest, AnOpenWithoutRoomForItsPathFailsAsAnOpen)
{
    TempDir dir;
    const std::string path = dir.Path("present.tga");
    WriteBytes(path, Bytes(4, 0));
    const RunResult result = RunCatching([&] {
        gRefusedBytes = path.size() + 1;
        gFileIO.Open(path.c_str(), "rb");
    });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, path + " : Error while opening file\n");
}

}  // namespace
