// A FileHandle gathers written bytes in a buffer made by array new on the
// first write; where that allocation fails, the bytes go to the stream as
// they come. Array new is replaced in this test program so that the buffer
// can be refused, and a file written without it must have the same bytes.

#include "Pictures.h"
#include "TgaFiles.h"
#include "support/TempDir.h"
#include "tga/TGA.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {

// The size of a handle's write buffer.
constexpr size_t kWriteBufferBytes = size_t(1) << 20;
bool gRefuseWriteBuffer = false;

void* Allocate(size_t bytes)
{
    return std::malloc(bytes > 0 ? bytes : 1);
}

}  // namespace

// NOTE: every form of array new and delete is replaced together, so that
// the sanitizers see one allocator for all arrays.
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept
{
    return gRefuseWriteBuffer && bytes == kWriteBufferBytes ? nullptr : Allocate(bytes);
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

TEST(WriteFallbackTest, FilesWrittenWithoutTheWriteBufferHaveTheSameBytes)
{
    TempDir dir;
    // Large enough that both ways hand bytes to the stream many times.
    const int32_t width = 1024, height = 640;
    CColor* pixels = DrawPicture(PictureKind::Photo, width, height);
    for (bool rle : {true, false}) {
        SCOPED_TRACE(rle ? "run-length" : "raw");
        gRefuseWriteBuffer = false;
        gTGA.Save(dir.Path("buffered.tga").c_str(), width, height, pixels, rle);
        gRefuseWriteBuffer = true;
        gTGA.Save(dir.Path("unbuffered.tga").c_str(), width, height, pixels, rle);
        gRefuseWriteBuffer = false;
        const Bytes buffered = ReadBytes(dir.Path("buffered.tga"));
        EXPECT_GT(buffered.size(), 2 * kWriteBufferBytes);
        EXPECT_TRUE(ReadBytes(dir.Path("unbuffered.tga")) == buffered);
    }
    delete[] pixels;
}

}  // namespace
