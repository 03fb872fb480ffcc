#include "core/Downscale.h"

#include "Pictures.h"
#include "core/ColorArrays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// The average of what output pixel (x, y) covers, in double precision, from
// the definition: each picture pixel weighted by the area of it inside the
// output pixel, every stored channel alike. Returns blue, green, red and
// alpha, unrounded.
std::vector<double> ExactAverage(const CColor* picture, int width, int height, int outWidth, int outHeight, int x,
                                 int y)
{
    const double x0 = double(x) * width / outWidth, x1 = double(x + 1) * width / outWidth;
    const double y0 = double(y) * height / outHeight, y1 = double(y + 1) * height / outHeight;
    double weight = 0, channels[4] = {0, 0, 0, 0};
    for (int py = int(y0); py < height && py < y1; ++py) {
        const double h = std::min<double>(py + 1, y1) - std::max<double>(py, y0);
        for (int px = int(x0); px < width && px < x1; ++px) {
            const double w = h * (std::min<double>(px + 1, x1) - std::max<double>(px, x0));
            if (w <= 0)
                continue;
            const CColor c = picture[size_t(py) * width + px];
            weight += w;
            channels[0] += w * c.b;
            channels[1] += w * c.g;
            channels[2] += w * c.r;
            channels[3] += w * c.a;
        }
    }
    return {channels[0] / weight, channels[1] / weight, channels[2] / weight, channels[3] / weight};
}

// The largest distance, in levels, between the output and the exact
// average, over every channel of every output pixel.
double LargestError(const CColor* picture, int width, int height, const CColor* out, int outWidth, int outHeight)
{
    double largest = 0;
    for (int y = 0; y < outHeight; ++y)
        for (int x = 0; x < outWidth; ++x) {
            const std::vector<double> exact = ExactAverage(picture, width, height, outWidth, outHeight, x, y);
            const CColor got = out[size_t(y) * outWidth + x];
            const double channels[4] = {double(got.b), double(got.g), double(got.r), double(got.a)};
            for (int c = 0; c < 4; ++c)
                largest = std::max(largest, std::abs(channels[c] - exact[c]));
        }
    return largest;
}

// A picture of random colours and alphas, transparent ones among them.
CColorArray RandomPicture(int width, int height, unsigned seed)
{
    CColorArray picture(ColorCount(width, height));
    std::srand(seed);
    for (size_t i = 0; i < ColorCount(width, height); ++i) {
        const int kind = std::rand() % 4;
        const uint8_t alpha = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<uint8_t>(std::rand());
        picture.Get()[i] = CColor(static_cast<uint8_t>(std::rand()), static_cast<uint8_t>(std::rand()),
                                  static_cast<uint8_t>(std::rand()), alpha);
    }
    return picture;
}

// Every output pixel lies within one level of the exact average: sides that
// are and are not multiples of the output's, reductions of one side only,
// to a single row or column or pixel, and none at all; more whole rows in
// one output row than 16 bits can add up, and columns too many to add up in
// 32 bits.
TEST(DownscaleTest, EveryPixelIsTheAverageOfWhatItCovers)
{
    struct Case {
        int width, height, outWidth, outHeight;
    };
    const Case cases[] = {
        {8, 6, 4, 3},    {7, 5, 3, 2},    {100, 37, 9, 4}, {64, 64, 63, 63}, {300, 1, 7, 1},
        {1, 300, 1, 7},  {41, 29, 1, 1},  {13, 13, 13, 13}, {1000, 3, 1, 1},  {257, 255, 256, 254},
        {5, 700, 2, 1},  {65535, 130, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " into " << c.outWidth << " x "
                                        << c.outHeight);
        const CColorArray picture = RandomPicture(c.width, c.height, unsigned(c.width * 31 + c.height));
        std::vector<CColor> out(ColorCount(c.outWidth, c.outHeight));
        ASSERT_TRUE(Downscale(picture.Get(), c.width, c.height, out.data(), c.outWidth, c.outHeight));
        EXPECT_LE(LargestError(picture.Get(), c.width, c.height, out.data(), c.outWidth, c.outHeight), 0.5 + 1e-9);
    }
}

// Small pictures worked by hand, every channel one level: sides whose last
// columns are summed one at a time (widths that are not multiples of 4),
// one and two rows high, where a sum off by one moves the result; and exact
// halves, which round up whatever the area they are the average of.
TEST(DownscaleTest, SmallPicturesWorkedByHand)
{
    struct Case {
        const char* what;
        int width, height, outWidth;
        std::vector<uint8_t> levels;  // row by row
        std::vector<uint8_t> expected;
    };
    const std::vector<uint8_t> halfAt98 = [] {
        std::vector<uint8_t> row(98, 0);
        std::fill(row.begin(), row.begin() + 49, 3);
        return row;
    }();
    // Too wide for the whole columns' sums to fit 32 bits, so they are added
    // in 64.
    const std::vector<uint8_t> halfAtTheWidest = [] {
        std::vector<uint8_t> levels(ColorCount(65532, 131), 0);
        std::fill(levels.begin(), levels.begin() + levels.size() / 2, 127);
        return levels;
    }();
    const Case cases[] = {
        {"3 x 1 into one pixel", 3, 1, 1, {10, 20, 30}, {20}},
        {"7 x 1 of one level 1", 7, 1, 1, {0, 0, 0, 0, 0, 0, 1}, {0}},
        {"5 x 2 of one level 4", 5, 2, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 4}, {0}},
        {"6 x 1 into pairs", 6, 1, 3, {0, 2, 4, 6, 8, 9}, {1, 5, 9}},
        {"2 x 1 of 3 and 0: a half", 2, 1, 1, {3, 0}, {2}},
        {"98 x 1 of 49 at 3 and 49 at 0: a half", 98, 1, 1, halfAt98, {2}},
        {"65532 x 131, half at 127 and half at 0: a half", 65532, 131, 1, halfAtTheWidest, {64}},
        {"5 x 2 into 2 x 1, the middle column shared", 5, 2, 2, {10, 10, 10, 10, 10, 10, 10, 10, 10, 15}, {10, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CColor> picture;
        for (const uint8_t level : c.levels)
            picture.push_back(CColor(level, level, level, level));
        ASSERT_EQ(picture.size(), ColorCount(c.width, c.height));
        std::vector<CColor> out(static_cast<size_t>(c.outWidth));
        ASSERT_TRUE(Downscale(picture.data(), c.width, c.height, out.data(), c.outWidth, 1));
        for (size_t k = 0; k < out.size(); ++k)
            EXPECT_EQ(out[k], CColor(c.expected[k], c.expected[k], c.expected[k], c.expected[k])) << "pixel " << k;
    }
}

// The brightest pictures make the largest sums: white stays white through
// more whole rows than 16 bits can add up in one output row, and through
// more whole columns than 32 bits can in one output pixel.
TEST(DownscaleTest, WhiteStaysWhiteThroughTheLargestSums)
{
    struct Case {
        int width, height, outWidth, outHeight;
    };
    for (const Case& c : {Case{5, 700, 2, 1}, Case{65535, 130, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const std::vector<CColor> white(ColorCount(c.width, c.height), CColor(255, 255, 255, 255));
        std::vector<CColor> out(ColorCount(c.outWidth, c.outHeight));
        ASSERT_TRUE(Downscale(white.data(), c.width, c.height, out.data(), c.outWidth, c.outHeight));
        for (const CColor& colour : out)
            EXPECT_EQ(colour, white[0]);
    }
}

// Every stored channel is averaged alone, alpha weighing nothing, as the
// window shows stored colours: opaque red beside transparent green is their
// plain mean, and transparent green alone stays itself.
TEST(DownscaleTest, StoredChannelsAreAveragedAlone)
{
    const CColor red(255, 0, 0, 255), clearGreen(0, 255, 0, 0);
    const CColor picture[] = {red, clearGreen, clearGreen, clearGreen};
    CColor out[2];
    ASSERT_TRUE(Downscale(picture, 4, 1, out, 2, 1));
    EXPECT_EQ(out[0], CColor(128, 128, 0, 128));
    EXPECT_EQ(out[1], clearGreen);
}

// Rings finer than the output's pixels come out as the smooth grey they
// average to, not as false rings: a 4000 x 4000 zone plate into 1080 x 1080,
// shared among the worker threads, stays within one level of the exact
// average, and in the corners, where the rings' period is under half an
// output pixel, every pixel is within a few levels of mid-grey.
TEST(DownscaleTest, FineRingsBecomeSmoothGrey)
{
    const int side = 4000, outSide = 1080;
    const CColorArray rings = DrawPicture(PictureKind::Rings, side, side);
    std::vector<CColor> out(ColorCount(outSide, outSide));
    ASSERT_TRUE(Downscale(rings.Get(), side, side, out.data(), outSide, outSide));
    // The exact average of every 7th row and column: a few thousand pixels.
    double largest = 0, furthestFromGrey = 0;
    int fine = 0;
    for (int y = 0; y < outSide; y += 7)
        for (int x = 0; x < outSide; x += 7) {
            const std::vector<double> exact = ExactAverage(rings.Get(), side, side, outSide, outSide, x, y);
            const CColor got = out[size_t(y) * outSide + x];
            largest = std::max(largest, std::abs(got.g - exact[1]));
            // The rings' period at radius r is side / r picture pixels.
            const double dx = (x + 0.5) * side / outSide - side / 2.0, dy = (y + 0.5) * side / outSide - side / 2.0;
            if (side / std::sqrt(dx * dx + dy * dy) < double(side) / outSide / 2) {
                ++fine;
                furthestFromGrey = std::max(furthestFromGrey, std::abs(got.g - 127.5));
            }
        }
    EXPECT_LE(largest, 0.5 + 1e-9);
    EXPECT_GT(fine, 0) << "no output pixel was checked for grey";
    EXPECT_LE(furthestFromGrey, 8.0);
}

}  // namespace
