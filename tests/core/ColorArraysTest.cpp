// Colour arrays of every size from the allocator: plain for small ones,
// large blocks for pictures, the last one released kept for the next picture
// of its size.

#include "core/Color.h"

#include <gtest/gtest.h>

#include <cstring>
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
    delete[] first;
    CColor* same = Filled(kPictureColours);
    EXPECT_EQ(same, first);
    delete[] same;
    // Another size gets a block of its own.
    CColor* larger = Filled(3 * kPictureColours);
    ASSERT_NE(larger, nullptr);
    delete[] larger;
}

TEST(ColorArraysTest, ArraysOfEverySizeAndMoreThanAFewPicturesAtOnce)
{
    std::vector<CColor*> arrays;
    for (const size_t count : {size_t(0), size_t(1), size_t(3), size_t(1) << 18, kPictureColours})
        for (int copies = 0; copies < 12; ++copies)
            arrays.push_back(Filled(count));
    for (CColor* array : arrays) {
        ASSERT_NE(array, nullptr);
        delete[] array;
    }
    // Array new sets every colour to opaque black.
    CColor* black = new CColor[kPictureColours];
    EXPECT_EQ(black[kPictureColours - 1], CColor());
    delete[] black;
}

}  // namespace
