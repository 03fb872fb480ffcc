#include "display/Screen.h"
#include "support/HeadlessSDL.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

// What the renderer's target holds, as 0xAARRGGBB values.
std::vector<uint32_t> TargetPixels(const CScreen& screen)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(screen.width) * screen.height);
    EXPECT_EQ(SDL_RenderReadPixels(screen.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                                   screen.width * 4),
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

TEST_F(ScreenTest, SetPixelWritesOneElementByRowAndColumn)
{
    screen.Init("test", 10, 4);
    screen.CreateBuffer();
    EXPECT_EQ(screen.Index(2, 3), 32u);
    const CColor c(1, 2, 3, 4);
    screen.SetPixel(2, 3, c);
    for (size_t i = 0; i < 40; ++i)
        EXPECT_EQ(screen.pixels[i].Packed(), i == 32 ? c.Packed() : 0u) << "element " << i;
    EXPECT_EQ(screen.GetPixel(2, 3), c);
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

}  // namespace
