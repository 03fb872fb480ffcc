#include "display/Screen.h"
#include "core/Downscale.h"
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
        {1003, 1000, 500, 500, {500, 499}},      // 498.5 rounded to the nearest
        {3000, 1997, 1000, 1000, {1000, 666}},   // 665.7 too
        {20000, 300, 1920, 1080, {1920, 29}},    // 28.8 too
        {1080, 1920, 1000, 1000, {563, 1000}},   // 562.5 too, along the width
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

// The dummy driver's one display is 1024 x 768. A larger picture gets the
// largest window of its proportions that fits, whose size the framebuffer and
// the texture take, however far the picture is beyond the largest texture;
// the window then shows exactly the picture's average (core/Downscale.h),
// pixel for pixel.
TEST_F(ScreenTest, PictureLargerThanTheDisplayIsShownAsItsAverageInAFittedWindow)
{
    struct Case {
        int32_t width, height;
        CSize window;
    };
    for (const Case& c : {Case{2048, 64, {1024, 32}}, Case{3001, 1500, {1024, 512}}, Case{20000, 300, {1024, 15}}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        CScreen scaled;
        scaled.Init("test", c.width, c.height);
        const CSize window = WindowSize(scaled);
        EXPECT_EQ(window.width, c.window.width);
        EXPECT_EQ(window.height, c.window.height);
        EXPECT_TRUE(scaled.scaled);
        EXPECT_EQ(scaled.width, window.width);
        EXPECT_EQ(scaled.height, window.height);
        scaled.CreateBuffer();
        // Columns of red and blue in turn on the left half, green on the
        // right: the left averages to shades of purple, the right stays
        // green.
        std::vector<CColor> picture(static_cast<size_t>(c.width) * c.height);
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x)
                picture[static_cast<size_t>(y) * c.width + x] =
                    x >= c.width / 2 ? CColor(0, 255, 0) : x % 2 == 0 ? CColor(255, 0, 0) : CColor(0, 0, 255);
        scaled.SetScaled(picture.data(), c.width, c.height);
        std::vector<CColor> expected(static_cast<size_t>(window.width) * window.height);
        ASSERT_TRUE(Downscale(picture.data(), c.width, c.height, expected.data(), window.width, window.height));
        scaled.Present();
        const std::vector<uint32_t> shown = TargetPixels(scaled);
        ASSERT_EQ(shown.size(), expected.size());
        for (size_t i = 0; i < shown.size(); ++i)
            ASSERT_EQ(shown[i], expected[i].Packed()) << "pixel " << i;
        EXPECT_EQ(shown[window.width - 1], 0xFF00FF00u);
        scaled.Close();
    }
}

// The work area is what a maximized probe measured, within the bounds; a
// probe never maximized measured nothing.
TEST(FitInsideTest, TheWorkAreaIsTheMaximizedProbesSize)
{
    struct Case {
        const char* what;
        int probeWidth, probeHeight;
        CSize area;
    };
    const Case cases[] = {
        {"below a panel", 1280, 741, {1280, 741}},
        {"beside a dock", 1200, 800, {1200, 800}},
        {"never maximized", 1, 1, {1280, 800}},
        {"larger than the bounds", 1500, 900, {1280, 800}},
    };
    for (const Case& c : cases) {
        SDL_Rect space = {0, 0, 1280, 800};
        NarrowToWorkArea(space, c.probeWidth, c.probeHeight);
        EXPECT_EQ(space.w, c.area.width) << c.what;
        EXPECT_EQ(space.h, c.area.height) << c.what;
    }
}

// A window system that never maximizes the probe (the dummy driver, which
// ignores the request) leaves the bounds as they were, after the wait, and
// the program's window is still made.
TEST_F(ScreenTest, AProbeNeverMaximizedLeavesTheBounds)
{
    screen.Init("test", 64, 48);
    SDL_Rect space = {0, 0, 1024, 768};
    screen.MeasureWorkArea(space);
    EXPECT_EQ(space.w, 1024);
    EXPECT_EQ(space.h, 768);
    EXPECT_NE(screen.window, nullptr);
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
