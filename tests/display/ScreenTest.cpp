#include "display/Events.h"
#include "display/SDL.h"
#include "display/Screen.h"
#include "support/Child.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// SDL's dummy video driver with the software renderer: real SDL, no display.
void UseHeadlessSDL()
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
}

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

TEST(EventsTest, OnlyTheQuitEventEndsTheLoopOneEventAPoll)
{
    UseHeadlessSDL();
    CScreen screen;
    screen.Init("test", 4, 4);
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    SDL_PushEvent(&event);
    event.type = SDL_MOUSEMOTION;
    SDL_PushEvent(&event);
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);

    CEvents events;
    EXPECT_FALSE(events.IsQuit());
    events.Poll();
    EXPECT_FALSE(events.IsQuit());
    events.Poll();
    EXPECT_FALSE(events.IsQuit());
    events.Poll();
    EXPECT_TRUE(events.IsQuit());
    events.Poll();  // the flag is never reset
    EXPECT_TRUE(events.IsQuit());
    screen.Close();
}

// The failure line of each tested SDL call: "Error in <name> : <SDL's text>".
TEST(SDLTest, RefusedCallsPrintTheirNameAndSDLsText)
{
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* driver;
    };
    const Case cases[] = {
        {"CSDL::Init", [] { gSDL.Init(SDL_INIT_VIDEO); }, "tga-test-no-such-driver"},
        {"CSDL::CreateRenderer",
         [] {
             gSDL.Init(SDL_INIT_VIDEO);
             unsetenv("SDL_RENDER_DRIVER");
             gSDL.CreateRenderer(gSDL.CreateWindow("t", 0, 0, 4, 4, SDL_WINDOW_SHOWN), -1, SDL_RENDERER_ACCELERATED);
         },
         "dummy"},
        {"CSDL::CreateTexture",
         [] {
             CScreen screen;
             screen.Init("t", 0, 3);
             screen.CreateBuffer();
         },
         "dummy"},
        {"CSDL::SetRenderDrawColor", [] { gSDL.SetRenderDrawColor(nullptr, 1, 2, 3, 4); }, "dummy"},
        {"CSDL::RenderClear", [] { gSDL.RenderClear(nullptr); }, "dummy"},
        {"CSDL::UpdateTexture", [] { gSDL.UpdateTexture(nullptr, nullptr, nullptr, 0); }, "dummy"},
        {"CSDL::RenderCopy", [] { gSDL.RenderCopy(nullptr, nullptr, nullptr, nullptr); }, "dummy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult result = RunInChild([&] {
            UseHeadlessSDL();
            setenv("SDL_VIDEODRIVER", c.driver, 1);
            c.call();
        });
        EXPECT_EQ(result.status, 1);
        const std::string prefix = std::string("Error in ") + c.name + " : ";
        EXPECT_EQ(result.out.rfind(prefix, 0), 0u) << result.out;
        EXPECT_GT(result.out.size(), prefix.size() + 1) << "no SDL error text";
        EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << result.out;
    }
}

TEST(SDLTest, UntestedCallsNeverPrint)
{
    const ChildResult result = RunInChild([] {
        UseHeadlessSDL();
        SDL_Event event;
        gSDL.DestroyTexture(nullptr);
        gSDL.DestroyRenderer(nullptr);
        gSDL.DestroyWindow(nullptr);
        gSDL.RenderPresent(nullptr);
        gSDL.PollEvent(&event);
        gSDL.Delay(0);
        gSDL.Quit();
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
}

}  // namespace
