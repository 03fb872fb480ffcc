#include "display/Screen.h"
#include "support/Child.h"
#include "support/HeadlessSDL.h"
#include "support/Limits.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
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

// The average of the picture's pixels that output pixel (ox, oy) of a
// width x height picture shown at outWidth x outHeight covers, each weighted
// by the part of it covered, as 0xAARRGGBB with the alpha opaque. Counted in
// whole units: a picture column is outWidth units wide, an output column
// width. Also says whether a channel's average fell exactly halfway between
// two levels, where the rounding alone decides.
uint32_t BoxAverage(const std::vector<CColor>& picture, int64_t width, int64_t height, int64_t outWidth,
                    int64_t outHeight, int64_t ox, int64_t oy, bool& half)
{
    // The part of picture column (or row) p, of n units, inside output
    // column (or row) o, of size units.
    auto cover = [](int64_t p, int64_t n, int64_t o, int64_t size) {
        return std::max<int64_t>(0, std::min((p + 1) * n, (o + 1) * size) - std::max(p * n, o * size));
    };
    int64_t sums[3] = {0, 0, 0};
    for (int64_t y = oy * height / outHeight; y < height && y * outHeight < (oy + 1) * height; ++y)
        for (int64_t x = ox * width / outWidth; x < width && x * outWidth < (ox + 1) * width; ++x) {
            const int64_t weight = cover(x, outWidth, ox, width) * cover(y, outHeight, oy, height);
            const CColor& c = picture[static_cast<size_t>(y * width + x)];
            sums[0] += weight * c.r;
            sums[1] += weight * c.g;
            sums[2] += weight * c.b;
        }
    // Every pixel's weights add up to width x height units in all.
    const int64_t whole = width * height;
    uint32_t packed = 0xFF000000u;
    for (int k = 0; k < 3; ++k) {
        half = half || (2 * sums[k]) % (2 * whole) == whole;
        packed |= static_cast<uint32_t>((2 * sums[k] + whole) / (2 * whole)) << (16 - 8 * k);
    }
    return packed;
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
// the window then shows exactly the picture's box average (BoxAverage),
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
                    x >= c.width / 2 ? CColor(0, 255, 0) : x % 2 == 0 ? CColor(254, 0, 0) : CColor(0, 0, 254);
        scaled.SetScaled(picture.data(), c.width, c.height);
        scaled.Present();
        const std::vector<uint32_t> shown = TargetPixels(scaled);
        ASSERT_EQ(shown.size(), static_cast<size_t>(window.width) * window.height);
        for (int32_t oy = 0; oy < window.height; ++oy)
            for (int32_t ox = 0; ox < window.width; ++ox) {
                bool half = false;
                const uint32_t expected =
                    BoxAverage(picture, c.width, c.height, window.width, window.height, ox, oy, half);
                ASSERT_FALSE(half) << "the picture must leave the rounding nothing to decide";
                ASSERT_EQ(shown[static_cast<size_t>(oy) * window.width + ox], expected) << ox << ", " << oy;
            }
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

#if !defined(_WIN32)
// What each step of a memory limit gave: the limit's steps of step bytes
// from none to steps - 1 more than the process uses once prepare has run,
// then body, each in a child of its own; the lines each printed, or "" for
// a run that ended well.
std::vector<std::string> UnderLimits(uint64_t step, int steps, const std::function<void()>& prepare,
                                     const std::function<void()>& body)
{
    std::vector<std::string> seen;
    for (int k = 0; k < steps; ++k) {
        const RunResult result = RunInChild([&] {
            prepare();
            LimitMemory(step * static_cast<uint64_t>(k));
            body();
        });
        EXPECT_EQ(result.status, result.out.empty() ? 0 : 1) << result.out;
        seen.push_back(result.out);
    }
    return seen;
}

// Whether line is one of the display's failure lines.
bool IsDisplayFailure(const std::string& line)
{
    return line.rfind("Error in C", 0) == 0 && line.find('\n') == line.size() - 1;
}
#endif

// A framebuffer or a downscale's sums that cannot be allocated end the run
// with their one line, under an address-space limit in steps fine enough
// that some limit leaves room for all before them and not for them. The
// picture and what SDL makes are in place before the limit.
TEST(ScreenMemoryTest, AFramebufferOrSumsRefusedAreOutOfMemory)
{
#if defined(_WIN32)
    GTEST_SKIP() << "a memory limit is tried in a forked child, and Windows has no fork";
#else
    if (const char* why = WhyMemoryCannotBeLimited())
        GTEST_SKIP() << why;
    UseHeadlessSDL();
    struct Case {
        const char* line;
        uint64_t step;
        int steps;
        int32_t width, height;
        bool scaled;
    };
    // A framebuffer of 1024 x 768 (3 MiB) beside its texture; the sums of a
    // 20000 x 300 picture shown at 1024 x 15, a row of 20000 pixels' sums
    // for each thread.
    const Case cases[] = {
        {"Error in CScreen::CreateBuffer : Out of memory\n", 256 << 10, 40, 1024, 768, false},
        {"Error in CScreen::SetScaled : Out of memory\n", 128 << 10, 40, 20000, 300, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CScreen screen;
        std::vector<CColor> picture;
        auto prepare = [&] {
            picture.assign(static_cast<size_t>(c.width) * c.height, CColor(9, 8, 7));
            screen.Init("test", c.width, c.height);
            if (c.scaled)
                screen.CreateBuffer();
        };
        auto body = [&] {
            if (c.scaled)
                screen.SetScaled(picture.data(), c.width, c.height);
            else
                screen.CreateBuffer();
        };
        const std::vector<std::string> seen = UnderLimits(c.step, c.steps, prepare, body);
        int refusals = 0;
        for (const std::string& line : seen) {
            EXPECT_TRUE(line.empty() || IsDisplayFailure(line)) << line;
            refusals += line == c.line ? 1 : 0;
        }
        EXPECT_GT(refusals, 0) << "no limit refused it; the last run printed " << seen.back();
        EXPECT_TRUE(seen.back().empty()) << "the largest limit must leave room for it all";
    }
#endif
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
