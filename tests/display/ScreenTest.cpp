#include "display/Screen.h"
#include "support/HeadlessSDL.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

// The size of the window's client area.
CSize WindowSize(const CScreen& screen)
{
    int w = 0, h = 0;
    SDL_GetWindowSize(screen.window, &w, &h);
    return {w, h};
}

// What the renderer's target, the window's size, holds, as 0xAARRGGBB values
// row by row.
std::vector<uint32_t> TargetPixels(const CScreen& screen)
{
    const CSize size = WindowSize(screen);
    std::vector<uint32_t> pixels(static_cast<size_t>(size.width) * size.height);
    EXPECT_EQ(SDL_RenderReadPixels(screen.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                                   size.width * 4),
              0)
        << SDL_GetError();
    return pixels;
}

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override { UseHeadlessSDL(); }
    CScreen screen;
};

TEST_F(ScreenTest, FreshFramebufferIsTransparentBlackAndClearFillsIt)
{
    screen.Init("test", 7, 5);
    screen.CreateBuffer();
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 7; ++x)
            ASSERT_EQ(screen.GetPixel(x, y).Packed(), 0u);
    screen.Clear(CColor());
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 7; ++x)
            ASSERT_EQ(screen.GetPixel(x, y).Packed(), 0xFF000000u);
    screen.Close();
    EXPECT_EQ(screen.pixels, nullptr);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST_F(ScreenTest, SetPixelWritesOneElementByRowAndColumnAndSetRowOneRow)
{
    screen.Init("test", 10, 4);
    screen.CreateBuffer();
    EXPECT_EQ(screen.Index(2, 3), 32u);
    const CColor c(1, 2, 3, 4);
    screen.SetPixel(2, 3, c);
    for (size_t i = 0; i < 40; ++i)
        EXPECT_EQ(screen.pixels[i].Packed(), i == 32 ? c.Packed() : 0u) << "element " << i;
    EXPECT_EQ(screen.GetPixel(2, 3), c);
    std::vector<CColor> row;
    for (int32_t x = 0; x < 10; ++x)
        row.push_back(CColor(static_cast<uint32_t>(0x01020300u + x)));
    screen.SetRow(1, row.data());
    for (size_t i = 0; i < 40; ++i)
        EXPECT_EQ(screen.pixels[i].Packed(), i / 10 == 1 ? row[i % 10].Packed() : i == 32 ? c.Packed() : 0u)
            << "element " << i;
    screen.Close();
}

TEST_F(ScreenTest, PresentShowsExactlyTheFramebuffer)
{
    const int32_t width = 33, height = 17;
    screen.Init("test", width, height);
    screen.CreateBuffer();
    std::vector<uint32_t> expected;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const CColor c(static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 13), static_cast<uint8_t>(x ^ y));
            screen.SetPixel(x, y, c);
            expected.push_back(c.Packed());
        }
    screen.Present();
    EXPECT_EQ(TargetPixels(screen), expected);
    screen.Close();
}

TEST_F(ScreenTest, WithoutFramebufferClearAndPresentGoToTheRenderer)
{
    screen.Init("test", 6, 3);
    screen.Clear(CColor(10, 20, 30, 255));
    EXPECT_EQ(TargetPixels(screen), std::vector<uint32_t>(18, 0xFF0A141Eu));
    screen.Present();
    EXPECT_EQ(screen.texture, nullptr);
    // Close without a framebuffer releases the rest and shuts SDL down.
    screen.Close();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST(FitInsideTest, KeepsTheProportionsWithinTheSpace)
{
    struct Case {
        int32_t width, height, spaceWidth, spaceHeight;
        CSize fitted;
    };
    const Case cases[] = {
        {2500, 1500, 1920, 1080, {1800, 1080}},  // the height meets the space first
        {4000, 1000, 1920, 1080, {1920, 480}},   // the width does
        {3840, 2160, 1920, 1080, {1920, 1080}},  // both at once
        {1001, 1000, 500, 500, {500, 499}},      // rounded down
        {100000, 1, 1920, 1080, {1920, 1}},      // no side under 1 pixel
        {1, 100000, 1920, 1080, {1, 1080}},
        {65535, 65535, 1, 1, {1, 1}},
    };
    for (const Case& c : cases) {
        const CSize fitted = FitInside(c.width, c.height, c.spaceWidth, c.spaceHeight);
        EXPECT_EQ(fitted.width, c.fitted.width) << c.width << " x " << c.height;
        EXPECT_EQ(fitted.height, c.fitted.height) << c.width << " x " << c.height;
    }
}

// The dummy driver's one display is 1024 x 768.
TEST_F(ScreenTest, PictureLargerThanTheDisplayIsScaledIntoAFittedWindow)
{
    const int32_t width = 2048, height = 64;
    screen.Init("test", width, height);
    const CSize window = WindowSize(screen);
    EXPECT_EQ(window.width, 1024);
    EXPECT_EQ(window.height, 32);
    EXPECT_TRUE(screen.scaled);
    screen.CreateBuffer();
    // Left half red, right half blue: the window shows each half scaled.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            screen.SetPixel(x, y, x < width / 2 ? CColor(255, 0, 0) : CColor(0, 0, 255));
    screen.Present();
    const std::vector<uint32_t> shown = TargetPixels(screen);
    for (int y = 0; y < window.height; ++y)
        for (int x : {0, 100, 500, 523, 900, 1023})
            ASSERT_EQ(shown[static_cast<size_t>(x) + static_cast<size_t>(y) * window.width],
                      x < 512 ? 0xFFFF0000u : 0xFF0000FFu)
                << x << ", " << y;
    screen.Close();
}

TEST_F(ScreenTest, ScaledPictureIsFiltered)
{
    // Columns of red and blue in turn: shown smaller with linear filtering,
    // neighbours blend; picked without it, each pixel stays pure.
    const int32_t width = 3000, height = 64;
    screen.Init("test", width, height);
    screen.CreateBuffer();
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            screen.SetPixel(x, y, x % 2 == 0 ? CColor(255, 0, 0) : CColor(0, 0, 255));
    screen.Present();
    const std::vector<uint32_t> shown = TargetPixels(screen);
    size_t blended = 0;
    for (uint32_t pixel : shown)
        blended += (pixel & 0x00FF0000u) != 0 && (pixel & 0x000000FFu) != 0;
    EXPECT_GT(blended, shown.size() / 2);
    screen.Close();
}

TEST_F(ScreenTest, PictureThatFitsTheDisplayGetsAWindowOfItsSize)
{
    screen.Init("test", 1024, 768);
    const CSize window = WindowSize(screen);
    EXPECT_EQ(window.width, 1024);
    EXPECT_EQ(window.height, 768);
    EXPECT_FALSE(screen.scaled);
    screen.Close();
}

}  // namespace
