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
#include <sys/resource.h>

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

TEST(PlatformTest, AvailableMemoryIsBoundByTheAddressSpaceLimit)
{
    EXPECT_GT(AvailableMemory(), uint64_t(16) << 20);
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs the whole address space";
#else
    if (!AddressSpaceCanBeLimited())
        GTEST_SKIP() << "a limit on the address space does not take effect here (an emulator keeps it)";
    const ChildResult result = RunInChild([] {
        constexpr rlim_t kLimit = rlim_t(1) << 30;
        const struct rlimit limit = {kLimit, kLimit};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            std::_Exit(2);
        std::_Exit(AvailableMemory() <= kLimit ? 0 : 3);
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
