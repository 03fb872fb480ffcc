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

// Pictures taken and released in turn under an address-space limit that
// leaves room for the pictures of one turn and a kept block, but not for a
// kept block that should have gone: two pictures of one size at once
// (releasing the second lets the kept block of the first go), and pictures
// of two sizes by turns (the spare block of one size is let go when the
// other is asked for).
TEST(ColorArraysTest, PicturesInTurnUnderALimitLetTheKeptBlockGo)
{
#if defined(_WIN32)
    GTEST_SKIP() << "a memory limit is tried in a forked child, and Windows has no fork";
#else
    if (const char* why = WhyMemoryCannotBeLimited())
        GTEST_SKIP() << why;
    struct Case {
        const char* what;
        size_t limitMiB;
        std::vector<std::vector<size_t>> turnsMiB;  // the pictures each turn holds at once
    };
    const Case cases[] = {
        {"two pictures of one size at once", 170, {{64, 64}}},
        {"pictures of two sizes by turns", 150, {{64}, {96}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult result = RunInChild([&c] {
            LimitMemory(c.limitMiB << 20);
            for (int round = 0; round < 20; ++round) {
                for (const std::vector<size_t>& turn : c.turnsMiB) {
                    std::vector<CColor*> held;
                    for (const size_t mib : turn) {
                        const size_t count = mib << 18;
                        CColor* array = NewColorArray(count);
                        if (array == nullptr)
                            std::_Exit(3);
                        array[count - 1] = CColor();
                        held.push_back(array);
                    }
                    for (size_t k = 0; k < turn.size(); ++k)
                        ReleaseColorArray(held[k], turn[k] << 18);
                }
            }
            std::_Exit(0);
        });
        EXPECT_EQ(result.status, 0);
    }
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
