// Colour arrays of every size from the allocator: plain for small ones,
// large blocks for pictures, the last one released kept for the next picture
// of its size.

#include "core/ColorArrays.h"
#include "support/Child.h"
#include "support/Limits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr size_t kPictureColours = 1024 * 1024;  // 4 MiB

CColor* Filled(size_t count)
{
    CColor* array = NewColorArray(count);
    if (array != nullptr)
        std::memset(static_cast<void*>(array), 0x33, count * sizeof(CColor));
    return array;
}

TEST(ColorArraysTest, ThePictureReleasedLastIsReusedForOneOfItsSize)
{
    CColor* first = Filled(kPictureColours);
    ASSERT_NE(first, nullptr);
    ReleaseColorArray(first, kPictureColours);
    // The same block, its colours still those of the first: memory handed
    // back to the system and mapped again, even at the same address, would
    // come back cleared.
    CColor* same = NewColorArray(kPictureColours);
    ASSERT_EQ(same, first);
    EXPECT_EQ(same[0], CColor(0x33333333u));
    EXPECT_EQ(same[kPictureColours - 1], CColor(0x33333333u));
    ReleaseColorArray(same, kPictureColours);
    // Another size gets a block of its own: a fresh one, every byte 0 from
    // its first to its last, not the kept block of the first.
    CColor* larger = NewColorArray(3 * kPictureColours);
    ASSERT_NE(larger, nullptr);
    EXPECT_EQ(larger[0], CColor(0u));
    EXPECT_EQ(larger[3 * kPictureColours - 1], CColor(0u));
    ReleaseColorArray(larger, 3 * kPictureColours);
}

// Two pictures of one size taken and released in turn, under an
// address-space limit with room for two of them but not three: releasing
// the second lets the kept block of the first go.
TEST(ColorArraysTest, TwoPicturesOfOneSizeInTurnUnderALimit)
{
#if defined(_WIN32)
    GTEST_SKIP() << "a memory limit is tried in a forked child, and Windows has no fork";
#else
    if (const char* why = WhyMemoryCannotBeLimited())
        GTEST_SKIP() << why;
    const RunResult result = RunInChild([] {
        LimitMemory(size_t(170) << 20);
        const size_t count = size_t(64) << 18;  // 64 MiB
        for (int turn = 0; turn < 20; ++turn) {
            CColor* first = NewColorArray(count);
            CColor* second = NewColorArray(count);
            if (first == nullptr || second == nullptr)
                std::_Exit(3);
            first[count - 1] = CColor();
            second[count - 1] = CColor();
            ReleaseColorArray(first, count);
            ReleaseColorArray(second, count);
        }
        std::_Exit(0);
    });
    EXPECT_EQ(result.status, 0);
#endif
}

// Pictures of two sizes taken and released in turn, under an address-space
// limit with room for one of each but not both: the spare block of one size
// is let go when the other is asked for.
TEST(ColorArraysTest, PicturesOfTwoSizesInTurnUnderALimit)
{
#if defined(_WIN32)
    GTEST_SKIP() << "a memory limit is tried in a forked child, and Windows has no fork";
#else
    if (const char* why = WhyMemoryCannotBeLimited())
        GTEST_SKIP() << why;
    const RunResult result = RunInChild([] {
        LimitMemory(size_t(150) << 20);
        for (int turn = 0; turn < 40; ++turn) {
            const size_t count = (turn % 2 == 0 ? size_t(64) : size_t(96)) << 18;  // 64 or 96 MiB
            CColor* array = NewColorArray(count);
            if (array == nullptr)
                std::_Exit(3);
            array[count - 1] = CColor();
            ReleaseColorArray(array, count);
        }
        std::_Exit(0);
    });
    EXPECT_EQ(result.status, 0);
#endif
}

TEST(ColorArraysTest, ArraysOfEverySizeAndMoreThanAFewPicturesAtOnce)
{
    struct Made {
        CColor* array;
        size_t count;
    };
    std::vector<Made> arrays;
    for (const size_t count : {size_t(0), size_t(1), size_t(3), size_t(1) << 18, kPictureColours})
        for (int copies = 0; copies < 12; ++copies)
            arrays.push_back({Filled(count), count});
    for (const Made& made : arrays) {
        ASSERT_NE(made.array, nullptr);
        ReleaseColorArray(made.array, made.count);
    }
}

// A zeroed array is all zero bytes however it is made: small, a fresh
// picture-sized block, or the kept block of a picture just released.
TEST(ColorArraysTest, ZeroedArraysAreTransparentBlackInEveryByte)
{
    for (const size_t count : {size_t(3), size_t(1) << 18, kPictureColours, kPictureColours}) {
        SCOPED_TRACE(count);
        CColor* zeroed = NewZeroedColorArray(count);
        ASSERT_NE(zeroed, nullptr);
        const auto* bytes = reinterpret_cast<const uint8_t*>(zeroed);
        EXPECT_TRUE(std::all_of(bytes, bytes + count * sizeof(CColor), [](uint8_t b) { return b == 0; }));
        std::memset(static_cast<void*>(zeroed), 0x33, count * sizeof(CColor));
        ReleaseColorArray(zeroed, count);
    }
}

TEST(ColorArraysTest, AnOwnerReleasesItsArrayAndHandsItOn)
{
    CColor* handed = nullptr;
    {
        CColorArray owner(kPictureColours);
        ASSERT_NE(owner.Get(), nullptr);
        CColorArray moved(std::move(owner));
        EXPECT_EQ(owner.Get(), nullptr);
        handed = moved.Get();
    }
    // Released by its owner: the next picture of its size gets its block.
    CColorArray next(kPictureColours);
    EXPECT_EQ(next.Get(), handed);
    CColor* kept = next.Release();
    EXPECT_EQ(next.Get(), nullptr);
    ReleaseColorArray(kept, kPictureColours);
    EXPECT_EQ(CColorArray().Get(), nullptr);
}

}  // namespace
