// The platform layer's answers on the machine the tests run on.

#include "TgaFiles.h"
#include "platform/Files.h"
#include "platform/LargeBlocks.h"
#include "platform/Memory.h"
#include "support/Child.h"
#include "support/Limits.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

TEST(PlatformTest, LargeBlocksAreAlignedAndWritable)
{
    for (const size_t bytes : {kLargeBlockAlign, 3 * kLargeBlockAlign}) {
        void* block = AllocateLargeBlock(bytes);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kLargeBlockAlign, 0u);
        std::memset(block, 0x5A, bytes);
        ReleaseLargeBlock(block);
    }
    ReleaseLargeBlock(nullptr);
}

TEST(PlatformTest, AvailableMemoryIsBoundByTheProcesssLimit)
{
    EXPECT_GT(AvailableMemory(), uint64_t(16) << 20);
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs the whole address space";
#else
    if (!MemoryCanBeLimited())
        GTEST_SKIP() << "a memory limit does not take effect here: qemu-user keeps it for itself, and Wine has none";
    constexpr uint64_t kMore = uint64_t(256) << 20;
    // What the process may still fill lies within its limit, whatever part
    // of the limit each system tells is used.
    const ChildResult result = RunInChild([] {
        const uint64_t limit = LimitMemory(kMore);
        std::_Exit(AvailableMemory() <= limit ? 0 : 3);
    });
    EXPECT_EQ(result.status, 0);
#endif
}

TEST(PlatformTest, BytesLeftInARegularFileFromItsPosition)
{
    TempDir dir;
    WriteBytes(dir.Path("ten"), Bytes(10, 1));
    FILE* file = std::fopen(dir.Path("ten").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    uint64_t left = 0;
    ASSERT_TRUE(BytesLeftInFile(file, left));
    EXPECT_EQ(left, 10u);
    uint8_t three[3];
    ASSERT_EQ(std::fread(three, 1, 3, file), 3u);
    ASSERT_TRUE(BytesLeftInFile(file, left));
    EXPECT_EQ(left, 7u);
    // Past the end, nothing is left.
    ASSERT_EQ(std::fseek(file, 20, SEEK_SET), 0);
    ASSERT_TRUE(BytesLeftInFile(file, left));
    EXPECT_EQ(left, 0u);
    EXPECT_GT(StreamBufferBytes(file), 0u);
    std::fclose(file);
}

}  // namespace
